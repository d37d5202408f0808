// The one facade for loading content by file key or asset reference: assets, templates, texts,
// sprites and scenes. Makes sure the needed bundles are downloaded, counts what is in flight and
// counts loaded assets so callers can release them. Static; main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/asset_reference.h"
#include "catalog/catalog_system.h"
#include "content/download_manager.h"
#include "engine/log.h"
#include "engine/task.h"

namespace harbor::content {

using catalog::AssetReference;
using catalog::SceneInstance;

class AddressableLoader {
 public:
  static int assetLoadingCount() { return m_assetLoadingCounter; }
  static bool isLoadingScene() { return m_loadingSceneOp > 0; }
  static bool isUnloadingScene() { return m_unloadingSceneOp > 0; }
  static bool logEnabled() { return m_logEnabled; }

  // Where the loader's breadcrumbs go (the crash reporter's log), and what Clear also clears (the
  // text textures); set by the client, none by default.
  static inline std::function<void(const std::string&)> breadcrumbs;
  static inline std::function<void()> cleared;

  // The key unchanged when it is empty or begins with "Assets/", else "Assets/" + key.
  static std::string ValidateFileKey(const std::string& fileKey);

  // The first location of type T for the file key, else the reference's identifier; or null.
  template <typename T>
  static engine::Task<LocationPtr> GetLocation(std::string fileKey, AssetReference asset);
  // The asset, or null; each result is counted until ReleaseAsset.
  template <typename T>
  static engine::Task<std::shared_ptr<T>> LoadAsset(std::string fileKey, AssetReference asset);
  template <typename T>
  static void LoadAsset(std::string fileKey, AssetReference asset, std::function<void(std::shared_ptr<T>)> callback);

  // Instantiates a template under `parent` (may be null) at the parent's transformation of
  // `position`, then sets the local position to `position`. Null when nothing was loaded.
  static engine::Task<engine::Ref<engine::SceneObject>> LoadPrefab(std::string fileKey, AssetReference asset,
                                                                   engine::Transform* parent, engine::Vec3 position,
                                                                   engine::Quaternion rotation);
  static void LoadPrefab(std::string fileKey, AssetReference asset, engine::Transform* parent, engine::Vec3 position,
                         engine::Quaternion rotation, std::function<void(engine::SceneObject*)> callback);

  // Loads and activates the scene; the callback gets an empty instance after a failure.
  static void LoadScene(AssetReference asset, engine::LoadSceneMode mode, std::function<void(SceneInstance)> callback);
  // Unloads the first loaded scene of that name; the callback always gets the name.
  static void UnloadScene(std::string sceneName, std::function<void(const std::string&)> callback);

  // The text of a text asset; data files ("Data/....bytes" keys) that fail the plain-text test are
  // deciphered first. The callback gets none when nothing was found.
  static void LoadText(std::string fileKey, AssetReference asset, std::function<void(std::optional<std::string>)> callback);
  static void LoadSprite(std::string fileKey, AssetReference asset,
                         std::function<void(std::shared_ptr<catalog::SpriteAsset>)> callback);
  static void LoadAudioClip(std::string fileKey, AssetReference asset,
                            std::function<void(std::shared_ptr<catalog::AudioClipAsset>)> callback);
  static void LoadGameObject(std::string fileKey, AssetReference asset,
                             std::function<void(std::shared_ptr<catalog::TemplateAsset>)> callback);
  // A sprite of the image in a data URI ("header,payload"). Throws std::invalid_argument when
  // there is no comma or the payload is not a Base64 PNG image. Not counted.
  static std::shared_ptr<engine::Sprite> LoadSpriteByBase64(const std::string& strBase64);

  // Lowers the asset's count and releases it once; an uncounted asset is left alone.
  static void ReleaseAsset(const catalog::Asset* asset);
  // Releases an instantiated template, or destroys a plain object.
  static void Destroy(engine::SceneObject* go);
  static void MoveToActiveScene(engine::SceneObject* go);
  // Releases every counted asset as many times as it is counted, and clears the text textures.
  static void Clear();
  static void EnableLogging();
  static void DisableLogging();

  // How many unreleased loads returned the asset; 0 when it is not counted.
  static int LoadedCount(const catalog::Asset* asset);
  static const std::vector<SceneInstance>& loadedScenes() { return m_loadedScenes; }

  // Runs a caller's callback; an exception it throws is logged as "LuaException: " + message.
  template <typename F>
  static void Guard(F&& call) {
    try {
      call();
    } catch (const std::exception& e) {
      engine::Log::Error(std::string("LuaException: ") + e.what());
    }
  }

 private:
  // Raises a counter now and lowers it exactly once, also when the task ends early.
  class Counted {
   public:
    explicit Counted(int& counter) : m_counter(&counter) { ++*m_counter; }
    ~Counted() { --*m_counter; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

   private:
    int* m_counter;
  };

  static void Trace(const std::string& message);
  static void Report(const std::string& message);
  static void LoadCheck(const std::string& fileKey);
  static void Count(const catalog::Asset* asset);
  static engine::Task<LocationPtr> FindLocation(std::vector<std::string> keys, catalog::TypeFilter type);
  static engine::Task<DownloadCollection> DownloadFor(LocationPtr location, bool dependenciesOnly);
  static void OnMessageReceived(const std::string& condition, const std::string& stackTrace, engine::LogType type);

  template <typename T>
  static engine::Task<void> ThenCall(engine::Task<T> task, std::function<void(T)> callback) {
    T result = co_await task;
    Guard([&] { callback(std::move(result)); });
  }

  static inline int m_assetLoadingCounter = 0;
  static inline int m_loadingSceneOp = 0;
  static inline int m_unloadingSceneOp = 0;
  static inline bool m_logEnabled = false;
  static inline std::uint64_t m_logToken = 0;
  static inline std::vector<SceneInstance> m_loadedScenes;
  static inline std::map<const catalog::Asset*, int> m_loadedAssets;
};

template <typename T>
engine::Task<LocationPtr> AddressableLoader::GetLocation(std::string fileKey, AssetReference asset) {
  std::vector<std::string> keys;
  if (!fileKey.empty()) keys.push_back(fileKey);
  if (asset.RuntimeKeyIsValid()) keys.push_back(asset.RuntimeKey());
  auto find = FindLocation(std::move(keys), &T::Accepts);
  co_return co_await find;
}

template <typename T>
engine::Task<std::shared_ptr<T>> AddressableLoader::LoadAsset(std::string fileKey, AssetReference asset) {
  LoadCheck(fileKey);
  if (m_logEnabled) Trace("Loading asset " + fileKey);
  Counted counted(m_assetLoadingCounter);
  auto lookup = GetLocation<T>(ValidateFileKey(fileKey), asset);
  LocationPtr location = co_await lookup;
  catalog::CatalogSystem* system = catalog::CatalogSystem::Current();
  if (!location || !system) co_return nullptr;
  auto download = DownloadFor(location, false);
  DownloadCollection collection = co_await download;
  std::shared_ptr<T> result;
  if (collection.status() == AsyncOperationStatus::Succeeded) {
    auto load = system->LoadAssetAsync<T>(location);
    while (!load.isDone()) co_await engine::NextFrame{};
    if (load.succeeded()) result = load.result();
  }
  collection.Release();
  if (result) Count(result.get());
  co_return result;
}

template <typename T>
void AddressableLoader::LoadAsset(std::string fileKey, AssetReference asset, std::function<void(std::shared_ptr<T>)> callback) {
  engine::Engine::Get().StartTask(ThenCall<std::shared_ptr<T>>(LoadAsset<T>(std::move(fileKey), std::move(asset)),
                                                               std::move(callback)),
                                  nullptr, "LoadAsset");
}

}  // namespace harbor::content
