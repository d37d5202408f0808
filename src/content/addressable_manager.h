// The content manager: the gray-release folder check, the rewriting of content requests onto the
// content hosts, catalog updates, label downloads, the background download, and operations over
// the local content cache. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/task.h"
#include "util/singleton.h"

namespace harbor::engine {
class Settings;
class WebRequest;
}  // namespace harbor::engine

namespace harbor::content {

// The gray-release service's answer.
enum class RespRcode : std::int32_t { FirstSelected = 0, NotFirstSelected = 1, NotSelected = 2, Error = 3 };

// Content labels of the catalogs.
struct AddressableLabel {
  static inline const std::string Default = "Default";
  static inline const std::string Event = "Event";
  static inline const std::string Lua = "Lua";
  static inline const std::string LuaRaw = "LuaRaw";
  static inline const std::string Fairy = "Fairy";
  static inline const std::string Ocean = "Ocean";
};

struct CachedAssetBundleInfo {
  std::string bundleName;
  std::string hash;
  std::int32_t size = 0;  // the file length cut to 32 bits
};

class AddressableManager : public util::SingletonInSceneDontDestroy<AddressableManager> {
  HARBOR_COMPONENT(AddressableManager)
 public:
  using ResultCallback = std::function<void(bool)>;
  using SizeCallback = std::function<void(double)>;
  using ProgressCallback = std::function<void(float percent, double totalBytes)>;

  // Content host base URLs ("<origin>/hotfix"), in rotation order; the test build's one host.
  static inline std::array<std::string, 3> onlineHotfixUrls;
  static inline std::array<std::string, 1> offlineHotfixUrls;
  // The placeholder with which the content build writes remote load paths.
  static inline std::string remoteLoadPathPrefix = "https://content.placeholder";
  static inline const std::string remoteLoadFolder = "remoteLoadFolder";
  static inline const std::string remoteLoadFolderPrefix = "/" + remoteLoadFolder;
  // "http://<gray-release host>/api/checkupdate".
  static inline std::string grayReleaseUrl;
  // Whether the Lua side runs the game, which names the download events; set by the client.
  static inline std::function<bool()> gameRunning;
  static inline std::int32_t checkHashRetryTimes = 0;
  static inline std::int32_t updateCatalogRetryTimes = 0;
  // Requests issued per placeholder URL in the current operation.
  static inline std::map<std::string, std::int32_t> cacheDownloadTimes;

  int maxMuteDownloadCnt = 5;

  // Reads the hosts and the placeholder prefix: "content.hotfixHosts" (three origins),
  // "content.testHotfixHost", "content.remoteLoadPathPrefix", "content.grayReleaseHost".
  static void ApplySettings(const engine::Settings& settings);

  // Installs the request rewriting hook; loads maxMuteDownloadCnt.
  void Init();
  // Asks the gray-release service for this user's content folder and stores it.
  engine::Task<void> CheckRemoteHotfixFolder();
  // Brings the catalogs up to date with at most three failed checks and three failed updates.
  static engine::Task<void> UpdateCatalog(ResultCallback resultCallback);
  static engine::Task<void> GetDownloadSize(std::vector<std::string> labelList, SizeCallback sizeCallback);
  void GetDownloadSizeAsync(std::vector<std::string> labelList, SizeCallback callback);
  static engine::Task<void> TryDownload(std::vector<std::string> labelList, ResultCallback resultCallback,
                                        ProgressCallback downloadCallback);
  void TryDownloadAsync(std::vector<std::string> labelList, ResultCallback resultCallback,
                        ProgressCallback downloadCallback);
  // Bytes in KB, or in MB above 1024 KB, to one decimal place (halves to even).
  static double GetFormatedDownloadSize(double sizeInBytes, std::string& unit);
  // Each label followed by ", ".
  static std::string GetTypeListString(const std::vector<std::string>& labelList);
  // The content host base URL for that attempt.
  static std::string GetHotfixUrl(std::int32_t retryTimes);
  // The hook: sends placeholder URLs to the content host of the attempt and into the folder.
  static void RewriteRequest(engine::WebRequest& request);

  // Downloads what `key` needs in the background, in frames without asset loads in flight. A new
  // call stops the running one, which then calls nothing back.
  void MuteDownload(std::string key, ResultCallback resultCallback);
  bool muteDownloadRunning() const;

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

 private:
  engine::Task<void> MuteDownloadTask(std::string key, ResultCallback resultCallback);

  std::uint64_t m_muteTask = 0;
};

}  // namespace harbor::content
