/*
 * Measures, lists and clears what the catalog system keeps on disk, namely downloaded bundles and
 * catalog files, and works out or clears the bundles behind labels. The folders are asked from the
 * current catalog system on each call; without one they are empty strings, and the functions that
 * walk them do nothing. Folder walks use error codes instead of exceptions, so a bad entry can be
 * passed over. The label operations run as engine tasks and answer through a guarded callback.
 */
#include "content/addressable_manager.h"

#include <filesystem>
#include <map>
#include <regex>

#include "boot/config/project_config.h"
#include "catalog/catalog_format.h"
#include "catalog/catalog_system.h"
#include "content/addressable_loader.h"
#include "engine/log.h"
#include "util/path_helper.h"

namespace harbor::content {
namespace fs = std::filesystem;
namespace {

catalog::CatalogSystem* System() { return catalog::CatalogSystem::Current(); }

// An empty string means there is no catalog system; callers must test for it before they touch the
// file system.
std::string BundleCacheFolder() {
  catalog::CatalogSystem* system = System();
  return system ? system->bundleCache().root() : std::string();
}

std::string CatalogCacheFolder() {
  catalog::CatalogSystem* system = System();
  return system ? system->catalogCacheFolder() : std::string();
}

long long BytesOccupied() {
  catalog::CatalogSystem* system = System();
  return system ? system->bundleCache().BytesOccupied() : 0;
}

}  // namespace

// True while assets or prefabs are loading. Scene loads have their own counters and do not show
// here.
bool AddressableManager::needWait() { return AddressableLoader::assetLoadingCount() > 0; }

// Appends to the result without clearing it, so entries already in the list stay.
void AddressableManager::GetCachedAssetBundles(std::vector<CachedAssetBundleInfo>& result) {
  const std::string root = BundleCacheFolder();
  std::error_code ec;
  if (root.empty() || !fs::is_directory(root, ec)) return;
  // Takes the two hexadecimal folder names above a __data file: "/ab12/cd34/__data" gives bundle
  // name "ab12" and hash "cd34". Either kind of slash is accepted, and other files are skipped.
  static const std::regex pattern(R"([/\\]([0-9a-fA-F]+)[\\/]([0-9a-fA-F]+)[\\/]__data)");
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // Errors of a single file are kept apart from ec, because an error in ec ends the whole walk.
    std::error_code fileError;
    if (!it->is_regular_file(fileError)) continue;
    const std::string path = it->path().string();
    std::smatch match;
    if (!std::regex_search(path, match, pattern)) continue;
    const auto size = it->file_size(fileError);
    // When it fails, file_size returns the largest value of its type, so 0 is stored instead.
    result.push_back({match[1].str(), match[2].str(), static_cast<std::int32_t>(fileError ? 0 : size)});
  }
}

std::string AddressableManager::GetCachedAssetBundleInfo() {
  // The total comes first, then one item for each bundle, each followed by a comma:
  // "3000,ab12_cd34:3000,". The total comes from the cache itself and is not the sum of the listed
  // sizes.
  std::string out = std::to_string(BytesOccupied()) + ",";
  std::vector<CachedAssetBundleInfo> bundles;
  GetCachedAssetBundles(bundles);
  for (const auto& b : bundles) out += b.bundleName + "_" + b.hash + ":" + std::to_string(b.size) + ",";
  return out;
}

std::int32_t AddressableManager::GetCachedAssetBundlesSize() {
  const long long bytes = BytesOccupied();
  // The log shows whole megabytes, rounded down: 5000000 bytes appear as 4MB. The return value is
  // in bytes.
  engine::Log::Info("Cache " + BundleCacheFolder() + ": " + std::to_string(bytes / 1048576) + "MB");
  return static_cast<std::int32_t>(bytes);
}

std::optional<std::string> AddressableManager::GetLatestVersionInCache() {
  const std::string folder = CatalogCacheFolder();
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return std::nullopt;
  // Group 1 holds the whole version, so "catalog_1.10.0.hash" gives "1.10.0".
  static const std::regex pattern(R"(catalog_((\d+)\.(\d+)\.(\d+))\.hash)");
  std::optional<std::string> latest;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::smatch match;
    // The pattern has no end anchor and would also accept "catalog_1.2.3.hash.tmp", which the
    // suffix test rules out. The name is kept in a variable because the match refers into it.
    if (!name.ends_with(".hash") || !std::regex_search(name, match, pattern)) continue;
    if (!latest || CompareVersion(match[1].str(), *latest) > 0) latest = match[1].str();
  }
  return latest;
}

void AddressableManager::DeleteCatalogCache(const std::optional<std::string>& version) {
  const std::string folder = CatalogCacheFolder();
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fileError;
    if (!it->is_regular_file(fileError)) continue;
    // The stem drops only the last extension, so version "1.2.3" selects "catalog_1.2.3" with any
    // extension. With no version or an empty one, all regular files directly in the folder go.
    if (version && !version->empty() && it->path().stem().string() != "catalog_" + *version) continue;
    // remove also returns false for a file that is already gone, but sets no error then, so only
    // real failures are logged and the walk continues.
    if (!fs::remove(it->path(), fileError) && fileError)
      engine::Log::Error("Failed to delete '" + it->path().string() + "': " + fileError.message() + ".");
  }
}

int AddressableManager::CompareVersion(const std::string& a, const std::string& b) { return catalog::CompareVersion(a, b); }

void AddressableManager::ClearCache() {
  const std::string root = BundleCacheFolder();
  std::error_code ec;
  if (root.empty() || !fs::is_directory(root, ec)) return;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code removeError;
    // Only folders are removed, with all they contain; the root and files lying directly in it
    // stay.
    if (!it->is_directory(removeError)) continue;
    fs::remove_all(it->path(), removeError);
    // A folder that cannot be removed is logged, and the others still get their turn.
    if (removeError)
      engine::Log::Error("[Addressable][Manager]Failed to clear cache: " + removeError.message());
  }
  if (ec) engine::Log::Error("[Addressable][Manager]Failed to clear cache: " + ec.message());
}

void AddressableManager::GetBundleSizeAsync(const std::string& label, std::function<void(std::int32_t)> callback) {
  auto run = [](std::string label, std::function<void(std::int32_t)> callback) -> engine::Task<void> {
    // Keyed by bundle name so that a shared bundle counts once: two locations that depend on the
    // same 500 byte bundle add 500, not 1000.
    std::map<std::string, long long> sizes;
    if (catalog::CatalogSystem* system = System()) {
      auto handle = system->LoadResourceLocationsAsync(label);
      co_await handle;
      // Only the label is lowered, not the key it is searched in, so a dependency counts only if
      // its key contains the label in lower case.
      std::string lower = label;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (const auto& location : handle.result())
        for (const auto& dependency : location->dependencies())
          if (dependency->primaryKey().find(lower) != std::string::npos && dependency->data())
            sizes[dependency->data()->bundleName] = dependency->data()->bundleSize;
      // The sizes have been copied into the map by now, so the total no longer needs the handle.
      handle.Release();
    }
    long long total = 0;
    for (const auto& [name, size] : sizes) total += size;
    AddressableLoader::Guard([&] { callback(static_cast<std::int32_t>(total)); });
  };
  engine::Engine::Get().StartTask(run(label, std::move(callback)), nullptr, "GetBundleSize");
}

engine::Task<void> AddressableManager::ClearLabelResources(std::vector<std::string> labelList,
                                                           std::function<void(bool)> resultCallback) {
  if (!boot::ProjectConfig::IS_TEST_MODE) {
    AddressableLoader::Guard([&] { resultCallback(false); });
    co_await engine::NextFrame{};
  }
  catalog::CatalogSystem* system = System();
  bool cleared = false;
  if (system) {
    auto handle = system->ClearDependencyCacheAsync(labelList);
    co_await handle;
    // The outcome is read before the handle is released. Without a catalog system it stays false.
    cleared = handle.succeeded();
    handle.Release();
  }
  AddressableLoader::Guard([&] { resultCallback(cleared); });
  co_await engine::NextFrame{};
}

// Starts the coroutine as an engine task and returns at once; the label list is moved into it, so
// the caller need not keep it.
void AddressableManager::ClearLabelResourcesAsync(std::vector<std::string> labelList, std::function<void(bool)> resultCallback) {
  engine::Engine::Get().StartTask(ClearLabelResources(std::move(labelList), std::move(resultCallback)), nullptr,
                                  "ClearLabelResources");
}

}  // namespace harbor::content
