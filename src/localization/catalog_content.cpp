#include "localization/catalog_content.h"

#include "catalog/catalog_system.h"

namespace harbor::localization {

engine::Task<std::optional<std::string>> CatalogContent::LoadTextAsset(std::string key) {
  if (catalog::CatalogSystem* system = catalog::CatalogSystem::Current()) {
    auto found = system->LoadResourceLocationsAsync(key, &catalog::TextAsset::Accepts);
    co_await found;
    const bool known = !found.result().empty();
    found.Release();
    if (known) {
      auto load = system->LoadAssetAsync<catalog::TextAsset>(key);
      co_await load;
      std::optional<std::string> text;
      if (load.succeeded() && load.result()) text = load.result()->text();
      load.Release();
      if (text) co_return text;
    }
  }
  auto packaged = m_packaged.LoadTextAsset(std::move(key));
  co_return co_await packaged;
}

engine::Task<std::optional<std::string>> CatalogContent::LoadAsset(std::string reference) {
  auto packaged = m_packaged.LoadAsset(std::move(reference));
  co_return co_await packaged;
}

std::optional<std::string> CatalogContent::LoadCachedText(const std::string& path) { return m_packaged.LoadCachedText(path); }

}  // namespace harbor::localization
