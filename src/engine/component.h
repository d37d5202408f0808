// Component: behaviour attached to a scene object, with the engine's lifecycle calls.
// Components are owned by their scene object and driven by the engine's frame loop.
#pragma once

#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "engine/object.h"

namespace harbor::engine {

class SceneObject;
class Transform;
class Overlay;

class Component : public Object {
 public:
  ~Component() override;

  SceneObject& sceneObject() const { return *m_owner; }
  Transform& transform() const;
  // The registered type name (the name templates use); empty for unregistered types.
  virtual std::string_view typeName() const { return {}; }

  bool enabled() const { return m_enabled; }
  void SetEnabled(bool enabled);
  bool isActiveAndEnabled() const;

  // Lifecycle, called by the engine on the main thread.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void FixedUpdate() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationFocus(bool /*focused*/) {}
  virtual void OnApplicationQuit() {}
  virtual void OnLowMemory() {}
  // The screen was resized or turned; the application's screen size already holds the new one.
  virtual void OnScreenSizeChanged() {}
  virtual void OnGUI(Overlay& /*overlay*/) {}

  // Which per-frame calls this type overrides, so the frame loop calls only those.
  enum Callback : unsigned { kUpdate = 1, kFixedUpdate = 2, kLateUpdate = 4, kOnGUI = 8, kAll = 15 };
  virtual unsigned callbackMask() const { return kAll; }

  template <typename T>
  static constexpr unsigned CallbackMaskOf() {
    using Plain = void (Component::*)();
    unsigned mask = 0;
    if (!std::is_same_v<decltype(&T::Update), Plain>) mask |= kUpdate;
    if (!std::is_same_v<decltype(&T::FixedUpdate), Plain>) mask |= kFixedUpdate;
    if (!std::is_same_v<decltype(&T::LateUpdate), Plain>) mask |= kLateUpdate;
    if (!std::is_same_v<decltype(&T::OnGUI), void (Component::*)(Overlay&)>) mask |= kOnGUI;
    return mask;
  }

  // One per-frame call, in the order of the callback bits; only OnGUI uses the overlay. The
  // engine's lists hold it beside the component, so a frame does not read each virtual table.
  using FrameCall = void (*)(Component&, Overlay&);
  struct FrameCalls {
    FrameCall calls[4];
  };
  // Calls of the most derived type that declares HARBOR_COMPONENT; virtual calls for other types.
  virtual const FrameCalls& frameCalls() const;

 private:
  friend class SceneObject;
  friend class Engine;
  SceneObject* m_owner = nullptr;
  bool m_enabled = true;
  bool m_awoken = false;
  bool m_enabledCalled = false;  // OnEnable ran without a matching OnDisable
  bool m_started = false;
  bool m_destroyed = false;
  int m_slot[4] = {-1, -1, -1, -1};  // index in the engine's per-callback lists
};

// Declares the registered type name of a component class.
#define HARBOR_COMPONENT(Name)                                                    \
 public:                                                                          \
  static constexpr std::string_view kTypeName = #Name;                            \
  std::string_view typeName() const override { return kTypeName; }               \
  unsigned callbackMask() const override { return CallbackMaskOf<Name>(); }       \
  const FrameCalls& frameCalls() const override {                                 \
    using Self = Name;                                                            \
    using Host = ::harbor::engine::Component;                                     \
    using Gui = ::harbor::engine::Overlay;                                        \
    static constexpr FrameCalls direct{{                                          \
        [](Host& c, Gui&) { static_cast<Self&>(c).Self::Update(); },              \
        [](Host& c, Gui&) { static_cast<Self&>(c).Self::FixedUpdate(); },         \
        [](Host& c, Gui&) { static_cast<Self&>(c).Self::LateUpdate(); },          \
        [](Host& c, Gui& o) { static_cast<Self&>(c).Self::OnGUI(o); },            \
    }};                                                                           \
    /* a subclass without its own declaration may override again */               \
    return typeid(*this) == typeid(Self) ? direct : Host::frameCalls();           \
  }                                                                               \
                                                                                  \
 private:

}  // namespace harbor::engine
