// The hot-update side of the content manager: request rewriting onto the content hosts, catalog
// updates with bounded retries, download sizes, label downloads and the background download.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "boot/config/project_config.h"
#include "catalog/catalog_system.h"
#include "content/addressable_loader.h"
#include "content/addressable_manager.h"
#include "content/download_manager.h"
#include "engine/log.h"
#include "engine/settings.h"
#include "engine/web_request.h"
#include "monitor/reporting/reporter.h"
#include "util/string_helper.h"

namespace harbor::content {
namespace {

// Limits failed hash checks and failed catalog updates separately. The log lines in UpdateCatalog
// spell out "/3", so a change here needs the same change there.
constexpr std::int32_t kCatalogAttempts = 3;

catalog::CatalogSystem* System() { return catalog::CatalogSystem::Current(); }

std::string Reachability() {
  return std::to_string(static_cast<int>(engine::Engine::Get().app().reachability));
}

// Reports go to the error monitor, and only while there is one.
void Report(const std::string& action, const std::string& scene, const std::string& message) {
  monitor::SendBIInfo("net", action, scene, message);
}

// A byte count as the logs show it: whole numbers without a fraction.
std::string BytesText(double bytes) {
  char text[40];
  // 1536 prints as "1536" and 1536.5 as "1536.5". From 1e15 up, or with a fraction, %g keeps six
  // significant digits, so 1234567.5 becomes "1.23457e+06".
  if (std::floor(bytes) == bytes && std::fabs(bytes) < 1e15) std::snprintf(text, sizeof text, "%.0f", bytes);
  else std::snprintf(text, sizeof text, "%g", bytes);
  return text;
}

// "addr_ok" / "addr_f" once the Lua side runs the game, "addr_h_ok" / "addr_h_f" during boot.
std::string DownloadAction(bool succeeded) {
  // An unset gameRunning counts as still booting.
  const bool luaRunning = AddressableManager::gameRunning && AddressableManager::gameRunning();
  if (succeeded) return luaRunning ? "addr_ok" : "addr_h_ok";
  return luaRunning ? "addr_f" : "addr_h_f";
}

}  // namespace

void AddressableManager::ApplySettings(const engine::Settings& settings) {
  const std::vector<std::string> hosts = settings.GetStrings("content.hotfixHosts");
  // Hosts repeat until the slots are full: with hosts A and B the slots read A, B, A and so on, so
  // rising attempt numbers alternate between them. With no hosts configured each slot becomes an
  // empty string.
  for (std::size_t i = 0; i < onlineHotfixUrls.size(); ++i)
    onlineHotfixUrls[i] = hosts.empty() ? std::string() : hosts[i % hosts.size()] + "/hotfix";
  offlineHotfixUrls[0] = settings.GetString("content.testHotfixHost") + "/saffron_hotfix/local";
  remoteLoadPathPrefix = settings.GetString("content.remoteLoadPathPrefix", remoteLoadPathPrefix);
  grayReleaseUrl = "http://" + settings.GetString("content.grayReleaseHost") + "/api/checkupdate";
}

void AddressableManager::Init() {
  // The hook is installed only if a catalog system exists at this moment, so that system has to be
  // set up before Init runs.
  if (catalog::CatalogSystem* system = System()) system->SetWebRequestOverride(&AddressableManager::RewriteRequest);
  maxMuteDownloadCnt = engine::Engine::Get().prefs().GetInt("MaxMuteDownloadCount", 5);
}

// The attempt number picks the slot and wraps round: with three slots, attempts 0, 1, 2, 3 use
// slots 0, 1, 2, 0. The number must not be negative, since it is cast to an unsigned type before
// the modulo.
std::string AddressableManager::GetHotfixUrl(std::int32_t retryTimes) {
  if (boot::ProjectConfig::IS_TEST_MODE) return offlineHotfixUrls[static_cast<std::size_t>(retryTimes) % offlineHotfixUrls.size()];
  return onlineHotfixUrls[static_cast<std::size_t>(retryTimes) % onlineHotfixUrls.size()];
}

// Redirects a request under the remote load prefix to the host slot for its current attempt; other
// urls pass through untouched. The attempt number comes from UpdateCatalog's counters for catalogs
// and hashes, and from cacheDownloadTimes for the rest.
void AddressableManager::RewriteRequest(engine::WebRequest& request) {
  const std::string url = request.url();
  if (!url.starts_with(remoteLoadPathPrefix)) return;
  const bool isCatalog = url.ends_with(".json");
  if (isCatalog) request.SetRequestHeader("Accept-Encoding", "gzip");
  std::int32_t attempt = 0;
  if (isCatalog) attempt = updateCatalogRetryTimes;
  else if (url.ends_with(".hash")) attempt = checkHashRetryTimes;
  else if (auto it = cacheDownloadTimes.find(url); it != cacheDownloadTimes.end()) attempt = it->second;
  std::string rest = url.substr(remoteLoadPathPrefix.size());
  // Only the leading folder part is swapped. With the release folder "r7", the folder prefix
  // followed by "/a.bundle" becomes "/r7/a.bundle", which is then appended to the host url.
  if (rest.starts_with(remoteLoadFolderPrefix))
    rest = "/" + boot::ProjectConfig::REMOTE_HOTFIX_FOLDER() + rest.substr(remoteLoadFolderPrefix.size());
  request.SetUrl(GetHotfixUrl(attempt) + rest);
  engine::Log::Info("[UrlPolling]retry times[" + std::to_string(attempt) + "], remote url -> " + request.url());
  // Keyed by the url as it was before rewriting. The rewritten one changes with the host, so a
  // retry would not find its own count under it.
  cacheDownloadTimes[url] = attempt + 1;
}

engine::Task<void> AddressableManager::UpdateCatalog(ResultCallback resultCallback) {
  cacheDownloadTimes.clear();
  // These counts are members because RewriteRequest reads them to choose the host: after one
  // failed check, the next hash request goes to slot 1.
  checkHashRetryTimes = 0;
  updateCatalogRetryTimes = 0;
  bool checkOk = false;
  bool updateOk = false;
  // Each pass that fails raises one counter, and a failed update goes back through the check. The
  // loop therefore ends after at most five passes, for example two failed checks, two failed
  // updates and one more failure of either kind.
  while (checkHashRetryTimes < kCatalogAttempts && updateCatalogRetryTimes < kCatalogAttempts) {
    catalog::CatalogSystem* system = System();
    if (!system) break;
    engine::Log::Info("AddressableManager Check Catalog (" + std::to_string(checkHashRetryTimes + 1) + "/3)");
    auto check = system->CheckForCatalogUpdates();
    co_await check;
    if (!check.succeeded()) {
      engine::Log::Info("AddressableManager check catalog failed, retrying...");
      ++checkHashRetryTimes;
      check.Release();
      continue;
    }
    // Stays true once a check has passed, so if an update fails and the later checks fail too, the
    // report is still "up_cat_f" and not "ck_cat_f".
    checkOk = true;
    if (check.result().empty()) {
      engine::Log::Info("AddressableManager catalog is already up to date, no need to update");
      check.Release();
      updateOk = true;
      break;
    }
    engine::Log::Info("AddressableManager Update Catalog (" + std::to_string(updateCatalogRetryTimes + 1) + "/3)");
    const auto started = std::chrono::steady_clock::now();
    // result() returns a reference into the check's operation, so the check handle is kept until
    // the update has finished and is released only after it.
    auto update = system->UpdateCatalogs(check.result());
    co_await update;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    engine::Log::Info("AddressableManager update catalog use time: " + std::to_string(elapsed.count()));
    const bool updated = update.succeeded();
    update.Release();
    check.Release();
    if (updated) {
      engine::Log::Info("AddressableManager update catalog successful");
      updateOk = true;
      break;
    }
    engine::Log::Info("AddressableManager update catalog failed, retrying...");
    ++updateCatalogRetryTimes;
  }
  // With no catalog system at the start both flags are still false, so "ck_cat_f" is reported and
  // the callback receives false.
  if (!(checkOk && updateOk)) Report(checkOk ? "up_cat_f" : "ck_cat_f", "", "net" + Reachability());
  AddressableLoader::Guard([&] { resultCallback(checkOk && updateOk); });
}

// Passes the total for the labels to the callback. The figure is 0 when there is no catalog system
// or the query fails, the same as when nothing is left to download.
engine::Task<void> AddressableManager::GetDownloadSize(std::vector<std::string> labelList, SizeCallback sizeCallback) {
  double total = 0;
  if (catalog::CatalogSystem* system = System()) {
    auto size = system->GetDownloadSizeAsync(labelList);
    co_await size;
    if (size.succeeded()) total += static_cast<double>(size.result());
    else if (boot::ProjectConfig::IS_TEST_MODE)
      engine::Log::Error("[Addressable]Get Download size error : 下面某个标签可能在catalog中不存在，请与程序确认, " +
                         GetTypeListString(labelList));
    size.Release();
  }
  engine::Log::Warning("AddressableManager download type:" + GetTypeListString(labelList) + "size:" + BytesText(total));
  AddressableLoader::Guard([&] { sizeCallback(total); });
}

void AddressableManager::GetDownloadSizeAsync(std::vector<std::string> labelList, SizeCallback callback) {
  engine::Engine::Get().StartTask(GetDownloadSize(std::move(labelList), std::move(callback)), this, "GetDownloadSize");
}

engine::Task<void> AddressableManager::TryDownload(std::vector<std::string> labelList, ResultCallback resultCallback,
                                                   ProgressCallback downloadCallback) {
  cacheDownloadTimes.clear();
  const std::string typeList = GetTypeListString(labelList);
  engine::Log::Info("AddressableManager TryDownload:" + typeList);
  auto total = std::make_shared<double>(0);
  // GetDownloadSize calls this as its last step, so the total is filled in by the time the await
  // below returns.
  auto measure = GetDownloadSize(labelList, [total](double bytes) { *total = bytes; });
  co_await measure;
  catalog::CatalogSystem* system = System();
  // Nothing to fetch counts as success: the callback gets true, with no progress call and no
  // report.
  if (*total <= 0 || !system) {
    engine::Log::Info("AddressableManager nothing to download");
    AddressableLoader::Guard([&] { resultCallback(true); });
    cacheDownloadTimes.clear();
    co_return;
  }
  auto locations = system->LoadResourceLocationsAsync(labelList, catalog::MergeMode::Union);
  co_await locations;
  DownloadCollection collection;
  if (DownloadManager::Instance) collection = DownloadManager::Instance->Download(locations.result());
  locations.Release();
  // Polls once a frame. Failed is tested as well as isDone, so a failure ends the wait even if the
  // collection does not yet count as done.
  while (!collection.isDone() && collection.status() != AsyncOperationStatus::Failed) {
    const DownloadStatus status = collection.downloadStatus();
    // The total can still be 0, in which case progress shows 0 instead of dividing by zero. The
    // callback's second argument is the size measured beforehand, not this total.
    const float percent = status.totalBytes > 0 ? static_cast<float>(status.downloadedBytes) / status.totalBytes : 0.0f;
    AddressableLoader::Guard([&] { downloadCallback(percent, *total); });
    co_await engine::NextFrame{};
  }
  const bool succeeded = collection.status() == AsyncOperationStatus::Succeeded;
  if (succeeded) {
    // The loop reports only while the collection is unfinished, so the full 100% is sent here,
    // ahead of the result.
    AddressableLoader::Guard([&] { downloadCallback(1.0f, *total); });
    engine::Log::Info("AddressableManager download success");
    Report(DownloadAction(true), "", "[Addressable][Manager]Download success " + Reachability() + "; " + typeList);
  } else {
    Report(DownloadAction(false), "",
           "[Addressable][Manager]Download failed " + collection.error() + Reachability() + "; " + typeList);
  }
  AddressableLoader::Guard([&] { resultCallback(succeeded); });
  collection.Release();
  cacheDownloadTimes.clear();
}

void AddressableManager::TryDownloadAsync(std::vector<std::string> labelList, ResultCallback resultCallback,
                                          ProgressCallback downloadCallback) {
  engine::Engine::Get().StartTask(TryDownload(std::move(labelList), std::move(resultCallback), std::move(downloadCallback)),
                                  this, "TryDownload");
}

double AddressableManager::GetFormatedDownloadSize(double sizeInBytes, std::string& unit) {
  return util::GetFormatedDownloadSize(sizeInBytes, unit);
}

// Each label is followed by a separator, the last one too: "a" and "b" give "a, b, ". The result
// is meant for logs and reports.
std::string AddressableManager::GetTypeListString(const std::vector<std::string>& labelList) {
  std::string text;
  for (const auto& label : labelList) text += label + ", ";
  return text;
}

void AddressableManager::MuteDownload(std::string key, ResultCallback resultCallback) {
  engine::TaskScheduler& tasks = engine::Engine::Get().tasks();
  // One background download runs at a time, and a new call replaces it. An id of 0 means none was
  // started; IsRunning is asked as well because a stored id can belong to a task that has ended.
  if (m_muteTask && tasks.IsRunning(m_muteTask)) tasks.Stop(m_muteTask);
  m_muteTask = engine::Engine::Get().StartTask(MuteDownloadTask(std::move(key), std::move(resultCallback)), this,
                                               "MuteDownload");
}

bool AddressableManager::muteDownloadRunning() const {
  return m_muteTask && engine::Engine::Get().tasks().IsRunning(m_muteTask);
}

// Downloads the bundles behind one key in four steps: size query, location lookup, waiting for
// needWait() to clear, then the download itself. Every exit goes through finish, which passes true
// when the download succeeded or there was nothing to do, and false when the catalog system is
// absent, the lookup fails or the download fails.
engine::Task<void> AddressableManager::MuteDownloadTask(std::string key, ResultCallback resultCallback) {
  // The task forgets its id before each callback, so a MuteDownload made from the callback starts
  // anew instead of stopping the task that is calling it.
  auto finish = [this, &resultCallback](bool result) {
    m_muteTask = 0;
    AddressableLoader::Guard([&] { resultCallback(result); });
  };
  cacheDownloadTimes.clear();
  catalog::CatalogSystem* system = System();
  if (!system) {
    finish(false);
    co_return;
  }
  auto size = system->GetDownloadSizeAsync(std::vector<std::string>{key});
  co_await size;
  // An unknown size counts as 0 bytes, so a failed query ends with true below; sizeKnown only
  // steers the test-mode logs. Both values are read before Release, because an emptied handle no
  // longer reports success.
  const long long bytes = size.succeeded() ? size.result() : 0;
  const bool sizeKnown = size.succeeded();
  size.Release();
  if (boot::ProjectConfig::IS_TEST_MODE && sizeKnown)
    engine::Log::Info("[MuteDownload]Label [" + key + "] download size is " + std::to_string(bytes) + ".");
  if (bytes <= 0) {
    if (boot::ProjectConfig::IS_TEST_MODE && !sizeKnown)
      engine::Log::Error("[MuteDownload]标签[" + key + "]可能在catalog中不存在，请与程序确认");
    finish(true);
    co_return;
  }
  auto found = system->LoadResourceLocationsAsync(key);
  co_await found;
  if (!found.succeeded()) {
    found.Release();
    finish(false);
    co_return;
  }
  // Copied out because Release empties the handle, while the list is still needed after a wait
  // that may last many frames.
  const std::vector<LocationPtr> locations = found.result();
  found.Release();
  if (locations.empty()) {
    engine::Log::Info("There is nothing to download with key [" + key + "].");
    finish(true);
    co_return;
  }
  // Only the download is held back; the size and location queries have already run. The condition
  // is asked again each frame, with no time limit.
  while (needWait()) {
    if (boot::ProjectConfig::IS_TEST_MODE)
      engine::Log::Info("[MuteDownload]Wait for other assets loading, cnt " +
                        std::to_string(AddressableLoader::assetLoadingCount()));
    co_await engine::NextFrame{};
  }
  DownloadCollection collection;
  if (DownloadManager::Instance) collection = DownloadManager::Instance->DownloadDependencies(locations);
  while (!collection.isDone() && collection.status() != AsyncOperationStatus::Failed) {
    if (boot::ProjectConfig::IS_TEST_MODE)
      engine::Log::Info("[MuteDownload]Download percent:" + std::to_string(collection.downloadStatus().Percent()));
    co_await engine::NextFrame{};
  }
  const bool succeeded = collection.status() == AsyncOperationStatus::Succeeded;
  // Only failures are reported here, under a fixed action with the scene "mute", whereas
  // TryDownload reports both outcomes and picks the action by game state.
  if (!succeeded)
    Report("addr_f", "mute", "[Addressable][Manager]Download failed " + collection.error() + Reachability() + "; " + key);
  // Released before finish, so the callback runs with no collection held. The outcome and the
  // error text have been read by then.
  collection.Release();
  finish(succeeded);
}

}  // namespace harbor::content
