// The object pool: recycled template instances are parked, hidden, under the pool instead of being
// destroyed, and the next load of the same asset reference takes one back. Each pooled object
// carries an AssetRefContainer that tells its script components when it is parked and reused.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/task.h"
#include "util/singleton.h"
#include "views/data_resource.h"
#include "views/view_content.h"

namespace harbor::engine {
class ComponentRegistry;
class SceneObject;
}  // namespace harbor::engine

namespace harbor::views {

class AssetRefContainer : public engine::Component {
  HARBOR_COMPONENT(AssetRefContainer)
 public:
  AssetReference assetRef;
  // In the pool, waiting to be taken back; an object is parked once however often it is recycled.
  bool parked = false;

  // Records the reference and the script components of the object and all its descendants
  // (inactive ones included).
  void Init(AssetReference assetReference);
  // Calls "ReinitFromPool" / "OnDestroy" on each recorded script component still there.
  void Reinit();
  void Cleanup();

 private:
  void CallAll(std::string_view function);
  std::vector<engine::Ref<engine::Component>> m_luaComponents;
};

class GameObjectPool : public util::SingletonInSceneDontDestroy<GameObjectPool> {
  HARBOR_COMPONENT(GameObjectPool)
 public:
  bool recycleEnabled = true;

  // Hides the pool's own object, so that parked objects are inactive.
  void Init();
  // A parked object of that reference, reinitialised, or null.
  engine::SceneObject* GetFromPool(const AssetReference& assetRef);
  // A parked object moved under `parent` at `pos`, or a new instance; null when loading failed or
  // the reference is empty (the pool is keyed by it).
  engine::Task<engine::Ref<engine::SceneObject>> LoadPrefab(std::string fileKey, AssetReference assetRef,
                                                            engine::Ref<engine::SceneObject> parent, engine::Vec3 pos);
  // The task form with the entry's file key and reference, then the callback (null on failure).
  void LoadPrefab(const ResConfigPtr& resConfig, engine::Ref<engine::SceneObject> parent, engine::Vec3 pos,
                  std::function<void(engine::SceneObject*)> callback);
  // Parks the object when recycling is on and it came from the pool; destroys it otherwise. An
  // object already parked stays parked once, so it is never handed out twice.
  void Recycle(engine::SceneObject* go);
  // Destroys every parked object.
  void Clear();
  std::size_t parkedCount(const AssetReference& assetRef) const;

 private:
  std::map<std::string, std::vector<engine::Ref<AssetRefContainer>>, std::less<>> m_mapAssetRef2ObjectPool;
};

// Parks the object in the pool when there is one; destroys it otherwise.
void RecycleToPool(engine::SceneObject* go);
// Takes an object of that reference from the pool when there is one, loads it directly otherwise.
engine::Task<engine::Ref<engine::SceneObject>> LoadFromPool(AssetReference assetRef,
                                                            engine::Ref<engine::SceneObject> parent, engine::Vec3 pos);

void RegisterPoolComponents(engine::ComponentRegistry& registry);

}  // namespace harbor::views
