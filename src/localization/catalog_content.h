// Localisation content in a running client: text assets come from the content catalog when it
// holds them and they load (so a content update changes texts), else from the packaged resources.
#pragma once

#include "localization/content_access.h"

namespace harbor::localization {

class CatalogContent final : public ContentAccess {
 public:
  engine::Task<std::optional<std::string>> LoadTextAsset(std::string key) override;
  void ReleaseTextAsset(const std::string&) override {}
  engine::Task<std::optional<std::string>> LoadAsset(std::string reference) override;
  void ReleaseAsset(const std::string&) override {}
  std::optional<std::string> LoadCachedText(const std::string& path) override;

 private:
  PackagedContent m_packaged;
};

}  // namespace harbor::localization
