// Images from web addresses (player avatars): each address is downloaded once at a time, kept in
// memory for the run, optionally saved as a PNG in the local CDN cache and read from there later;
// a packaged placeholder can show while the download runs. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/task.h"
#include "engine/texture.h"
#include "util/singleton.h"

namespace harbor::views {

// The web request for textures that LoadUrlImage uses: the engine's web request unless another
// source is installed.
class UrlTextureSource {
 public:
  struct Response {
    std::shared_ptr<engine::Texture2D> texture;  // null on failure
    std::string error;                           // network or HTTP error text on failure
    std::int64_t responseCode = 0;
  };
  virtual ~UrlTextureSource() = default;
  virtual engine::Task<Response> Get(std::string url) = 0;

  // Not owned; null restores the engine's web request.
  static void Install(UrlTextureSource* source);
  static UrlTextureSource& Current();
};

// GET over the engine's web request; a 2xx body that is not a PNG image fails as a data error.
class WebTextureSource : public UrlTextureSource {
 public:
  engine::Task<Response> Get(std::string url) override;
};

class LoadUrlImage : public util::SingletonMonoDontDestroy<LoadUrlImage> {
  HARBOR_COMPONENT(LoadUrlImage)
 public:
  using Callback = std::function<void(bool success, std::shared_ptr<engine::Sprite> sprite, std::int64_t code)>;
  using PlaceholderCallback = std::function<void(std::shared_ptr<engine::Sprite>)>;

  // Delivers the image of `url` as a sprite through `callback`.
  void LoadSprite(const std::string& url, Callback callback, bool bSave2Local = false,
                  const std::string& defFileKey = {}, PlaceholderCallback defCallback = nullptr);
  // cache folder + "URLImage/" + MD5 of the address + ".png".
  static std::string LocalImagePath(const std::string& url);

  std::size_t cachedCount() const { return _sprites.size(); }
  bool isDownloading(const std::string& url) const { return _downloading.contains(url); }

  void OnDestroy() override;

 private:
  struct DownInfo {
    bool bSave2Local = false;
    std::string saveDir;  // always none
    Callback cb;
  };
  void BeginDownload(const std::string& url, Callback callback, bool bSave2Local, const std::string& defFileKey,
                     PlaceholderCallback defCallback);
  engine::Task<void> Download(std::string url, DownInfo info);
  engine::Task<void> ShowPlaceholder(std::string defFileKey, PlaceholderCallback defCallback);
  static void SaveInBackground(const engine::Texture2D& texture, std::string path);

  std::map<std::string, std::shared_ptr<engine::Texture2D>> _textures;
  std::map<std::string, std::shared_ptr<engine::Sprite>> _sprites;
  std::map<std::string, std::vector<DownInfo>> _downloading;
};

}  // namespace harbor::views
