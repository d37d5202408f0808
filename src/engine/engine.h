// The engine: owns the scenes, the frame loop and the shared services (tasks, preferences,
// dispatcher, worker pool, overlay, tweens, packaged resources, fonts, component registry).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/clock.h"
#include "engine/dispatcher.h"
#include "engine/overlay.h"
#include "engine/preferences.h"
#include "engine/registry.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "engine/task.h"
#include "engine/tween.h"
#include "engine/worker_pool.h"

namespace harbor::engine {

class FontLibrary;

enum class LoadSceneMode { Single, Additive };

// A scene load asked for during a frame; it is applied at the end of that frame.
struct SceneLoad {
  std::string name;
  bool isDone = false;
  Scene* scene = nullptr;  // valid once done, until the scene is unloaded
  std::function<void(Scene&)> completed;
};

class Engine {
 public:
  // Uses the real clock when `clock` is null. The engine becomes the current one.
  explicit Engine(ApplicationInfo app, std::unique_ptr<Clock> clock = nullptr, unsigned workerThreads = 0);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The engine of this process, or null before one exists.
  static Engine* Current();
  // The current engine; throws std::logic_error when there is none.
  static Engine& Get();

  // Runs one frame: frame time, dispatched work, starts, fixed steps, update, tweens, tasks, late update,
  // deferred destroys, scene loads, overlay.
  void Frame();

  const Time& time() const { return m_time; }
  void SetTimeScale(float scale) { m_time.timeScale = scale; }
  ApplicationInfo& app() { return m_app; }
  const ApplicationInfo& app() const { return m_app; }
  Clock& clock() { return *m_clock; }

  // Scenes.
  Scene& CreateScene(std::string name);
  Scene* activeScene() const { return m_activeScene; }
  void SetActiveScene(Scene& scene) { m_activeScene = &scene; }
  Scene& surviveScene() { return *m_surviveScene; }
  const std::vector<std::unique_ptr<Scene>>& scenes() const { return m_scenes; }
  // Single mode unloads every scene but the survive-scene-loads scene first. Applied at frame end.
  std::shared_ptr<SceneLoad> LoadScene(std::shared_ptr<const SceneDescription> description, LoadSceneMode mode,
                                       std::function<void(Scene&)> completed = nullptr);
  void MarkSurviveSceneLoads(SceneObject& object);
  // Destroys the scene's objects and forgets the scene at the end of the frame. A later request
  // for a scene already gone completes without effect.
  std::shared_ptr<SceneLoad> UnloadSceneAsync(Scene& scene);
  // True while the scene is one of the loaded scenes.
  bool IsLoaded(const Scene* scene) const;
  // Moves a root object into another loaded scene; objects with a parent stay where they are.
  void MoveToScene(SceneObject& object, Scene& scene);
  // An active object by "/"-separated path, searched in every loaded scene.
  SceneObject* Find(std::string_view path) const;
  template <typename T>
  T* FindObjectOfType() const {
    for (Scene* scene : LoadedScenes())
      for (const auto& root : scene->roots())
        if (T* found = root->GetComponentInChildren<T>()) return found;
    return nullptr;
  }

  // Builds a template under `parent` (null: a root of the active scene) and runs its lifecycle.
  SceneObject* Instantiate(const Template& source, Transform* parent = nullptr);
  // Destruction is deferred to the end of the frame.
  void Destroy(SceneObject* object);
  void Destroy(Component* component);

  // Lifecycle broadcasts from the platform.
  void SendApplicationPause(bool paused);
  void SendApplicationFocus(bool focused);
  void SendLowMemory();
  void SendApplicationQuit();
  // A resized or turned screen: sets the application's screen size and tells every component.
  // Sizes below 1 pixel count as 1; an unchanged size tells nobody.
  void SetScreenSize(int width, int height);
  void Quit() { m_quitRequested = true; }
  bool quitRequested() const { return m_quitRequested; }

  TaskScheduler& tasks() { return m_tasks; }
  std::uint64_t StartTask(Task<void> task, const Object* owner = nullptr, std::string name = {}) {
    return m_tasks.Start(std::move(task), owner, std::move(name));
  }
  Preferences& prefs() { return *m_prefs; }
  MainThreadDispatcher& dispatcher() { return m_dispatcher; }
  WorkerPool& workers() { return *m_workers; }
  Overlay& overlay() { return m_overlay; }
  Tweens& tweens() { return m_tweens; }
  Resources& resources() { return *m_resources; }
  ComponentRegistry& registry() { return m_registry; }
  FontLibrary& fonts() { return *m_fonts; }

 private:
  friend class SceneObject;
  friend class Scene;
  friend class Component;

  // Component lifecycle, driven by scene objects.
  void ActivateComponent(Component& component);
  void DeactivateComponent(Component& component);
  void DestroyComponentNow(Component& component);
  void DestroyObjectNow(SceneObject& object);
  void Register(Component& component);  // awoken: waits for its Start
  void Link(Component& component);      // started and enabled: joins the per-frame lists
  void Unlink(Component& component);

  void UpdateTime();
  void RunStarts();
  void RunCallbacks(int list);
  void RunOverlay();
  void CompactLists();
  void ApplyDestroys();
  void ApplySceneLoads();
  void UnloadScene(Scene& scene);
  std::vector<Scene*> LoadedScenes() const;
  template <typename Fn>
  void ForEachComponent(Fn&& fn);

  ApplicationInfo m_app;
  std::unique_ptr<Clock> m_clock;
  Time m_time;
  double m_lastClock = 0;

  ComponentRegistry m_registry;
  std::unique_ptr<Preferences> m_prefs;
  std::unique_ptr<Resources> m_resources;
  std::unique_ptr<FontLibrary> m_fonts;
  MainThreadDispatcher m_dispatcher;
  std::unique_ptr<WorkerPool> m_workers;
  Overlay m_overlay;
  Tweens m_tweens;
  TaskScheduler m_tasks;

  std::vector<std::unique_ptr<Scene>> m_scenes;
  Scene* m_surviveScene = nullptr;
  Scene* m_activeScene = nullptr;
  struct PendingLoad {
    std::shared_ptr<SceneLoad> operation;
    std::shared_ptr<const SceneDescription> description;
    LoadSceneMode mode;
  };
  std::vector<PendingLoad> m_pendingLoads;
  std::vector<std::pair<std::shared_ptr<SceneLoad>, Scene*>> m_pendingUnloads;
  void ApplySceneUnloads();

  // In the order of the callback bits. An entry holds what the call needs, so a frame reads its
  // list in order; a null component is a hole left by one unlinked meanwhile.
  enum { kUpdateList, kFixedList, kLateList, kGuiList, kListCount };
  struct Listed {
    Component* component;
    Component::FrameCall call;
  };
  std::vector<Listed> m_lists[kListCount];
  bool m_listHoles = false;
  std::vector<Ref<Component>> m_pendingStart;
  std::vector<Ref<Component>> m_destroyComponents;
  std::vector<Ref<SceneObject>> m_destroyObjects;
  bool m_quitRequested = false;
};

}  // namespace harbor::engine
