/*
 * Serves the views' asset requests from the content loader, or from packaged resources while no
 * catalog system is installed. Each load makes that choice anew, waits for the catalog asset and
 * converts it into the engine type that the views use; a load without an asset gives null or
 * nullopt. Templates and atlases share ownership of their catalog asset, so it lives as long as
 * they do. The Lua hooks for the pool are installed together with the loader.
 */
#include "app/content_asset_loader.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "catalog/assets.h"
#include "catalog/catalog_system.h"
#include "content/addressable_loader.h"
#include "engine/log.h"
#include "lua/lua_component.h"
#include "views/script_calls.h"

namespace harbor::views {
namespace {

// Only the runtime key crosses over; anything else a views reference holds is not passed to the
// catalog.
catalog::AssetReference ToCatalog(const AssetReference& reference) { return catalog::AssetReference(reference.runtimeKey); }

// Bundled sprites may come without outline vertices; the views draw through the outline, so such a
// sprite is given the outline of its whole rectangle (a copy: the asset's own sprite stays as it is).
std::shared_ptr<engine::Sprite> WithOutline(std::shared_ptr<engine::Sprite> sprite) {
  if (!sprite || !sprite->vertices.empty()) return sprite;
  // Create does not take the name or the alpha texture, so both are copied by hand. A further
  // sprite property that the views come to depend on must be copied here too, or sprites without
  // an outline will lose it.
  auto outlined = engine::Sprite::Create(sprite->texture, sprite->rect, sprite->pivot, sprite->pixelsPerUnit);
  outlined->name = sprite->name;
  outlined->alphaTexture = sprite->alphaTexture;
  return outlined;
}

// Before the catalog system is installed (a run without content), packaged resources answer.
ResourcesAssetLoader* Packaged() {
  // Static, because a load may still be suspended in this loader after the function that asked for
  // it has returned.
  static ResourcesAssetLoader packaged;
  return catalog::CatalogSystem::Current() ? nullptr : &packaged;
}

}  // namespace

engine::Task<std::shared_ptr<engine::Sprite>> ContentAssetLoader::LoadSprite(std::string fileKey,
                                                                            AssetReference reference) {
  // The choice is made once, at the start of the load; a catalog installed while the packaged load
  // is waiting does not redirect it.
  if (ResourcesAssetLoader* packaged = Packaged()) {
    auto loading = packaged->LoadSprite(std::move(fileKey), std::move(reference));
    co_return co_await loading;
  }
  auto loading = content::AddressableLoader::LoadAsset<catalog::SpriteAsset>(std::move(fileKey), ToCatalog(reference));
  std::shared_ptr<catalog::SpriteAsset> asset = co_await loading;
  co_return asset ? WithOutline(asset->sprite()) : nullptr;
}

engine::Task<std::shared_ptr<const engine::Template>> ContentAssetLoader::LoadTemplate(std::string fileKey,
                                                                                    AssetReference reference) {
  if (ResourcesAssetLoader* packaged = Packaged()) {
    auto loading = packaged->LoadTemplate(std::move(fileKey), std::move(reference));
    co_return co_await loading;
  }
  auto loading = content::AddressableLoader::LoadAsset<catalog::TemplateAsset>(std::move(fileKey), ToCatalog(reference));
  std::shared_ptr<catalog::TemplateAsset> asset = co_await loading;
  if (!asset) co_return nullptr;
  // The template stays with its asset: the handle keeps the asset alive.
  co_return std::shared_ptr<const engine::Template>(asset, &asset->source());
}

engine::Task<std::shared_ptr<engine::SpriteAtlas>> ContentAssetLoader::LoadAtlas(AssetReference reference) {
  if (ResourcesAssetLoader* packaged = Packaged()) {
    auto loading = packaged->LoadAtlas(std::move(reference));
    co_return co_await loading;
  }
  auto loading = content::AddressableLoader::LoadAsset<catalog::SpriteAtlasAsset>({}, ToCatalog(reference));
  std::shared_ptr<catalog::SpriteAtlasAsset> asset = co_await loading;
  if (!asset) co_return nullptr;
  auto atlas = std::make_shared<engine::SpriteAtlas>();
  atlas->name = asset->name();
  // The lambda's copy of the pointer keeps the asset alive as long as the lookup exists. A sprite
  // without an outline is copied at each lookup, so two lookups of one name can return different
  // objects; compare such sprites by name, not by pointer.
  atlas->lookup = [asset](std::string_view name) { return WithOutline(asset->GetSprite(name)); };
  co_return atlas;
}

engine::Task<std::optional<std::string>> ContentAssetLoader::LoadText(std::string fileKey) {
  if (ResourcesAssetLoader* packaged = Packaged()) {
    auto loading = packaged->LoadText(std::move(fileKey));
    co_return co_await loading;
  }
  // The key is copied rather than moved, because the configuration attempt below needs it again
  // when no text asset is found.
  auto text = content::AddressableLoader::LoadAsset<catalog::TextAsset>(fileKey, {});
  std::shared_ptr<catalog::TextAsset> textAsset = co_await text;
  if (textAsset) co_return textAsset->text();
  auto config = content::AddressableLoader::LoadAsset<catalog::ConfigAsset>(fileKey, {});
  std::shared_ptr<catalog::ConfigAsset> configAsset = co_await config;
  if (!configAsset) co_return std::nullopt;
  // Writer emits compact JSON, so the text may differ in spacing from the source: {"a": 1} comes
  // out as {"a":1}.
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  configAsset->root().Accept(writer);
  co_return std::string(buffer.GetString(), buffer.GetSize());
}

// The first function decides whether a component is Lua-bound, and the second casts without
// checking, so it may be called only for components that the first accepted. Exceptions from the
// Lua call are logged and stop here, so a failing script does not unwind through the pool.
void InstallLuaScriptCalls() {
  ScriptCalls::Install(
      [](const engine::Component& c) { return dynamic_cast<const lua::LuaComponent*>(&c) != nullptr; },
      [](engine::Component& c, std::string_view function) {
        try {
          static_cast<lua::LuaComponent&>(c).Call(std::string(function));
        } catch (const std::exception& e) {
          engine::Log::Error(std::string("LuaException: ") + e.what());
        }
      });
}

void InstallContentViews() {
  // Install receives a bare pointer, so the loader must outlive every use of it; a repeated call
  // hands over the same object.
  static ContentAssetLoader loader;
  ViewAssetLoader::Install(&loader);
  InstallLuaScriptCalls();
}

}  // namespace harbor::views
