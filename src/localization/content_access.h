// What localisation needs of the content system: text assets (configuration assets and text
// tables) and fonts and materials by asset reference, and cached copies of CDN files.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/task.h"

namespace harbor::localization {

// Main thread only. Loads resume on the main thread.
class ContentAccess {
 public:
  virtual ~ContentAccess() = default;

  // The text of the text asset under this content key; none when it fails to load.
  virtual engine::Task<std::optional<std::string>> LoadTextAsset(std::string key) = 0;
  virtual void ReleaseTextAsset(const std::string& key) = 0;
  // A font or material by asset reference; its name, or none when it fails to load.
  virtual engine::Task<std::optional<std::string>> LoadAsset(std::string reference) = 0;
  virtual void ReleaseAsset(const std::string& reference) = 0;
  // The cached copy at this path; a ".json" file is read unchanged. None when there is none.
  virtual std::optional<std::string> LoadCachedText(const std::string& path) = 0;

  // The installed access, else the packaged one.
  static ContentAccess& Instance();
  // Null restores the packaged access.
  static void Install(std::unique_ptr<ContentAccess> access);
};

// Content from the application's packaged resources: a content key names a file below the
// resources folder ("Assets/Text/GameText/x.json"). A load completes at the next frame, as a
// content load does. An asset reference's name is its file name without folder and extension.
class PackagedContent final : public ContentAccess {
 public:
  engine::Task<std::optional<std::string>> LoadTextAsset(std::string key) override;
  void ReleaseTextAsset(const std::string&) override {}
  engine::Task<std::optional<std::string>> LoadAsset(std::string reference) override;
  void ReleaseAsset(const std::string&) override {}
  std::optional<std::string> LoadCachedText(const std::string& path) override;
};

}  // namespace harbor::localization
