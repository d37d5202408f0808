/*
 * Subscribes to the engine's atlas requests and answers each one from a coroutine that waits for
 * the matching content load. Loads are kept in m_loads by reference key, so requests that arrive
 * during or after a load share it. The subscription lasts from Start until the singleton is
 * destroyed.
 */
#include "views/sprite_atlas_loader.h"

#include <rapidjson/document.h>

#include "engine/engine.h"
#include "engine/registry.h"

namespace harbor::views {

void SpriteAtlasLoader::Start() {
  // Only the singleton instance subscribes, and only once, so a request is not answered twice.
  if (!isInstance() || m_subscription) return;
  // The handler can be called after the component is gone, so it holds a reference it can test and
  // not a bare this.
  engine::Ref<SpriteAtlasLoader> self(this);
  m_subscription = engine::SpriteAtlasManager::atlasRequested().Add(
      [self](const std::string& tag, const engine::SpriteAtlasManager::AtlasCallback& callback) {
        if (self) engine::Engine::Get().StartTask(self->Answer(tag, callback), self.get(), "SpriteAtlasLoader");
      });
}

void SpriteAtlasLoader::OnSingletonDestroy() {
  if (m_subscription) engine::SpriteAtlasManager::atlasRequested().Remove(m_subscription);
  // Zero stands for no subscription, which is what Start tests.
  m_subscription = 0;
}

engine::Task<void> SpriteAtlasLoader::Answer(std::string tag, engine::SpriteAtlasManager::AtlasCallback callback) {
  for (std::size_t i = 0; i < m_spriteAtlases.size(); ++i) {
    // Copied because the list may be replaced while this coroutine waits.
    const SpriteAtlasAsset entry = m_spriteAtlases[i];
    if (entry.name != tag) continue;
    auto it = m_loads.find(entry.asset.runtimeKey);
    // Stored before the wait, so a second request for the same key joins this load.
    if (it == m_loads.end())
      it = m_loads.emplace(entry.asset.runtimeKey, AtlasLoad(ViewAssetLoader::Instance().LoadAtlas(entry.asset))).first;
    // A copy, because Clear may empty the map during the wait and the iterator would then be
    // invalid.
    AtlasLoad load = it->second;
    auto done = load.done();
    co_await done;
    if (callback) callback(load.result());
  }
}

void SpriteAtlasLoader::Clear() { m_loads.clear(); }

void RegisterSpriteAtlasLoader(engine::ComponentRegistry& registry) {
  registry.Register<SpriteAtlasLoader>().FieldWith(
      "m_spriteAtlases", [](SpriteAtlasLoader& loader, const rapidjson::Value& v, engine::TemplateContext&) {
        // Returning false stops at the first malformed item; the entries read before it stay in
        // the list. An item without an asset is accepted with an empty reference.
        if (!v.IsArray()) return false;
        loader.m_spriteAtlases.clear();
        for (const auto& item : v.GetArray()) {
          if (!item.IsObject() || !item.HasMember("name") || !item["name"].IsString()) return false;
          SpriteAtlasAsset entry{item["name"].GetString(), {}};
          if (item.HasMember("asset") && !ReadAssetReference(item["asset"], entry.asset)) return false;
          loader.m_spriteAtlases.push_back(std::move(entry));
        }
        return true;
      });
}

}  // namespace harbor::views
