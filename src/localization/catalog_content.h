// Localisation content in a running client: text assets, fonts and materials come from the
// content catalog through the asset loader when it holds them and they load (so a content update
// changes them), else from the packaged resources; cached copies through CDNLoader.
#pragma once

#include <map>
#include <memory>

#include "localization/content_access.h"

namespace harbor::catalog {
class Asset;
}

namespace harbor::localization {

// A text asset is read and released at once (the text is kept as a copy); a font or material (a
// font, material or text asset at that address) is held until released. A loaded asset is known
// by its name without folder and extension.
class CatalogContent final : public ContentAccess {
 public:
  engine::Task<std::optional<std::string>> LoadTextAsset(std::string key) override;
  void ReleaseTextAsset(const std::string&) override {}
  engine::Task<std::optional<std::string>> LoadAsset(std::string reference) override;
  void ReleaseAsset(const std::string& reference) override;
  std::optional<std::string> LoadCachedText(const std::string& path) override;

 private:
  // The asset at that address from the catalog, of the first of the accepted types; null when
  // there is no catalog system or it holds none.
  static engine::Task<std::shared_ptr<catalog::Asset>> LoadFromCatalog(std::string reference);

  PackagedContent m_packaged;
  std::multimap<std::string, std::shared_ptr<catalog::Asset>> m_held;  // reference -> loaded asset
};

}  // namespace harbor::localization
