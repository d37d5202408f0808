// The content catalog system: catalogs and their updates, labels and locations, download sizes,
// bundle downloads into the bundle cache, loading and releasing assets, template instances and
// scenes, and one hook that sees every web request before it is sent. Main thread only; the work
// runs as tasks of the running engine.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/assets.h"
#include "catalog/asset_reference.h"
#include "catalog/bundle_cache.h"
#include "catalog/catalog_format.h"
#include "catalog/location.h"
#include "catalog/operation.h"
#include "engine/engine.h"
#include "engine/web_request.h"

namespace harbor::engine {
class Settings;
}

namespace harbor::catalog {

struct CatalogOptions {
  std::string packagedFolder;  // the release the application ships; read by path
  std::string writableFolder;  // holds the bundle cache and the catalog cache
  int maxConcurrentDownloads = 6;
  int bundleRetryCount = 2;  // further attempts after a failed bundle download
  int stallTimeoutSeconds = 30;
  double connectTimeoutSeconds = 15;

  // "content.packagedFolder" (relative to the settings file), "content.maxConcurrentDownloads",
  // "content.bundleRetryCount", "content.stallTimeoutSeconds"; the writable folder of the run.
  static CatalogOptions FromSettings(const engine::Settings& settings, const engine::ApplicationInfo& app);
};

// The "catalog_<version>" stem of the packaged release in `folder` with the greatest version, or
// empty when the folder holds no packaged catalog.
std::string FindPackagedStem(const std::string& folder);

enum class MergeMode { UseFirst, Union, Intersection };

// Which asset types a lookup accepts; null accepts every type. Asset classes offer `Accepts`.
using TypeFilter = bool (*)(AssetType);

// A scene loaded through the catalog system.
class SceneInstance {
 public:
  SceneInstance() = default;
  // The scene while it is loaded, else null.
  engine::Scene* scene() const;
  bool IsValid() const { return scene() != nullptr; }
  const std::string& name() const;

 private:
  friend class CatalogSystem;
  struct Record {
    engine::Scene* scene = nullptr;
    std::string name;
    bool unloaded = false;
    const Asset* source = nullptr;  // the scene asset, held until the scene is unloaded
  };
  std::shared_ptr<Record> m_record;
};

using WebRequestHook = std::function<void(engine::WebRequest&)>;

class CatalogSystem {
 public:
  static constexpr const char* kBundleCacheFolder = "BundleCache";
  static constexpr const char* kCatalogCacheFolder = "CatalogCache";

  explicit CatalogSystem(CatalogOptions options);
  ~CatalogSystem();
  CatalogSystem(const CatalogSystem&) = delete;
  CatalogSystem& operator=(const CatalogSystem&) = delete;

  // The system the game's parts use: null until one is installed; a new one replaces the old.
  static CatalogSystem* Current();
  static void Install(std::unique_ptr<CatalogSystem> system);

  // Reads the packaged catalog, then the cached copy of the same catalog when it is a later
  // build and matches its hash file. Done at once.
  AsyncOperationHandle<void> InitializeAsync();
  bool initialized() const;
  // The catalog in use, or null before a successful initialisation.
  const CatalogData* catalog() const;
  // SHA-256 of the catalog in use, as its hash file holds it.
  const std::string& catalogHash() const;

  // Fetches the remote hash file; the result names the catalogs whose remote copy differs.
  AsyncOperationHandle<std::vector<std::string>> CheckForCatalogUpdates();
  // Fetches the named catalogs (empty: those of the last check), checks them against the remote
  // hash, stores them in the catalog cache and uses them. The result names the updated catalogs.
  AsyncOperationHandle<std::vector<std::string>> UpdateCatalogs(std::vector<std::string> catalogs = {});

  // Bytes still to download for the keys' bundles; fails when a key has no location.
  AsyncOperationHandle<long long> GetDownloadSizeAsync(const std::vector<std::string>& keys);
  // Done at once; a key without locations gives an empty result, not a failure.
  AsyncOperationHandle<std::vector<LocationPtr>> LoadResourceLocationsAsync(const std::vector<std::string>& keys,
                                                                            MergeMode mode, TypeFilter type = nullptr);
  AsyncOperationHandle<std::vector<LocationPtr>> LoadResourceLocationsAsync(const std::string& key,
                                                                            TypeFilter type = nullptr);

  // Downloads the bundles the key needs that are not cached yet (a bundle's own key names that
  // bundle). Fails when the key has no location or a bundle cannot be fetched and verified.
  AsyncOperationHandle<void> DownloadDependenciesAsync(const std::string& key, bool autoReleaseHandle = false);
  AsyncOperationHandle<void> DownloadDependenciesAsync(const std::vector<std::string>& keys, MergeMode mode,
                                                       bool autoReleaseHandle = false);
  AsyncOperationHandle<void> DownloadDependenciesAsync(const std::vector<LocationPtr>& locations,
                                                       bool autoReleaseHandle = false);

  // Loads an asset (downloading its bundles when needed). Loads of one asset share one object;
  // each successful load holds one reference, given back by ReleaseAsset or by releasing the handle.
  template <typename T>
  AsyncOperationHandle<std::shared_ptr<T>> LoadAssetAsync(const LocationPtr& location) {
    auto [handle, operation] = MakeOperation<std::shared_ptr<T>>();
    std::shared_ptr<Operation<std::shared_ptr<T>>> target = operation;
    StartLoad(location, &T::Accepts, operation,
              [target](const std::shared_ptr<Asset>& asset) { target->result = std::dynamic_pointer_cast<T>(asset); });
    return handle;
  }
  template <typename T>
  AsyncOperationHandle<std::shared_ptr<T>> LoadAssetAsync(const std::string& key) {
    return LoadAssetAsync<T>(FirstLocation(key, &T::Accepts));
  }
  void ReleaseAsset(const Asset* asset);

  // Instantiates a template under `parent` (null: the active scene) at a world position and
  // rotation; with `trackHandle` the instance is released through ReleaseInstance.
  AsyncOperationHandle<engine::Ref<engine::SceneObject>> InstantiateAsync(const LocationPtr& location,
                                                                          engine::Vec3 position,
                                                                          engine::Quaternion rotation,
                                                                          engine::Transform* parent,
                                                                          bool trackHandle = true);
  // Destroys a tracked instance and releases its template. False when it is not one.
  bool ReleaseInstance(engine::SceneObject* object);

  // Loads the scene asset named by the key (address or reference identifier).
  AsyncOperationHandle<SceneInstance> LoadSceneAsync(const std::string& key, engine::LoadSceneMode mode,
                                                     bool activateOnLoad = true);
  AsyncOperationHandle<SceneInstance> UnloadSceneAsync(const SceneInstance& scene);

  // Deletes every cached version of the keys' bundles. Fails for a key without locations.
  AsyncOperationHandle<bool> ClearDependencyCacheAsync(const std::vector<std::string>& keys);

  // Called with every web request before it is sent; it may replace the URL and set headers.
  void SetWebRequestOverride(WebRequestHook hook);

  const BundleCache& bundleCache() const;
  std::string catalogCacheFolder() const;
  const CatalogOptions& options() const;

  struct Impl;

 private:
  LocationPtr FirstLocation(const std::string& key, TypeFilter type) const;
  void StartLoad(const LocationPtr& location, TypeFilter accepts, std::shared_ptr<OperationBase> operation,
                 std::function<void(const std::shared_ptr<Asset>&)> deliver);

  std::shared_ptr<Impl> m_impl;
};

}  // namespace harbor::catalog
