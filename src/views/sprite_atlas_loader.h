// Answers the engine's late sprite-atlas requests: the atlas whose tag a request names is loaded
// from the content once, and every request for it gets the loaded atlas (null when it failed).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/event.h"
#include "engine/sprite.h"
#include "engine/task.h"
#include "util/singleton.h"
#include "views/view_content.h"

namespace harbor::engine {
class ComponentRegistry;
}

namespace harbor::views {

struct SpriteAtlasAsset {
  std::string name;  // the atlas tag
  AssetReference asset;
};

class SpriteAtlasLoader : public util::SingletonInSceneDontDestroy<SpriteAtlasLoader> {
  HARBOR_COMPONENT(SpriteAtlasLoader)
 public:
  std::vector<SpriteAtlasAsset> m_spriteAtlases;

  void Start() override;
  // Releases every atlas load; later requests load again.
  void Clear();
  std::size_t loadCount() const { return m_loads.size(); }

 protected:
  void OnSingletonDestroy() override;

 private:
  engine::Task<void> Answer(std::string tag, engine::SpriteAtlasManager::AtlasCallback callback);

  using AtlasLoad = StartedLoad<std::shared_ptr<engine::SpriteAtlas>>;
  std::map<std::string, AtlasLoad, std::less<>> m_loads;  // by reference key
  engine::Event<const std::string&, const engine::SpriteAtlasManager::AtlasCallback&>::Token m_subscription = 0;
};

void RegisterSpriteAtlasLoader(engine::ComponentRegistry& registry);

}  // namespace harbor::views
