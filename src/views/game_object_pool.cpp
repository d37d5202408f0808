/*
 * Keeps recycled template instances in stacks, one per asset key, and hands them back instead of
 * loading again. A loaded object gets an AssetRefContainer, which holds its reference and the
 * script components found at that moment. Recycle marks the container parked, pushes it, runs the
 * scripts' cleanup and moves the object under the pool; GetFromPool pops it, unmarks it and has
 * the scripts reinitialise. The free functions go through the pool singleton when there is one and
 * otherwise load or destroy directly. Scripts are reached through two installed hooks, which have
 * to be in place before containers are initialised.
 */
#include "views/game_object_pool.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "views/script_calls.h"

namespace harbor::views {

// ---- Script calls ----

ScriptCalls::Recogniser& ScriptCalls::recogniser() {
  // Built on first use and empty until Install, so it does not depend on the order in which other
  // statics are set up.
  static Recogniser installed;
  return installed;
}

ScriptCalls::Caller& ScriptCalls::caller() {
  static Caller installed;
  return installed;
}

void ScriptCalls::Install(Recogniser isScript, Caller call) {
  recogniser() = std::move(isScript);
  caller() = std::move(call);
}

// With no recogniser installed, no component counts as a script, and a container initialised then
// records none.
bool ScriptCalls::IsScript(const engine::Component& component) {
  return recogniser() && recogniser()(component);
}

void ScriptCalls::Call(engine::Component& component, std::string_view function) {
  if (caller()) caller()(component, function);
}

// ---- AssetRefContainer ----

void AssetRefContainer::Init(AssetReference assetReference) {
  assetRef = std::move(assetReference);
  m_luaComponents.clear();
  std::vector<engine::Component*> components;
  sceneObject().GetComponentsInChildren(components, true);
  // The list is fixed here: script components added to the object later get no pool calls unless
  // Init runs again.
  for (engine::Component* c : components)
    if (ScriptCalls::IsScript(*c)) m_luaComponents.emplace_back(c);
}

void AssetRefContainer::CallAll(std::string_view function) {
  const auto targets = m_luaComponents;  // a call may destroy or add components
  // A component destroyed by an earlier call in this loop gives null here and is skipped.
  for (const auto& ref : targets)
    if (engine::Component* target = ref.get()) ScriptCalls::Call(*target, function);
}

void AssetRefContainer::Reinit() { CallAll("ReinitFromPool"); }
void AssetRefContainer::Cleanup() { CallAll("OnDestroy"); }

// ---- GameObjectPool ----

void GameObjectPool::Init() { sceneObject().SetActive(false); }

// Takes from the back of the stack, so the object recycled last is reused first: after A and then
// B are recycled, B comes back first. On null, LoadPrefab goes on to create a new instance.
engine::SceneObject* GameObjectPool::GetFromPool(const AssetReference& assetRef) {
  auto it = m_mapAssetRef2ObjectPool.find(assetRef.runtimeKey);
  if (it == m_mapAssetRef2ObjectPool.end() || it->second.empty()) return nullptr;
  engine::Ref<AssetRefContainer> container = it->second.back();
  it->second.pop_back();
  if (!container || container->sceneObject().destroyRequested()) return nullptr;
  container->parked = false;
  container->Reinit();
  // The scripts' reinitialisation may destroy the object, so the reference is tested again before
  // it is used.
  return container ? &container->sceneObject() : nullptr;
}

engine::Task<engine::Ref<engine::SceneObject>> GameObjectPool::LoadPrefab(std::string fileKey, AssetReference assetRef,
                                                                          engine::Ref<engine::SceneObject> parent,
                                                                          engine::Vec3 pos) {
  if (!assetRef.RuntimeKeyIsValid()) {
    engine::Log::Error("Failed to load prefab '" + fileKey + "' from the pool: it has no asset reference.");
    co_return nullptr;
  }
  if (engine::SceneObject* parked = GetFromPool(assetRef)) {
    // Until this call the object hangs under the pool's object. The position is set after the
    // move, so that it is relative to the new parent.
    parked->transform().SetParent(parent ? &parent->transform() : nullptr, false);
    parked->transform().SetLocalPosition(pos);
    co_return parked;
  }
  auto loading = views::LoadPrefab(fileKey, assetRef, parent, pos);
  engine::Ref<engine::SceneObject> created = co_await loading;
  // The container is what makes the object recyclable; Recycle destroys an object that has none.
  if (created) created->AddComponent<AssetRefContainer>()->Init(assetRef);
  co_return created;
}

void GameObjectPool::LoadPrefab(const ResConfigPtr& resConfig, engine::Ref<engine::SceneObject> parent,
                                engine::Vec3 pos, std::function<void(engine::SceneObject*)> callback) {
  // The lambda captures nothing and takes all it needs as parameters by value: these are copied
  // into the coroutine's frame, while captures would live in the lambda object, which is gone once
  // this function returns.
  auto run = [](GameObjectPool* pool, ResConfigPtr config, engine::Ref<engine::SceneObject> under, engine::Vec3 at,
                std::function<void(engine::SceneObject*)> done) -> engine::Task<void> {
    engine::Ref<engine::SceneObject> object;
    // A null entry loads nothing, but the callback still runs, with null.
    if (config) {
      auto loading = pool->LoadPrefab(config->fileKey, config->assetReference, under, at);
      object = co_await loading;
    }
    if (done) done(object.get());
  };
  engine::Engine::Get().StartTask(run(this, resConfig, parent, pos, std::move(callback)), this, "GameObjectPool.LoadPrefab");
}

void GameObjectPool::Recycle(engine::SceneObject* go) {
  if (!go) return;
  auto* container = go->GetComponent<AssetRefContainer>();
  if (!recycleEnabled || !container || !container->assetRef.RuntimeKeyIsValid()) {
    engine::Engine::Get().Destroy(go);
    return;
  }
  if (container->parked) {
    engine::Log::Warning("GameObjectPool: '" + go->name() + "' is already in the pool; recycling it again does nothing.");
    return;
  }
  // Marked before the scripts run, so an OnDestroy that recycles the same object again ends in the
  // warning above and not in a second stack entry.
  container->parked = true;
  m_mapAssetRef2ObjectPool[container->assetRef.runtimeKey].emplace_back(container);
  container->Cleanup();
  // The pool's object is inactive after Init, so the move is what hides the recycled one. The
  // scripts' cleanup has run by then, with the object still under its old parent.
  go->transform().SetParent(&transform(), false);
}

void GameObjectPool::Clear() {
  for (auto& [key, stack] : m_mapAssetRef2ObjectPool)
    while (!stack.empty()) {
      engine::Ref<AssetRefContainer> container = stack.back();
      stack.pop_back();
      if (container) engine::Engine::Get().Destroy(&container->sceneObject());
    }
  m_mapAssetRef2ObjectPool.clear();
}

std::size_t GameObjectPool::parkedCount(const AssetReference& assetRef) const {
  auto it = m_mapAssetRef2ObjectPool.find(assetRef.runtimeKey);
  return it == m_mapAssetRef2ObjectPool.end() ? 0 : it->second.size();
}

void RecycleToPool(engine::SceneObject* go) {
  if (!go) return;
  if (GameObjectPool* pool = GameObjectPool::Instance.get())
    pool->Recycle(go);
  else
    engine::Engine::Get().Destroy(go);
}

// An object loaded without a pool gets no container here, so a later Recycle destroys it even if a
// pool exists by then.
engine::Task<engine::Ref<engine::SceneObject>> LoadFromPool(AssetReference assetRef,
                                                            engine::Ref<engine::SceneObject> parent, engine::Vec3 pos) {
  if (GameObjectPool* pool = GameObjectPool::Instance.get()) {
    auto pooled = pool->LoadPrefab({}, assetRef, parent, pos);
    co_return co_await pooled;
  }
  auto loading = views::LoadPrefab({}, assetRef, parent, pos);
  co_return co_await loading;
}

void RegisterPoolComponents(engine::ComponentRegistry& registry) {
  registry.Register<AssetRefContainer>().FieldWith(
      "assetRef", [](AssetRefContainer& c, const rapidjson::Value& v, engine::TemplateContext&) {
        return ReadAssetReference(v, c.assetRef);
      });
  registry.Register<GameObjectPool>().Field("recycleEnabled", &GameObjectPool::recycleEnabled);
}

}  // namespace harbor::views
