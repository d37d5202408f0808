/*
 * Runs the program one frame at a time and owns the scenes, the services and the per-callback
 * lists of components. Frame fixes the order: time, posted work, Start, fixed steps, Update,
 * tweens, tasks, LateUpdate, canvases, then queued destroys and scene changes, and OnGUI last.
 * Components pass through ActivateComponent, RunStarts and DeactivateComponent, which link them
 * into and out of the lists the frame walks. Destroy and LoadScene only queue requests, so that
 * freeing waits until the update callbacks are over.
 */
#include "engine/engine.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/event_system.h"
#include "engine/font_library.h"
#include "engine/layer_mask.h"
#include "engine/log.h"
#include "engine/particle_system.h"
#include "engine/physics.h"
#include "engine/renderer.h"
#include "engine/rich_text.h"
#include "engine/shader_globals.h"
#include "engine/ui.h"
#include "engine/ui_mesh.h"

namespace harbor::engine {
namespace {
Engine* g_current = nullptr;

std::string PreferencesFile(const ApplicationInfo& app) {
  return app.writablePath.empty() ? std::string() : app.writablePath + "/prefs.json";
}
}  // namespace

// A null clock selects the real one. Only one engine may exist at a time, and the check comes
// before any directory or service is created.
Engine::Engine(ApplicationInfo app, std::unique_ptr<Clock> clock, unsigned workerThreads)
    : m_app(std::move(app)), m_clock(clock ? std::move(clock) : std::make_unique<RealClock>()) {
  if (g_current) throw std::logic_error("Failed to create engine: another engine is running.");
  if (!m_app.writablePath.empty()) std::filesystem::create_directories(m_app.writablePath);
  m_prefs = std::make_unique<Preferences>(PreferencesFile(m_app));
  m_resources = std::make_unique<Resources>(m_app.resourcesPath);
  m_fonts = std::make_unique<FontLibrary>(m_app.fontFaces);
  m_workers = std::make_unique<WorkerPool>(workerThreads);
  RegisterEventSystemComponents(m_registry);
  RegisterUiComponents(m_registry);
  RegisterRichTextComponent(m_registry);
  RegisterCameraComponent(m_registry);
  RegisterRendererComponents(m_registry);
  RegisterAnimatorComponent(m_registry);
  RegisterParticleSystemComponent(m_registry);
  RegisterPhysicsComponents(m_registry);
  // These are static calls: values set under an earlier engine in the same process must not carry
  // over.
  Shader::ResetGlobals();
  LayerMask::ResetNames();
  // m_surviveScene is still null during this call, which is how CreateScene knows not to make this
  // scene the active one.
  m_surviveScene = &CreateScene("DontDestroyOnLoad");
  m_lastClock = m_clock->Now();
  Log::SetMainThread();
  // Set last, so a constructor that throws leaves no current engine behind; until here Get()
  // throws and Current() returns null.
  g_current = this;
}

Engine::~Engine() {
  // Index loops here and in UnloadScene: OnDestroy handlers may still create scenes and objects.
  for (std::size_t i = 0; i < m_scenes.size(); ++i) UnloadScene(*m_scenes[i]);
  m_scenes.clear();
  // Cleared only after the scenes are gone, so OnDisable and OnDestroy handlers can still reach
  // the engine.
  g_current = nullptr;
}

Engine* Engine::Current() { return g_current; }

// For callers that cannot work without an engine; Current() is for those that can handle null.
Engine& Engine::Get() {
  if (!g_current) throw std::logic_error("Failed to reach the engine: none is running.");
  return *g_current;
}

// ---- frame loop ----

void Engine::Frame() {
  UpdateTime();
  m_dispatcher.Drain();
  RunStarts();
  // Catches up in whole steps and carries the rest over: from zero, a frame of 0.05 s with steps
  // of 0.02 s runs two, leaves fixedTime at 0.04 and keeps 0.01 for the next frame. The step has
  // to be positive for the loop to end.
  while (m_time.fixedTime + m_time.fixedDeltaTime <= m_time.time) {
    m_time.fixedTime += m_time.fixedDeltaTime;
    RunCallbacks(kFixedList);
  }
  RunCallbacks(kUpdateList);
  m_tweens.Tick(m_time.deltaTime);
  m_tasks.Tick();
  RunCallbacks(kLateList);
  CanvasUpdateRegistry::PerformUpdate();
  ApplyDestroys();
  ApplySceneLoads();
  RunOverlay();
  // Last, because slots must not shift while a callback list is being walked.
  CompactLists();
}

void Engine::UpdateTime() {
  const double now = m_clock->Now();
  const float unscaled = static_cast<float>(now - m_lastClock);
  m_lastClock = now;
  ++m_time.frameCount;
  m_time.realtimeSinceStartup = now;
  m_time.unscaledDeltaTime = unscaled;
  m_time.unscaledTime += unscaled;
  // Only the scaled time is capped: after a stall of 2 s at scale 1, deltaTime is a third of a
  // second, while unscaledDeltaTime is 2.
  m_time.deltaTime = std::min(unscaled, m_time.maximumDeltaTime) * m_time.timeScale;
  m_time.time += m_time.deltaTime;
  m_tasks.BeginFrame(m_time.frameCount, m_time.time, m_time.realtimeSinceStartup);
}

void Engine::RunStarts() {
  // Index loop: a Start may add components that start in the same pass.
  for (std::size_t i = 0; i < m_pendingStart.size(); ++i) {
    Component* c = m_pendingStart[i].get();
    // A component that is disabled now stays in the queue and starts in a later frame, once it is
    // enabled.
    if (!c || c->m_started || !c->m_enabledCalled) continue;
    // Destroyed before its first frame: it never starts (a singleton's second copy hands itself
    // to outside services in Start and would be freed at the end of this frame).
    if (c->m_destroyRequested || c->m_owner->destroyRequested()) continue;
    c->m_started = true;
    c->Start();
    // Start may have disabled or destroyed the component, which must then stay out of the lists.
    if (c->m_enabledCalled && !c->m_destroyed) Link(*c);
  }
  std::erase_if(m_pendingStart, [](const Ref<Component>& r) { return !r || r->m_started; });
}

void Engine::RunCallbacks(int list) {
  // The lists hold only started, enabled components; holes are left by those unlinked meanwhile.
  const auto& components = m_lists[list];
  const std::size_t count = components.size();  // components linked meanwhile wait a frame
  // Reading the entry afresh by index copes with a list that grows during a call, and the null
  // check skips components unlinked earlier in the same pass.
  for (std::size_t i = 0; i < count; ++i)
    if (const Listed& listed = components[i]; listed.component) listed.call(*listed.component, m_overlay);
}

void Engine::RunOverlay() {
  m_overlay.BeginFrame();
  RunCallbacks(kGuiList);
}

// Closes the holes and renumbers the slots: with a hole at 1, the component in slot 2 moves to
// slot 1.
void Engine::CompactLists() {
  if (!m_listHoles) return;
  for (int list = 0; list < kListCount; ++list) {
    auto& components = m_lists[list];
    std::erase_if(components, [](const Listed& listed) { return listed.component == nullptr; });
    for (std::size_t i = 0; i < components.size(); ++i) components[i].component->m_slot[list] = static_cast<int>(i);
  }
  m_listHoles = false;
}

// ---- component lifecycle ----

void Engine::Register(Component& c) { m_pendingStart.emplace_back(&c); }

// Enters the component in the list of each callback it overrides. A slot of 0 or more means it is
// already there, so linking twice adds nothing.
void Engine::Link(Component& c) {
  static_assert(Component::kUpdate == 1 << kUpdateList && Component::kFixedUpdate == 1 << kFixedList &&
                Component::kLateUpdate == 1 << kLateList && Component::kOnGUI == 1 << kGuiList);
  const unsigned mask = c.callbackMask();
  const Component::FrameCalls& calls = c.frameCalls();
  for (int list = 0; list < kListCount; ++list) {
    if (!(mask & (1u << list)) || c.m_slot[list] >= 0) continue;
    c.m_slot[list] = static_cast<int>(m_lists[list].size());
    m_lists[list].push_back({&c, calls.calls[list]});
  }
}

// Leaves a hole instead of erasing, so the other components' slots and any loop now walking the
// list stay valid.
void Engine::Unlink(Component& c) {
  for (int list = 0; list < kListCount; ++list) {
    if (c.m_slot[list] < 0) continue;
    m_lists[list][static_cast<std::size_t>(c.m_slot[list])].component = nullptr;
    c.m_slot[list] = -1;
    m_listHoles = true;
  }
}

// Awake runs once, on the first activation under an active object, even if the component itself is
// disabled; OnEnable also needs the enabled flag.
void Engine::ActivateComponent(Component& c) {
  if (c.m_destroyed || !c.m_owner->activeInHierarchy()) return;
  if (!c.m_awoken) {
    c.m_awoken = true;
    // Queued before Awake runs, so components activated from inside Awake line up for Start behind
    // this one.
    Register(c);
    c.Awake();
  }
  // Awake may have disabled the component, deactivated the object or destroyed either.
  if (c.m_enabled && !c.m_enabledCalled && !c.m_destroyed && c.m_owner->activeInHierarchy()) {
    // Set before the call, so an OnEnable that disables its own component still gets the matching
    // OnDisable.
    c.m_enabledCalled = true;
    c.OnEnable();
    // Only a component that has already started is linked here; a new one is linked by RunStarts
    // after its Start.
    if (c.m_started && c.m_enabledCalled && !c.m_destroyed) Link(c);
  }
}

// The flag pairs each OnDisable with one earlier OnEnable, so a repeated call does nothing.
// Unlinking comes before OnDisable: a handler that enables the component again keeps its new list
// entries.
void Engine::DeactivateComponent(Component& c) {
  if (!c.m_enabledCalled) return;
  c.m_enabledCalled = false;
  Unlink(c);
  c.OnDisable();
}

void Engine::DestroyComponentNow(Component& c) {
  if (c.m_destroyed) return;
  DeactivateComponent(c);
  c.m_destroyed = true;
  // A component that never awoke gets no OnDestroy.
  if (c.m_awoken) c.OnDestroy();
  // Removes entries made if OnDisable enabled the component again; the lists hold plain pointers,
  // which must not outlive it.
  Unlink(c);
  // Now, while the component is still alive: the task's locals may refer to it.
  m_tasks.StopAllOwnedBy(&c);
}

void Engine::DestroyObjectNow(SceneObject& object) {
  // Every component of the subtree is disabled, then told of its destruction, then freed.
  // Index loops: OnDisable and OnDestroy handlers may add components and children.
  object.m_activeInHierarchy = false;
  for (std::size_t i = 0; i < object.m_components.size(); ++i) DeactivateComponent(*object.m_components[i]);
  // Children are finished completely between the parent's OnDisable and OnDestroy calls. Nothing
  // is freed here: the caller drops the owning pointer afterwards.
  for (std::size_t i = 0; i < object.m_transform.m_children.size(); ++i)
    DestroyObjectNow(*object.m_transform.m_children[i]);
  for (std::size_t i = 0; i < object.m_components.size(); ++i) DestroyComponentNow(*object.m_components[i]);
  m_tasks.StopAllOwnedBy(&object);
}

// Marks and queues the object; it lives on until ApplyDestroys. Null and repeated requests are
// ignored.
void Engine::Destroy(SceneObject* object) {
  if (!object || object->m_destroyRequested) return;
  object->m_destroyRequested = true;
  m_destroyObjects.emplace_back(object);
}

void Engine::Destroy(Component* component) {
  if (!component || component->m_destroyRequested) return;
  component->m_destroyRequested = true;
  m_destroyComponents.emplace_back(component);
}

void Engine::ApplyDestroys() {
  // OnDestroy handlers may destroy more; keep going until nothing is pending.
  while (!m_destroyComponents.empty() || !m_destroyObjects.empty()) {
    // Taken out of the member first, because handlers run below may queue more; those wait for the
    // next round of the outer loop.
    auto components = std::move(m_destroyComponents);
    m_destroyComponents.clear();
    for (auto& ref : components) {
      Component* c = ref.get();
      // Null when an earlier entry of the batch has already freed it.
      if (!c) continue;
      DestroyComponentNow(*c);
      c->m_owner->RemoveDestroyedComponents();
    }
    auto objects = std::move(m_destroyObjects);
    m_destroyObjects.clear();
    for (auto& ref : objects) {
      SceneObject* object = ref.get();
      if (!object) continue;
      DestroyObjectNow(*object);
      // A child is owned by its parent's list and a root by its scene, so dropping it from that
      // list frees it.
      if (Transform* parent = object->transform().parent()) {
        auto& siblings = parent->m_children;
        std::erase_if(siblings, [object](const auto& c) { return c.get() == object; });
      } else if (Scene* scene = object->scene()) {
        scene->DetachRoot(*object);  // the returned owner frees it here
      }
    }
  }
}

// ---- scenes ----

Scene& Engine::CreateScene(std::string name) {
  m_scenes.push_back(std::make_unique<Scene>(std::move(name)));
  Scene& scene = *m_scenes.back();
  // The first scene besides the surviving one becomes active by itself.
  if (!m_activeScene && m_surviveScene) m_activeScene = &scene;
  return scene;
}

std::vector<Scene*> Engine::LoadedScenes() const {
  std::vector<Scene*> out;
  for (const auto& s : m_scenes) out.push_back(s.get());
  return out;
}

// Only queues the load, which ApplySceneLoads carries out late in the frame. The returned
// operation then receives the scene and isDone.
std::shared_ptr<SceneLoad> Engine::LoadScene(std::shared_ptr<const SceneDescription> description, LoadSceneMode mode,
                                             std::function<void(Scene&)> completed) {
  auto operation = std::make_shared<SceneLoad>();
  operation->name = description ? description->name() : std::string();
  operation->completed = std::move(completed);
  m_pendingLoads.push_back({operation, std::move(description), mode});
  return operation;
}

void Engine::UnloadScene(Scene& scene) {
  for (std::size_t i = 0; i < scene.m_roots.size(); ++i) DestroyObjectNow(*scene.m_roots[i]);
  // Freed only after every root was destroyed, so handlers of later roots can still reach earlier
  // ones. The emptied Scene itself stays in m_scenes for the caller to remove.
  scene.m_roots.clear();
}

std::shared_ptr<SceneLoad> Engine::UnloadSceneAsync(Scene& scene) {
  auto operation = std::make_shared<SceneLoad>();
  operation->name = scene.name();
  m_pendingUnloads.emplace_back(operation, &scene);
  return operation;
}

// Compares addresses without dereferencing, so a pointer to a scene already freed may be passed;
// null gives false.
bool Engine::IsLoaded(const Scene* scene) const {
  for (const auto& s : m_scenes)
    if (s.get() == scene) return scene != nullptr;
  return false;
}

void Engine::ApplySceneUnloads() {
  auto unloads = std::move(m_pendingUnloads);
  m_pendingUnloads.clear();
  for (auto& [operation, unloaded] : unloads) {
    Scene* scene = unloaded;  // a named copy: lambdas cannot capture a structured binding in C++20
    // A scene queued twice is gone by the second entry, and the surviving scene is never unloaded;
    // both operations are still marked done.
    if (IsLoaded(scene) && scene != m_surviveScene) {
      UnloadScene(*scene);
      if (m_activeScene == scene) m_activeScene = nullptr;
      std::erase_if(m_scenes, [unloaded = scene](const auto& s) { return s.get() == unloaded; });
      // The loop runs to the end, so the most recently created of the remaining scenes becomes
      // active.
      if (!m_activeScene)
        for (const auto& s : m_scenes)
          if (s.get() != m_surviveScene) m_activeScene = s.get();
    }
    operation->isDone = true;
  }
}

void Engine::MoveToScene(SceneObject& object, Scene& scene) {
  Scene* from = object.scene();
  // Does nothing for a child object, an object without a scene, the scene it is already in or a
  // scene no longer loaded.
  if (object.transform().parent() || !from || from == &scene || !IsLoaded(&scene)) return;
  auto owned = from->DetachRoot(object);
  owned->m_rootScene = &scene;
  scene.m_roots.push_back(std::move(owned));
}

void Engine::ApplySceneLoads() {
  ApplySceneUnloads();
  // A load requested by a handler or a completed callback lands in the emptied member and waits
  // for the next frame.
  auto loads = std::move(m_pendingLoads);
  m_pendingLoads.clear();
  for (auto& load : loads) {
    if (!load.description) {
      Log::Error("Failed to load scene: no description.");
      load.operation->isDone = true;
      continue;
    }
    if (load.mode == LoadSceneMode::Single) {
      // All scenes are emptied before any is erased, so handlers never see a half-erased scene
      // list.
      for (std::size_t i = 0; i < m_scenes.size(); ++i)
        if (m_scenes[i].get() != m_surviveScene) UnloadScene(*m_scenes[i]);
      std::erase_if(m_scenes, [this](const auto& s) { return s.get() != m_surviveScene; });
      m_activeScene = nullptr;
    }
    Scene& scene = CreateScene(load.description->name());
    // Chosen before the objects are added, so an Instantiate without a parent during that step
    // goes into the new scene.
    if (load.mode == LoadSceneMode::Single || !m_activeScene) m_activeScene = &scene;
    for (const auto& object : load.description->objects()) scene.AddRoot(object->Build(m_registry));
    load.operation->scene = &scene;
    load.operation->isDone = true;
    // Called last, when the operation already holds its scene and reads as done.
    if (load.operation->completed) load.operation->completed(scene);
  }
}

void Engine::MarkSurviveSceneLoads(SceneObject& object) {
  if (object.transform().parent()) {
    Log::Warning("Failed to keep '" + object.name() + "' across scene loads: only root objects can be kept.");
    return;
  }
  Scene* from = object.scene();
  // Marking an object twice has no further effect.
  if (!from || from == m_surviveScene) return;
  // Moving between roots keeps the object active, so no lifecycle call happens.
  auto owned = from->DetachRoot(object);
  owned->m_rootScene = m_surviveScene;
  m_surviveScene->m_roots.push_back(std::move(owned));
}

// Searches the scenes in order of creation. If a scene's match is inactive, the search goes on
// with the next scene.
SceneObject* Engine::Find(std::string_view path) const {
  for (const auto& scene : m_scenes)
    if (SceneObject* found = scene->Find(path); found && found->activeInHierarchy()) return found;
  return nullptr;
}

SceneObject* Engine::Instantiate(const Template& source, Transform* parent) {
  auto built = source.Build(m_registry);
  if (parent) return &parent->AddChild(std::move(built));
  // With no active scene one is created, which CreateScene also makes active, so later calls reuse
  // it.
  Scene* scene = m_activeScene ? m_activeScene : &CreateScene("Untitled");
  return &scene->AddRoot(std::move(built));
}

// ---- broadcasts ----

template <typename Fn>
void Engine::ForEachComponent(Fn&& fn) {
  // Collected before any call, since handlers may add or destroy objects. Each reference is
  // checked again at its turn, so freed or disabled components are skipped and new ones are not
  // called.
  std::vector<Ref<Component>> targets;
  std::function<void(SceneObject&)> collect = [&](SceneObject& o) {
    for (auto& c : o.m_components) targets.emplace_back(c.get());
    for (auto& child : o.m_transform.m_children) collect(*child);
  };
  for (auto& scene : m_scenes)
    for (auto& root : scene->m_roots) collect(*root);
  for (auto& ref : targets)
    if (Component* c = ref.get(); c && c->m_enabledCalled) fn(*c);
}

void Engine::SendApplicationPause(bool paused) { ForEachComponent([&](Component& c) { c.OnApplicationPause(paused); }); }
void Engine::SendApplicationFocus(bool focused) { ForEachComponent([&](Component& c) { c.OnApplicationFocus(focused); }); }
void Engine::SendLowMemory() { ForEachComponent([](Component& c) { c.OnLowMemory(); }); }
void Engine::SendApplicationQuit() { ForEachComponent([](Component& c) { c.OnApplicationQuit(); }); }

// Both sides are held to at least 1, so 0 by 0 is stored as 1 by 1. The new size is stored before
// the broadcast for handlers to read, and an unchanged size sends nothing.
void Engine::SetScreenSize(int width, int height) {
  width = std::max(1, width);
  height = std::max(1, height);
  if (width == m_app.screenWidth && height == m_app.screenHeight) return;
  m_app.screenWidth = width;
  m_app.screenHeight = height;
  ForEachComponent([](Component& c) { c.OnScreenSizeChanged(); });
}

}  // namespace harbor::engine
