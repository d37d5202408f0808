// The content manager's operations over the local content cache: cached bundles and their sizes,
// a label's bundle size, clearing the bundle cache or a label's bundles, finding and deleting
// cached catalogs, and comparing version strings. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/task.h"
#include "util/singleton.h"

namespace harbor::content {

struct CachedAssetBundleInfo {
  std::string bundleName;
  std::string hash;
  std::int32_t size = 0;  // the file length cut to 32 bits
};

class AddressableManager : public util::SingletonInSceneDontDestroy<AddressableManager> {
  HARBOR_COMPONENT(AddressableManager)
 public:
  int maxMuteDownloadCnt = 5;

  // True while the asset loader counts at least one asset load in flight.
  static bool needWait();

  // Appends every "<bundle>/<hash>/__data" file below the bundle cache.
  static void GetCachedAssetBundles(std::vector<CachedAssetBundleInfo>& result);
  // "<bytes occupied>," then "<bundle>_<hash>:<size>," per cached bundle.
  static std::string GetCachedAssetBundleInfo();
  static std::int32_t GetCachedAssetBundlesSize();
  // The greatest "catalog_<a>.<b>.<c>.hash" version in the catalog cache, or none.
  static std::optional<std::string> GetLatestVersionInCache();
  // Deletes the cached catalog files of that version; every file when it is empty or none.
  static void DeleteCatalogCache(const std::optional<std::string>& version);
  // -1, 0 or 1: segment by segment, longer segments are greater, more segments are greater.
  static int CompareVersion(const std::string& a, const std::string& b);
  // Deletes every folder of the bundle cache; errors are logged, never thrown.
  static void ClearCache();
  // Sum of the sizes of the label's bundles whose key contains the label in lower case.
  static void GetBundleSizeAsync(const std::string& label, std::function<void(std::int32_t)> callback);
  // Removes the labels' bundles from the cache; calls back with the outcome.
  static engine::Task<void> ClearLabelResources(std::vector<std::string> labelList, std::function<void(bool)> resultCallback);
  static void ClearLabelResourcesAsync(std::vector<std::string> labelList, std::function<void(bool)> resultCallback);
};

// Fills the boot flow's cache-cleanup seams with these operations.
void RegisterCacheBootServices();

}  // namespace harbor::content
