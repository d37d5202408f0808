// The views' loader over the content catalog system: sprites, templates, atlases and configuration
// texts through the asset loader (packaged resources while no catalog system is installed), and
// Lua-bound components as the pool's script components.
#pragma once

#include "views/view_content.h"

namespace harbor::views {

class ContentAssetLoader : public ViewAssetLoader {
 public:
  engine::Task<std::shared_ptr<engine::Sprite>> LoadSprite(std::string fileKey, AssetReference reference) override;
  engine::Task<std::shared_ptr<const engine::Template>> LoadTemplate(std::string fileKey,
                                                                     AssetReference reference) override;
  engine::Task<std::shared_ptr<engine::SpriteAtlas>> LoadAtlas(AssetReference reference) override;
  // A text asset's text, else a configuration asset's JSON.
  engine::Task<std::optional<std::string>> LoadText(std::string fileKey) override;
};

// Makes the pool call Lua-bound components when it parks and reuses their objects.
void InstallLuaScriptCalls();
// Installs the content loader for the views and the Lua script calls. Main thread; call once at
// start-up (the loader lives for the process).
void InstallContentViews();

}  // namespace harbor::views
