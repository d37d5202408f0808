/*
 * Serves localisation content from the catalog first and the packaged resources second. Each load
 * tries AddressableLoader only while a catalog system exists, and a null result hands the same key
 * or reference to m_packaged. Texts are copied out and released at once, while assets loaded by
 * reference stay in m_held until ReleaseAsset gives them back.
 */
#include "localization/catalog_content.h"

#include <filesystem>

#include "catalog/assets.h"
#include "catalog/catalog_system.h"
#include "content/addressable_loader.h"
#include "content/cdn_loader.h"

namespace harbor::localization {

using content::AddressableLoader;

engine::Task<std::optional<std::string>> CatalogContent::LoadTextAsset(std::string key) {
  if (catalog::CatalogSystem::Current()) {
    auto load = AddressableLoader::LoadAsset<catalog::TextAsset>(key, {});
    const std::shared_ptr<catalog::TextAsset> asset = co_await load;
    if (asset) {
      std::string text = asset->text();
      AddressableLoader::ReleaseAsset(asset.get());
      co_return text;
    }
  }
  auto packaged = m_packaged.LoadTextAsset(std::move(key));
  co_return co_await packaged;
}

// Asks for a font, then a material, then a text asset at the same address. The first that loads
// wins, and when all three fail the result is null.
engine::Task<std::shared_ptr<catalog::Asset>> CatalogContent::LoadFromCatalog(std::string reference) {
  if (!catalog::CatalogSystem::Current()) co_return nullptr;
  auto font = AddressableLoader::LoadAsset<catalog::FontAsset>(reference, {});
  std::shared_ptr<catalog::Asset> asset = co_await font;
  if (asset) co_return asset;
  auto material = AddressableLoader::LoadAsset<catalog::MaterialAsset>(reference, {});
  asset = co_await material;
  if (asset) co_return asset;
  auto text = AddressableLoader::LoadAsset<catalog::TextAsset>(reference, {});
  asset = co_await text;
  co_return asset;
}

engine::Task<std::optional<std::string>> CatalogContent::LoadAsset(std::string reference) {
  auto fromCatalog = LoadFromCatalog(reference);
  std::shared_ptr<catalog::Asset> asset = co_await fromCatalog;
  if (!asset) {
    auto packaged = m_packaged.LoadAsset(std::move(reference));
    co_return co_await packaged;
  }
  std::string name = std::filesystem::path(asset->name()).stem().string();
  // The map allows duplicates, so two loads of one reference hold two entries and ReleaseAsset
  // gives back one per call. The name is taken above because the move empties `asset`.
  m_held.emplace(std::move(reference), std::move(asset));
  co_return name;
}

void CatalogContent::ReleaseAsset(const std::string& reference) {
  auto held = m_held.find(reference);
  // A reference served from the packaged resources was not put in m_held, so there is nothing to
  // give back.
  if (held == m_held.end()) return;
  AddressableLoader::ReleaseAsset(held->second.get());
  m_held.erase(held);
}

std::optional<std::string> CatalogContent::LoadCachedText(const std::string& path) {
  return content::CDNLoader::LoadText(path);
}

}  // namespace harbor::localization
