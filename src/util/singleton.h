// The five singleton bases: a plain object made on first use, and components found in a scene,
// made on first use, or registered by the copy placed in a scene (optionally surviving scene loads).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "engine/log.h"

namespace harbor::util {

namespace detail {
template <typename T>
std::string SingletonObjectName() {
  return "[" + std::string(T::kTypeName) + "]";
}
void LogSingleton(const char* what, std::string_view typeName);
}  // namespace detail

// A plain object created with its default constructor on first use; lives for the process.
template <typename T>
class Singleton {
 public:
  static T& Instance() {
    if (!_singleton) _singleton = std::make_unique<T>();
    return *_singleton;
  }

 private:
  static inline std::unique_ptr<T> _singleton;
};

// A component found in the loaded scenes, or created on a new scene object on first use.
// Null while no engine is playing. Subclasses overriding OnDestroy call this base's.
template <typename T>
class SingletonMono : public engine::Component {
 public:
  static T* Instance() { return Find(false); }
  static bool exists() { return static_cast<bool>(_singleton); }

  void OnDestroy() override {
    if (_singleton.get() != this) return;
    detail::LogSingleton("destroying singleton {0}", T::kTypeName);
    _singleton.reset();
  }

 protected:
  static T* Find(bool surviveSceneLoads) {
    engine::Engine* engine = engine::Engine::Current();
    if (!engine || !engine->app().isPlaying) return nullptr;
    if (!_singleton) _singleton = engine->FindObjectOfType<T>();
    if (!_singleton) {
      detail::LogSingleton("creating singleton {0}", T::kTypeName);
      engine::Scene* scene = engine->activeScene() ? engine->activeScene() : &engine->surviveScene();
      engine::SceneObject& object = scene->CreateObject(detail::SingletonObjectName<T>());
      _singleton = object.AddComponent<T>();
      if (surviveSceneLoads) engine->MarkSurviveSceneLoads(object);
    }
    return _singleton.get();
  }

  static inline engine::Ref<T> _singleton;
};

// As SingletonMono, but an object it creates survives scene loads.
template <typename T>
class SingletonMonoDontDestroy : public SingletonMono<T> {
 public:
  static T* Instance() { return SingletonMono<T>::Find(true); }
  void OnDestroy() override {}
};

// The component placed in a scene registers itself when it wakes; a second copy stays but is not
// registered. Subclasses put their wake-up work in OnSingletonAwake, which runs for the registered
// copy only, and their teardown in OnSingletonDestroy.
template <typename T>
class SingletonInScene : public engine::Component {
 public:
  static inline engine::Ref<T> Instance;

  void Awake() final {
    if (Instance) return;
    Instance = static_cast<T*>(this);
    sceneObject().SetName(detail::SingletonObjectName<T>());
    OnSingletonAwake();
  }
  void OnDestroy() final {
    if (Instance.get() != this) return;
    OnSingletonDestroy();
    detail::LogSingleton("destroying singleton {0}", T::kTypeName);
    Instance.reset();
  }

 protected:
  virtual void OnSingletonAwake() {}
  virtual void OnSingletonDestroy() {}
};

// The manager base: as SingletonInScene, the object survives scene loads, and a second copy
// destroys its own scene object. `Instance` is never cleared by hand; it reads empty once the
// registered component is gone.
template <typename T>
class SingletonInSceneDontDestroy : public engine::Component {
 public:
  static inline engine::Ref<T> Instance;

  void Awake() final {
    engine::Engine& engine = engine::Engine::Get();
    if (Instance) {
      engine.Destroy(&sceneObject());
      return;
    }
    Instance = static_cast<T*>(this);
    sceneObject().SetName(detail::SingletonObjectName<T>());
    engine.MarkSurviveSceneLoads(sceneObject());
    OnSingletonAwake();
  }
  void OnDestroy() final {
    if (Instance.get() == this) OnSingletonDestroy();
  }

  bool isInstance() const { return Instance.get() == this; }

 protected:
  virtual void OnSingletonAwake() {}
  virtual void OnSingletonDestroy() {}
  // For members that hand this object to outside services (libraries, platform threads): only the
  // registered copy may, since only it undoes that; a second copy throws std::logic_error.
  void RequireInstance(std::string_view member) const {
    if (isInstance()) return;
    throw std::logic_error("'" + std::string(T::kTypeName) + ":" + std::string(member) + "' called on a second " +
                           std::string(T::kTypeName) + "; use " + std::string(T::kTypeName) + ".Instance.");
  }
};

}  // namespace harbor::util
