/*
 * Fetches pictures by web address and hands them out as sprites. LoadSprite looks in memory first,
 * then, if saving was asked for, at the PNG on disk, and last starts or joins a download. Download
 * keeps the waiting callers in _downloading, stores the decoded image in the memory maps and
 * answers the whole list at once. Only writing the saved PNG leaves the main thread.
 */
#include "views/load_url_image.h"

#include <filesystem>

#include "engine/engine.h"
#include "engine/file_io.h"
#include "engine/log.h"
#include "engine/sprite.h"
#include "engine/web_request.h"
#include "util/path_helper.h"
#include "util/string_helper.h"
#include "views/data_resource.h"
#include "views/view_content.h"

namespace harbor::views {
namespace {

using engine::Log;

UrlTextureSource* g_source = nullptr;

// Wraps all of a texture in one sprite: 64 by 32 pixels give the rect 0, 0, 64, 32. The texture
// must not be null, and its size is read before it is moved into the sprite.
std::shared_ptr<engine::Sprite> WholeTextureSprite(std::shared_ptr<engine::Texture2D> texture) {
  const engine::Rect rect{0, 0, static_cast<float>(texture->width), static_cast<float>(texture->height)};
  auto sprite = engine::Sprite::Create(std::move(texture), rect, {0.5f, 0.5f});
  sprite->name = sprite->texture->name;
  return sprite;
}

// The cached image file as a sprite, or null (logged) when it cannot be read.
std::shared_ptr<engine::Sprite> ReadLocalImage(const std::string& path) {
  auto bytes = engine::ReadWholeFile(path);
  std::string error = "the file cannot be read";
  auto texture = bytes ? engine::Texture2D::DecodePng(*bytes, path, &error) : nullptr;
  if (!texture) {
    Log::Warning("Failed to load cached image '" + path + "': " + error + ".");
    return nullptr;
  }
  return WholeTextureSprite(std::move(texture));
}

}  // namespace

void UrlTextureSource::Install(UrlTextureSource* source) { g_source = source; }

UrlTextureSource& UrlTextureSource::Current() {
  static WebTextureSource web;
  return g_source ? *g_source : web;
}

engine::Task<UrlTextureSource::Response> WebTextureSource::Get(std::string url) {
  std::shared_ptr<engine::WebRequest> request = engine::WebRequest::Get(url);
  request->Send();
  co_await *request;
  Response response;
  response.responseCode = request->responseCode();
  if (request->result() != engine::WebRequestResult::Success) {
    response.error = request->error().empty() ? std::string(engine::WebRequestResultName(request->result()))
                                              : request->error();
    co_return response;
  }
  std::string error;
  // A null texture is what Download treats as failure. The code stays the one received, so a page
  // sent with 200 that is not a PNG reports false with 200.
  response.texture = engine::Texture2D::DecodePng(request->text(), url, &error);
  if (!response.texture) response.error = "the answer is not a PNG image: " + error;
  co_return response;
}

std::string LoadUrlImage::LocalImagePath(const std::string& url) {
  return util::PathHelper::GetCdnPath() + "URLImage/" + util::StringHelper::GetMD5(url) + ".png";
}

// Hits in memory or on disk call back before this returns, with code 0, and never use the
// placeholder.
void LoadUrlImage::LoadSprite(const std::string& url, Callback callback, bool bSave2Local,
                              const std::string& defFileKey, PlaceholderCallback defCallback) {
  if (auto it = _sprites.find(url); it != _sprites.end()) {
    Log::Info("[LoadUrlImage] 有缓存" + url);
    if (callback) callback(true, it->second, 0);
    return;
  }
  const std::string path = LocalImagePath(url);
  std::error_code ec;
  if (bSave2Local && std::filesystem::is_regular_file(path, ec)) {
    std::shared_ptr<engine::Sprite> sprite = ReadLocalImage(path);
    if (sprite)
      _sprites[url] = sprite;
    else
      BeginDownload(url, callback, bSave2Local, defFileKey, defCallback);
    // A failed read reports false now and again when the download ends.
    if (callback) callback(sprite != nullptr, sprite, 0);
    return;
  }
  BeginDownload(url, std::move(callback), bSave2Local, defFileKey, std::move(defCallback));
}

void LoadUrlImage::BeginDownload(const std::string& url, Callback callback, bool bSave2Local,
                                 const std::string& defFileKey, PlaceholderCallback defCallback) {
  // Runs for callers that join a download too, so each can show a placeholder of its own.
  if (defCallback && !defFileKey.empty())
    engine::Engine::Get().StartTask(ShowPlaceholder(defFileKey, std::move(defCallback)), this, "LoadUrlImage.Placeholder");
  if (auto it = _downloading.find(url); it != _downloading.end()) {
    Log::Info("[LoadUrlImage] 已经在下载了" + url);
    // Keeps this caller's own save wish, so a PNG can be saved even if the first caller did not
    // ask for it.
    it->second.push_back({bSave2Local, {}, std::move(callback)});
    return;
  }
  Log::Info("[LoadUrlImage] 下载" + url);
  engine::Engine::Get().StartTask(Download(url, {bSave2Local, {}, std::move(callback)}), this, "LoadUrlImage.Download");
}

// Ends without calling back when the image table or the key's entry is missing.
engine::Task<void> LoadUrlImage::ShowPlaceholder(std::string defFileKey, PlaceholderCallback defCallback) {
  const ResConfigMap* images = DataResource::Table(DataResource::kImageFileConfig);
  ResConfigPtr config = images ? images->GetConfig(defFileKey) : nullptr;
  if (!config) co_return;
  auto loading = ViewAssetLoader::Instance().LoadSprite(config->fileKey, config->assetReference);
  std::shared_ptr<engine::Sprite> sprite = co_await loading;
  defCallback(sprite);
}

engine::Task<void> LoadUrlImage::Download(std::string url, DownInfo info) {
  // Must come before the first wait: the entry is what lets later callers join instead of starting
  // a second request.
  _downloading[url].push_back(std::move(info));
  auto request = UrlTextureSource::Current().Get(url);
  UrlTextureSource::Response response = co_await request;
  // The list is taken out and the entry erased before any callback runs. A callback that asks for
  // the same address again then cannot grow the list being walked, and after a failure it starts a
  // new download.
  std::vector<DownInfo> waiting = std::move(_downloading[url]);
  _downloading.erase(url);
  if (!response.texture) {
    Log::Warning("[LoadUrlImage] DownloadImage error " + response.error);
    for (const DownInfo& w : waiting)
      if (w.cb) w.cb(false, nullptr, response.responseCode);
    co_return;
  }
  _textures[url] = response.texture;
  std::shared_ptr<engine::Sprite> sprite = WholeTextureSprite(response.texture);
  _sprites[url] = sprite;
  for (const DownInfo& w : waiting)
    if (w.cb) w.cb(true, sprite, 0);
  // One save serves all: with the flags false, true, true the second caller triggers it and the
  // loop stops.
  for (const DownInfo& w : waiting)
    if (w.bSave2Local) {
      SaveInBackground(*response.texture, LocalImagePath(url));
      break;
    }
}

// Encodes on the calling thread, so the worker needs no access to the texture.
void LoadUrlImage::SaveInBackground(const engine::Texture2D& texture, std::string path) {
  auto png = texture.EncodePng();
  if (!png) {
    Log::Warning("Failed to save image '" + path + "': it could not be encoded as PNG.");
    return;
  }
  // On a worker thread: it touches only its own copies of the path and the bytes.
  engine::Engine::Get().workers().Post([path = std::move(path), bytes = std::move(*png)] {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::string error;
    if (!engine::WriteFileAtomically(path, bytes, &error))
      Log::Warning("Failed to save image '" + path + "': " + error + ".");
  });
}

// Callers keep the sprites they hold through their own shared pointers; callbacks still waiting
// are dropped uncalled.
void LoadUrlImage::OnDestroy() {
  Log::Info("[LoadUrlImage] OnDestroy() ");
  _textures.clear();
  _sprites.clear();
  _downloading.clear();
  SingletonMono<LoadUrlImage>::OnDestroy();
}

}  // namespace harbor::views
