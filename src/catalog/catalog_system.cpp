/*
 * Resolves keys to locations, fetches the bundles behind them and hands out decoded assets,
 * instances and scenes as asynchronous operations. InitializeAsync must come first, since it fills
 * the key table that the other calls search. A load then runs in stages: DownloadDependenciesAsync
 * brings missing bundles into the cache, LoadNow opens the bundle and decodes the entry, and a
 * reference count keeps the result until it is released. Coroutines that use Impl hold it by
 * shared pointer, so it can outlive the CatalogSystem. Nothing in Impl is locked, so the code
 * counts on one thread.
 */
#include "catalog/catalog_system.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "catalog/bundle_archive.h"
#include "catalog/bundle_digest.h"
#include "catalog/hash.h"
#include "engine/file_io.h"
#include "engine/log.h"
#include "engine/settings.h"

namespace harbor::catalog {
namespace fs = std::filesystem;
using engine::Log;

namespace {

// The installed system, owned here; Current returns null until Install is called, and installing
// another destroys the former.
std::unique_ptr<CatalogSystem> g_current;

// Hash files may end in a line break, which would otherwise make an equal hash compare as
// different.
std::string Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

WebRequestInfo InfoOf(const engine::WebRequest& request) {
  return {request.url(), request.result(), request.responseCode(), request.error()};
}

// A catalog read from disk together with its hash file; none (with `problem`) unless both agree.
std::optional<CatalogData> ReadCatalogPair(const std::string& stemPath, std::string* hash, std::string* problem) {
  auto json = engine::ReadWholeFile(stemPath + ".json");
  if (!json) {
    *problem = "cannot read '" + stemPath + ".json'";
    return std::nullopt;
  }
  *hash = Sha256Hex(*json);
  if (auto stored = engine::ReadWholeFile(stemPath + ".hash"); stored && Trimmed(*stored) != *hash) {
    *problem = "'" + stemPath + ".json' does not match its hash file";
    return std::nullopt;
  }
  std::string error;
  auto catalog = ParseCatalog(*json, &error);
  if (!catalog) *problem = "'" + stemPath + ".json' is not a valid catalog: " + error;
  return catalog;
}

}  // namespace

// Picks the catalog with the highest version by CompareVersion and returns its file name without
// the extension; an unreadable or empty folder gives an empty string. With catalog_1.9.json and
// catalog_1.10.json present the result is catalog_1.10.
std::string FindPackagedStem(const std::string& folder) {
  std::string best;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with("catalog_") || !name.ends_with(".json")) continue;
    // 8 is the length of "catalog_" and 13 adds the five characters of ".json": catalog_1.2.json
    // has 16 characters, which leaves 3 for the version 1.2.
    const std::string version = name.substr(8, name.size() - 13);
    if (version.empty()) continue;
    if (best.empty() || CompareVersion(version, best.substr(8)) > 0) best = "catalog_" + version;
  }
  return best;
}

namespace {

// One bundle being fetched into the cache; shared by every operation that needs it.
struct BundleDownload {
  BundleRequestData data;
  std::string url;
  std::string file;
  std::shared_ptr<engine::WebRequest> request;  // the attempt in flight
  long long bytes = 0;                          // downloaded by finished attempts
  bool done = false;
  bool succeeded = false;
  std::shared_ptr<const OperationError> error;

  // A finished bundle counts with its full size. Without a request in flight, such as between
  // attempts or during the check, the count of the last attempt stands.
  long long downloaded() const {
    if (succeeded) return data.bundleSize;
    if (request) return static_cast<long long>(request->downloadedBytes());
    return bytes;
  }
};

// The type belongs in the key because one address may be listed under several types, which decode
// to separate assets.
std::string AssetKey(const ResourceLocation& location) {
  return location.primaryKey() + "|" + std::string(AssetTypeName(location.resourceType()));
}

}  // namespace

// The connect timeout is not read from the settings and keeps the default of CatalogOptions. The
// fallbacks here are six downloads at a time, two retries and a stall limit of 30 seconds.
CatalogOptions CatalogOptions::FromSettings(const engine::Settings& settings, const engine::ApplicationInfo& app) {
  CatalogOptions options;
  options.packagedFolder = settings.ResolvePath(settings.GetString("content.packagedFolder"));
  options.writableFolder = app.writablePath;
  options.maxConcurrentDownloads = static_cast<int>(settings.GetInt("content.maxConcurrentDownloads", 6));
  options.bundleRetryCount = static_cast<int>(settings.GetInt("content.bundleRetryCount", 2));
  options.stallTimeoutSeconds = static_cast<int>(settings.GetInt("content.stallTimeoutSeconds", 30));
  return options;
}

// Copies of a SceneInstance share the record, so an unload through one is seen by the others. The
// engine is asked as well, because a scene can also go without the catalog being told; the stored
// pointer is returned only while the engine still lists the scene.
engine::Scene* SceneInstance::scene() const {
  engine::Engine* engine = engine::Engine::Current();
  if (!m_record || m_record->unloaded || !engine || !engine->IsLoaded(m_record->scene)) return nullptr;
  return m_record->scene;
}

const std::string& SceneInstance::name() const {
  static const std::string none;
  return m_record ? m_record->name : none;
}

struct CatalogSystem::Impl {
  // refs counts loads handed out, not shared pointers. A new entry starts at 0 and RunLoad adds
  // one for each successful load; Release takes one away and erases the entry at 0.
  struct LoadedAsset {
    std::shared_ptr<Asset> asset;
    std::shared_ptr<BundleArchive> archive;  // keeps the bundle open while the asset lives
    int refs = 0;
  };
  // The Ref reads as empty once the object is destroyed, which is how SweepInstances finds it.
  // source serves to find the asset in Release; the reference taken by the load keeps that asset
  // in the table.
  struct TrackedInstance {
    engine::Ref<engine::SceneObject> object;
    const Asset* source = nullptr;
  };

  // cache and catalogCache are built from options, so options must stay declared before them:
  // members are initialised in order of declaration.
  explicit Impl(CatalogOptions o)
      : options(std::move(o)),
        cache(options.writableFolder + "/" + kBundleCacheFolder),
        catalogCache(options.writableFolder + "/" + kCatalogCacheFolder) {}

  CatalogOptions options;
  BundleCache cache;
  std::string catalogCache;
  std::optional<CatalogData> catalog;
  std::string hash;
  std::string remoteHash;  // of the last successful check
  // One key can stand for several locations. Bundle files, asset addresses, guids and labels are
  // all keys here, and an asset appears under its various keys as the same pointer.
  std::map<std::string, std::vector<LocationPtr>, std::less<>> keys;
  std::map<std::string, LocationPtr, std::less<>> bundlesByName;
  WebRequestHook hook;
  std::map<std::string, std::shared_ptr<BundleDownload>> downloads;  // by name and hash
  int activeDownloads = 0;
  std::map<std::string, std::shared_ptr<LoadedAsset>> assets;         // by address and type
  // Weak, so that an archive closes when the last loaded asset holding it goes; OpenBundle
  // replaces an entry that has expired.
  std::map<std::string, std::weak_ptr<BundleArchive>> archives;       // by bundle path
  std::vector<TrackedInstance> instances;

  // Replaces the catalog and rebuilds the lookup tables from nothing. Bundle locations come first
  // because BundleClosure looks them up by name for the assets. Locations handed out earlier live
  // on through their shared pointers, but they are different objects from the new ones, and loaded
  // assets are left as they are.
  void Use(CatalogData data, std::string newHash) {
    catalog = std::move(data);
    hash = std::move(newHash);
    keys.clear();
    bundlesByName.clear();
    for (const auto& b : catalog->bundles) {
      const std::string path = b.remote ? b.loadPath : options.packagedFolder + "/" + b.file;
      auto location = std::make_shared<ResourceLocation>(b.file, path, AssetType::Bundle);
      location->SetData({b.name, b.hash, b.size, b.remote});
      bundlesByName[b.name] = location;
      keys[b.file].push_back(location);
    }
    for (const auto& a : catalog->assets) {
      auto location = std::make_shared<ResourceLocation>(a.address, a.entry, a.type);
      // LoadNow takes the front dependency as the bundle that holds the asset, so the order from
      // BundleClosure must be kept.
      for (const auto& dependency : BundleClosure(a.bundle)) location->AddDependency(dependency);
      keys[a.address].push_back(location);
      if (!a.guid.empty() && a.guid != a.address) keys[a.guid].push_back(location);
      for (const auto& label : a.labels) keys[label].push_back(location);
    }
  }

  // The holding bundle first, then every bundle it needs, each once.
  std::vector<LocationPtr> BundleClosure(const std::string& name) const {
    std::vector<LocationPtr> out;
    std::set<std::string> seen;
    std::vector<std::string> pending{name};
    while (!pending.empty()) {
      const std::string next = pending.front();
      pending.erase(pending.begin());
      // A bundle already visited is skipped, which also ends cycles. If a needs b and c, and b
      // needs c, pending holds c twice and the result is a, b, c.
      if (!seen.insert(next).second) continue;
      auto it = bundlesByName.find(next);
      if (it == bundlesByName.end()) continue;
      out.push_back(it->second);
      if (const BundleEntry* entry = catalog->FindBundle(next))
        pending.insert(pending.end(), entry->dependencies.begin(), entry->dependencies.end());
    }
    return out;
  }

  const std::vector<LocationPtr>* Find(std::string_view key) const {
    auto it = keys.find(key);
    return it == keys.end() ? nullptr : &it->second;
  }

  // UseFirst returns the matches of the first key that has some. Union collects in key order
  // without duplicates. Intersection starts from the first key's matches and strikes out what
  // later keys lack, so an unknown key empties it. With key x giving 1, 2 and key y giving 2, 3,
  // UseFirst returns 1, 2, Union 1, 2, 3 and Intersection 2. An empty type filter admits every
  // location.
  std::vector<LocationPtr> Locations(const std::vector<std::string>& list, MergeMode mode, TypeFilter type) const {
    std::vector<LocationPtr> out;
    bool first = true;
    for (const auto& key : list) {
      std::vector<LocationPtr> found;
      if (const auto* locations = Find(key))
        for (const auto& l : *locations)
          if (!type || type(l->resourceType())) found.push_back(l);
      if (mode == MergeMode::UseFirst) {
        if (!found.empty()) return found;
        continue;
      }
      if (mode == MergeMode::Intersection && !first) {
        // Locations are compared as pointers, which works because Use puts one shared object under
        // the address, guid and labels of an asset.
        std::erase_if(out, [&](const LocationPtr& l) { return std::find(found.begin(), found.end(), l) == found.end(); });
      } else {
        for (const auto& l : found)
          if (std::find(out.begin(), out.end(), l) == out.end()) out.push_back(l);
      }
      first = false;
    }
    return out;
  }

  // Bundles of the locations (the locations themselves when they are bundles), each once.
  static std::vector<LocationPtr> BundlesOf(const std::vector<LocationPtr>& locations) {
    std::vector<LocationPtr> out;
    auto add = [&out](const LocationPtr& l) {
      if (l->isBundle() && std::find(out.begin(), out.end(), l) == out.end()) out.push_back(l);
    };
    for (const auto& l : locations) {
      add(l);
      for (const auto& d : l->dependencies()) add(d);
    }
    return out;
  }

  // A request for the catalog, its hash or a bundle: through the hook, with the limits of the settings.
  std::shared_ptr<engine::WebRequest> ContentRequest(std::string url) const {
    // The limits are set after the hook has run, so a timeout the hook chose is replaced by the
    // one from the options.
    auto request = engine::WebRequest::Get(std::move(url));
    if (hook) hook(*request);
    request->SetConnectTimeout(options.connectTimeoutSeconds);
    request->SetStallTimeout(options.stallTimeoutSeconds);
    return request;
  }

  // Two operations that need the same bundle get one BundleDownload and so one transfer. Name and
  // hash form the key, so a different release of the bundle is a separate download.
  std::shared_ptr<BundleDownload> Download(const ResourceLocation& bundle, std::shared_ptr<Impl> self) {
    const BundleRequestData& data = *bundle.data();
    const std::string key = data.bundleName + "/" + data.hash;
    if (auto it = downloads.find(key); it != downloads.end()) return it->second;
    auto download = std::make_shared<BundleDownload>();
    download->data = data;
    download->url = bundle.internalId();
    download->file = bundle.primaryKey();
    // Entered before the task starts, since RunDownload removes the entry when it ends.
    downloads[key] = download;
    engine::Engine::Get().StartTask(RunDownload(std::move(self), download), nullptr, "bundle " + download->file);
    return download;
  }

  static engine::Task<void> RunDownload(std::shared_ptr<Impl> impl, std::shared_ptr<BundleDownload> download);
  static engine::Task<void> RunDependencies(std::shared_ptr<Impl> impl, std::vector<std::shared_ptr<BundleDownload>> list,
                                            std::shared_ptr<Operation<void>> operation);

  // Reuses an archive that a loaded asset still keeps open. A remote bundle is read from its cache
  // path, a packaged one straight from its own path. On failure the result is null and no entry is
  // made.
  std::shared_ptr<BundleArchive> OpenBundle(const ResourceLocation& bundle, std::string* error) {
    const BundleRequestData& data = *bundle.data();
    const std::string path = data.remote ? cache.DataPath(data.bundleName, data.hash) : bundle.internalId();
    if (auto it = archives.find(path); it != archives.end())
      if (auto open = it->second.lock()) return open;
    std::shared_ptr<BundleArchive> archive = BundleArchive::Open(path, error);
    if (archive) archives[path] = archive;
    return archive;
  }

  // A cached bundle that does not open or read back intact would fail every load: it leaves the
  // cache, so the next use downloads it again.
  void DropCachedBundle(const ResourceLocation& bundle, const std::string& problem) {
    const BundleRequestData& data = *bundle.data();
    if (!data.remote) return;
    const std::string path = cache.DataPath(data.bundleName, data.hash);
    // The archive entry goes with the file, else a later load could be given the archive that is
    // still open on the damaged data.
    archives.erase(path);
    std::error_code ec;
    fs::remove(path, ec);
    Log::Error("[Catalog] Failed to read cached bundle '" + bundle.primaryKey() + "': " + problem +
               "; it is dropped and downloaded again on next use.");
  }

  // Decodes the asset of an asset location whose bundles are all present.
  std::shared_ptr<LoadedAsset> LoadNow(const ResourceLocation& location, std::string* error) {
    const std::string key = AssetKey(location);
    // An asset already loaded is shared: further loads get the same object. The count is not
    // raised here; RunLoad does that straight after the call, before it can be suspended again.
    if (auto it = assets.find(key); it != assets.end()) return it->second;
    if (location.dependencies().empty()) {
      *error = "it has no bundle";
      return nullptr;
    }
    const ResourceLocation& bundle = *location.dependencies().front();
    auto archive = OpenBundle(bundle, error);
    if (!archive) {
      DropCachedBundle(bundle, *error);
      return nullptr;
    }
    // Tells damaged data apart from other read failures; after those the cached bundle stays,
    // since dropping it would only cost another download.
    bool damaged = false;
    auto bytes = archive->Read(location.internalId(), error, &damaged);
    if (!bytes) {
      if (damaged) DropCachedBundle(bundle, *error);
      return nullptr;
    }
    EntryReader readEntry = [archive](const std::string& entry, std::string* e) { return archive->Read(entry, e); };
    auto asset = DecodeAsset(location.resourceType(), location.primaryKey(), std::move(*bytes), readEntry, error);
    if (!asset) return nullptr;
    auto loaded = std::make_shared<LoadedAsset>();
    loaded->asset = std::move(asset);
    loaded->archive = std::move(archive);
    assets[key] = loaded;
    return loaded;
  }

  // Finds the entry by the asset's pointer, since callers hold no key. A null or unknown pointer
  // changes nothing. At the last reference the entry goes, and with it the hold on the archive.
  void Release(const Asset* asset) {
    for (auto it = assets.begin(); it != assets.end(); ++it)
      if (it->second->asset.get() == asset) {
        if (--it->second->refs <= 0) assets.erase(it);
        return;
      }
  }

  // Instances destroyed by other means give their template back.
  void SweepInstances() {
    for (auto it = instances.begin(); it != instances.end();) {
      if (it->object) {
        ++it;
        continue;
      }
      Release(it->source);
      it = instances.erase(it);
    }
  }
};

// Takes one bundle from request to commit; a bundleRetryCount of 2 allows three attempts. A cache
// folder that cannot be made ends the loop at once, a failed transfer or check goes on to the next
// attempt, and a commit ends it. The outcome is left in d, where the waiting operations read it.
engine::Task<void> CatalogSystem::Impl::RunDownload(std::shared_ptr<Impl> impl, std::shared_ptr<BundleDownload> d) {
  const BundleRequestData& data = d->data;
  const std::string partial = impl->cache.PartialPath(data.bundleName, data.hash);
  for (int attempt = 0; attempt <= impl->options.bundleRetryCount && !d->succeeded; ++attempt) {
    impl->cache.DropStalePartials(data);
    std::error_code ec;
    fs::create_directories(impl->cache.FolderOf(data.bundleName, data.hash), ec);
    if (ec) {
      d->error = OperationError::Make("Failed to create the cache folder of '" + d->file + "': " + ec.message() + ".");
      break;
    }
    // A shorter partial is kept, so that the transfer can go on from where it stopped.
    if (fs::exists(partial, ec) && static_cast<long long>(fs::file_size(partial, ec)) >= data.bundleSize)
      fs::remove(partial, ec);  // a complete partial failed its check before; start again
    auto request = impl->ContentRequest(d->url);
    // A slot is held only while the request runs; the digest finishes outside it.
    engine::WaitUntil slot([impl] { return impl->activeDownloads < std::max(1, impl->options.maxConcurrentDownloads); });
    // Downloads beyond the limit wait here. A limit below 1 is read as 1, as otherwise no download
    // could ever start.
    co_await slot;
    ++impl->activeDownloads;
    auto digest = std::make_shared<BundleDigest>();
    // The digest receives the bytes as the request writes them to the partial file, so it must be
    // attached before Send.
    request->DownloadToFile(partial, true, digest);
    d->request = request;
    request->Send();
    co_await *request;
    --impl->activeDownloads;
    d->request = nullptr;
    d->bytes = static_cast<long long>(request->downloadedBytes());
    if (request->result() != engine::WebRequestResult::Success) {
      d->error = OperationError::Remote("Failed to download bundle '" + d->file + "': " + request->error() + ".",
                                        InfoOf(*request));
      Log::Warning("[Catalog] " + d->error->message);
      // A refused range, or a part that did not fit or could not be written: the next attempt
      // starts the file again.
      if (request->responseCode() == 416 || request->result() == engine::WebRequestResult::DataProcessingError)
        fs::remove(partial, ec);
      continue;
    }
    // Digested while it was written: the check reads nothing back, and the bundle is committed
    // only once its digest has caught up with the transfer.
    digest->Close();
    engine::WaitUntil digested([digest] { return digest->finished(); });
    co_await digested;
    std::string problem = digest->Problem(data);
    // Commit runs only on an empty problem and fills it on failure, so a failed move is handled
    // below like a failed check: the partial goes, and the download is repeated if attempts are
    // left.
    if (problem.empty() && impl->cache.Commit(data, &problem)) {
      d->succeeded = true;
      d->error = nullptr;
      break;
    }
    fs::remove(partial, ec);
    d->error = OperationError::Remote("Failed to verify bundle '" + d->file + "': " + problem + ".", InfoOf(*request));
    Log::Error("[Catalog] " + d->error->message);
  }
  // Reached on success and failure alike: waiting operations look at done first, then at
  // succeeded. With the entry gone from downloads, a later call starts afresh, while present
  // holders keep d alive.
  d->done = true;
  impl->downloads.erase(data.bundleName + "/" + data.hash);
}

// Waits for the entire list, even after one has failed, then reports the first failure in list
// order with its error as the cause. The unnamed parameter keeps Impl alive meanwhile.
engine::Task<void> CatalogSystem::Impl::RunDependencies(std::shared_ptr<Impl>,
                                                        std::vector<std::shared_ptr<BundleDownload>> list,
                                                        std::shared_ptr<Operation<void>> operation) {
  engine::WaitUntil finished([list] {
    return std::all_of(list.begin(), list.end(), [](const auto& d) { return d->done; });
  });
  co_await finished;
  for (const auto& d : list)
    if (!d->succeeded) {
      operation->Fail(OperationError::Make("Failed to download dependencies.", d->error));
      co_return;
    }
  operation->Succeed();
}

CatalogSystem::CatalogSystem(CatalogOptions options) : m_impl(std::make_shared<Impl>(std::move(options))) {}
CatalogSystem::~CatalogSystem() = default;

CatalogSystem* CatalogSystem::Current() { return g_current.get(); }
void CatalogSystem::Install(std::unique_ptr<CatalogSystem> system) { g_current = std::move(system); }

// Runs to the end before returning, so the handle comes back completed. The cached catalog is
// looked up under the packaged stem, so one stored for another version is not considered; an
// unusable cached copy is only logged, whereas an unusable packaged one fails the call.
AsyncOperationHandle<void> CatalogSystem::InitializeAsync() {
  Impl& impl = *m_impl;
  const std::string stem = FindPackagedStem(impl.options.packagedFolder);
  if (stem.empty()) {
    const std::string message = "Failed to initialise the catalog system '" + impl.options.packagedFolder +
                                "': no packaged catalog.";
    Log::Error("[Catalog] " + message);
    return AsyncOperationHandle<void>::Failed(OperationError::Make(message));
  }
  std::string hash, problem;
  auto packaged = ReadCatalogPair(impl.options.packagedFolder + "/" + stem, &hash, &problem);
  if (!packaged) {
    const std::string message = "Failed to initialise the catalog system '" + stem + "': " + problem + ".";
    Log::Error("[Catalog] " + message);
    return AsyncOperationHandle<void>::Failed(OperationError::Make(message));
  }
  std::string cachedHash, cachedProblem;
  const std::string cachedStem = impl.catalogCache + "/" + stem;
  std::error_code ec;
  if (fs::exists(cachedStem + ".json", ec)) {
    auto cached = ReadCatalogPair(cachedStem, &cachedHash, &cachedProblem);
    if (!cached) {
      Log::Warning("[Catalog] Failed to use the cached catalog '" + stem + "': " + cachedProblem + ".");
    } else if (cached->version == packaged->version && cached->build > packaged->build) {
      packaged = std::move(cached);
      hash = cachedHash;
    }
  }
  impl.Use(std::move(*packaged), hash);
  auto [handle, operation] = MakeOperation<void>();
  operation->Succeed();
  return handle;
}

bool CatalogSystem::initialized() const { return m_impl->catalog.has_value(); }
const CatalogData* CatalogSystem::catalog() const { return m_impl->catalog ? &*m_impl->catalog : nullptr; }
const std::string& CatalogSystem::catalogHash() const { return m_impl->hash; }

namespace {

// A step shared by the check and the update. The caller awaits it and then looks at error, which
// stays null on success. The outputs are shared pointers, so they exist as long as either
// coroutine needs them.
engine::Task<void> FetchText(std::shared_ptr<engine::WebRequest> request, std::shared_ptr<std::string> text,
                             std::shared_ptr<std::shared_ptr<const OperationError>> error, std::string what) {
  request->Send();
  co_await *request;
  if (request->result() == engine::WebRequestResult::Success) {
    *text = request->text();
    co_return;
  }
  *error = OperationError::Remote("Failed to download " + what + " '" + request->url() + "': " + request->error() + ".",
                                  InfoOf(*request));
}

}  // namespace

// Compares hashes and downloads no catalog. An empty result means that the content is current or
// that the catalog names no remote address; otherwise it holds the stem of the catalog to update.
AsyncOperationHandle<std::vector<std::string>> CatalogSystem::CheckForCatalogUpdates() {
  auto [handle, operation] = MakeOperation<std::vector<std::string>>();
  if (!m_impl->catalog) {
    operation->Fail(OperationError::Make("Failed to check for catalog updates: the catalog system is not initialised."));
    return handle;
  }
  if (m_impl->catalog->remoteCatalog.empty()) {
    operation->Succeed();
    return handle;
  }
  // The state comes in as parameters because those are copied into the coroutine, while captures
  // would be lost with the lambda object when this method returns.
  auto task = [](std::shared_ptr<Impl> impl, std::shared_ptr<Operation<std::vector<std::string>>> op) -> engine::Task<void> {
    auto request = impl->ContentRequest(impl->catalog->remoteCatalog + ".hash");
    auto text = std::make_shared<std::string>();
    auto error = std::make_shared<std::shared_ptr<const OperationError>>();
    auto fetch = FetchText(request, text, error, "the catalog hash");
    co_await fetch;
    if (*error) {
      Log::Warning("[Catalog] " + (*error)->message);
      op->Fail(*error);
      co_return;
    }
    const std::string remote = Trimmed(*text);
    if (!IsHex(remote, 128)) {
      op->Fail(OperationError::Remote("Failed to read the catalog hash '" + request->url() + "': it is not hexadecimal.",
                                      InfoOf(*request)));
      co_return;
    }
    impl->remoteHash = remote;
    if (remote != impl->hash) op->result.push_back(CatalogFileStem(impl->catalog->version));
    op->Succeed();
  };
  engine::Engine::Get().StartTask(task(m_impl, operation), nullptr, "check catalog");
  return handle;
}

// Fetches hash and catalog, checks them, stores both and only then puts the new catalog into use;
// a failure on the way leaves the current one in use. There is one catalog, so the names select
// nothing and are just returned as the result when given.
AsyncOperationHandle<std::vector<std::string>> CatalogSystem::UpdateCatalogs(std::vector<std::string> catalogs) {
  auto [handle, operation] = MakeOperation<std::vector<std::string>>();
  if (!m_impl->catalog || m_impl->catalog->remoteCatalog.empty()) {
    operation->Fail(OperationError::Make("Failed to update catalogs: there is no remote catalog."));
    return handle;
  }
  auto task = [](std::shared_ptr<Impl> impl, std::shared_ptr<Operation<std::vector<std::string>>> op,
                 std::vector<std::string> names) -> engine::Task<void> {
    const std::string base = impl->catalog->remoteCatalog;
    auto error = std::make_shared<std::shared_ptr<const OperationError>>();
    auto hashText = std::make_shared<std::string>();
    auto hashRequest = impl->ContentRequest(base + ".hash");
    auto fetchHash = FetchText(hashRequest, hashText, error, "the catalog hash");
    co_await fetchHash;
    auto json = std::make_shared<std::string>();
    std::shared_ptr<engine::WebRequest> jsonRequest;
    if (!*error) {
      jsonRequest = impl->ContentRequest(base + ".json");
      auto fetchJson = FetchText(jsonRequest, json, error, "the catalog");
      co_await fetchJson;
    }
    if (*error) {
      Log::Warning("[Catalog] " + (*error)->message);
      op->Fail(*error);
      co_return;
    }
    const std::string expected = Trimmed(*hashText);
    const std::string actual = Sha256Hex(*json);
    std::string problem;
    auto data = ParseCatalog(*json, &problem);
    // A hash mismatch replaces a parse error in the message, as damaged text would explain both.
    // The version must stay the same, since InitializeAsync looks for the cached file under the
    // packaged version.
    if (actual != expected) problem = "it does not match its hash file";
    else if (data && data->version != impl->catalog->version)
      problem = "its version " + data->version + " is not " + impl->catalog->version;
    if (!problem.empty() || !data) {
      const std::string message = "Failed to update catalog '" + jsonRequest->url() + "': " + problem + ".";
      Log::Error("[Catalog] " + message);
      op->Fail(OperationError::Remote(message, InfoOf(*jsonRequest)));
      co_return;
    }
    const std::string stem = impl->catalogCache + "/" + CatalogFileStem(data->version);
    std::error_code ec;
    fs::create_directories(impl->catalogCache, ec);
    std::string writeError;
    // The JSON goes first. If the hash file is not written after it, an older hash file no longer
    // matches, and ReadCatalogPair refuses the pair at the next start.
    if (!engine::WriteFileAtomically(stem + ".json", *json, &writeError) ||
        !engine::WriteFileAtomically(stem + ".hash", actual, &writeError)) {
      const std::string message = "Failed to store catalog '" + stem + ".json': " + writeError + ".";
      Log::Error("[Catalog] " + message);
      op->Fail(OperationError::Make(message));
      co_return;
    }
    impl->Use(std::move(*data), actual);
    impl->remoteHash = actual;
    op->result = names.empty() ? std::vector<std::string>{CatalogFileStem(impl->catalog->version)} : names;
    op->Succeed();
  };
  engine::Engine::Get().StartTask(task(m_impl, operation, std::move(catalogs)), nullptr, "update catalogs");
  return handle;
}

// Sums the full size of the remote bundles not yet cached, each counted once however many keys
// need it. A partial download is not subtracted: a bundle of 10 MB with 4 MB fetched still counts
// as 10.
AsyncOperationHandle<long long> CatalogSystem::GetDownloadSizeAsync(const std::vector<std::string>& keys) {
  auto [handle, operation] = MakeOperation<long long>();
  auto locations = m_impl->Locations(keys, MergeMode::Union, nullptr);
  if (locations.empty()) {
    std::string list;
    for (const auto& k : keys) list += (list.empty() ? "" : ", ") + k;
    operation->Fail(OperationError::Make("Failed to compute the download size of '" + list + "': no location."));
    return handle;
  }
  for (const auto& bundle : Impl::BundlesOf(locations)) operation->result += bundle->data()->ComputeSize(m_impl->cache);
  operation->Succeed();
  return handle;
}

AsyncOperationHandle<std::vector<LocationPtr>> CatalogSystem::LoadResourceLocationsAsync(
    const std::vector<std::string>& keys, MergeMode mode, TypeFilter type) {
  auto [handle, operation] = MakeOperation<std::vector<LocationPtr>>();
  operation->result = m_impl->Locations(keys, mode, type);
  operation->Succeed();
  return handle;
}

AsyncOperationHandle<std::vector<LocationPtr>> CatalogSystem::LoadResourceLocationsAsync(const std::string& key,
                                                                                         TypeFilter type) {
  return LoadResourceLocationsAsync(std::vector<std::string>{key}, MergeMode::UseFirst, type);
}

AsyncOperationHandle<void> CatalogSystem::DownloadDependenciesAsync(const std::string& key, bool autoReleaseHandle) {
  return DownloadDependenciesAsync(std::vector<std::string>{key}, MergeMode::Union, autoReleaseHandle);
}

AsyncOperationHandle<void> CatalogSystem::DownloadDependenciesAsync(const std::vector<std::string>& keys, MergeMode mode,
                                                                    bool autoReleaseHandle) {
  auto locations = m_impl->Locations(keys, mode, nullptr);
  if (locations.empty()) {
    std::string list;
    for (const auto& k : keys) list += (list.empty() ? "" : ", ") + k;
    return AsyncOperationHandle<void>::Failed(
        OperationError::Make("Failed to download the dependencies of '" + list + "': no location."));
  }
  return DownloadDependenciesAsync(locations, autoReleaseHandle);
}

AsyncOperationHandle<void> CatalogSystem::DownloadDependenciesAsync(const std::vector<LocationPtr>& locations, bool) {
  auto [handle, operation] = MakeOperation<void>();
  std::vector<std::shared_ptr<BundleDownload>> list;
  // ComputeSize is 0 for packaged and cached bundles, so they stay out of the list. Another
  // operation may already be fetching a bundle; Download then returns that same transfer.
  for (const auto& bundle : Impl::BundlesOf(locations))
    if (bundle->data()->ComputeSize(m_impl->cache) > 0) list.push_back(m_impl->Download(*bundle, m_impl));
  if (list.empty()) {
    operation->Succeed();
    return handle;
  }
  // Takes a copy of list, so it must come before the move into RunDependencies. The totals cover
  // the listed downloads, not bundles that were already cached.
  operation->SetDownloadStatusSource([list] {
    DownloadStatus status;
    for (const auto& d : list) {
      status.totalBytes += d->data.bundleSize;
      status.downloadedBytes += d->downloaded();
    }
    return status;
  });
  engine::Engine::Get().StartTask(Impl::RunDependencies(m_impl, std::move(list), operation), nullptr, "dependencies");
  return handle;
}

LocationPtr CatalogSystem::FirstLocation(const std::string& key, TypeFilter type) const {
  auto found = m_impl->Locations({key}, MergeMode::UseFirst, type);
  return found.empty() ? nullptr : found.front();
}

namespace {

engine::Task<void> RunLoad(std::shared_ptr<CatalogSystem::Impl> impl, LocationPtr location,
                           AsyncOperationHandle<void> dependencies, std::shared_ptr<OperationBase> operation,
                           std::function<void(const std::shared_ptr<Asset>&)> deliver);

}  // namespace

// Checks the location, starts the bundle downloads and leaves the rest to RunLoad. accepts is
// called without a test, so it must hold a function, whereas Locations takes an empty filter as no
// filter.
void CatalogSystem::StartLoad(const LocationPtr& location, TypeFilter accepts, std::shared_ptr<OperationBase> operation,
                              std::function<void(const std::shared_ptr<Asset>&)> deliver) {
  if (!location || location->isBundle() || !accepts(location->resourceType())) {
    operation->Fail(OperationError::Make("Failed to load asset '" + (location ? location->primaryKey() : std::string()) +
                                         "': no location of that type."));
    return;
  }
  auto dependencies = DownloadDependenciesAsync(std::vector<LocationPtr>{location});
  operation->SetDownloadStatusSource([dependencies] { return dependencies.downloadStatus(); });
  engine::Engine::Get().StartTask(RunLoad(m_impl, location, dependencies, operation, std::move(deliver)), nullptr,
                                  "load " + location->primaryKey());
}

namespace {

// The result is delivered and the release action set before Succeed, so that whoever is woken by
// the completion finds the asset and can release it.
engine::Task<void> RunLoad(std::shared_ptr<CatalogSystem::Impl> impl, LocationPtr location,
                           AsyncOperationHandle<void> dependencies, std::shared_ptr<OperationBase> operation,
                           std::function<void(const std::shared_ptr<Asset>&)> deliver) {
  co_await dependencies;
  const std::string what = "Failed to load asset '" + location->primaryKey() + "'";
  if (!dependencies.succeeded()) {
    operation->Fail(OperationError::Make(what + ": its bundles are not available.", dependencies.operationException()));
    co_return;
  }
  std::string error;
  auto loaded = impl->LoadNow(*location, &error);
  if (!loaded) {
    Log::Error("[Catalog] " + what + ": " + error + ".");
    operation->Fail(OperationError::Make(what + ": " + error + "."));
    co_return;
  }
  ++loaded->refs;
  deliver(loaded->asset);
  // Weak, so that a handle kept after the system is gone does not hold Impl; its release then does
  // nothing.
  std::weak_ptr<CatalogSystem::Impl> owner = impl;
  const Asset* asset = loaded->asset.get();
  operation->SetReleaseAction([owner, asset] {
    if (auto alive = owner.lock()) alive->Release(asset);
  });
  operation->Succeed();
}

// Awaits the template, then places a copy. A tracked copy keeps the load's reference until
// ReleaseInstance or SweepInstances returns it; an untracked one gives it back at once and is
// unknown to ReleaseInstance.
engine::Task<void> RunInstantiate(std::shared_ptr<CatalogSystem::Impl> impl,
                                  AsyncOperationHandle<std::shared_ptr<TemplateAsset>> load, engine::Vec3 position,
                                  engine::Quaternion rotation, engine::Ref<engine::SceneObject> parent, bool hadParent,
                                  bool track, std::shared_ptr<Operation<engine::Ref<engine::SceneObject>>> operation) {
  co_await load;
  if (!load.succeeded()) {
    operation->Fail(OperationError::Make("Failed to instantiate a template.", load.operationException()));
    co_return;
  }
  // An empty parent alone is ambiguous: hadParent tells a parent destroyed during the load from a
  // request for no parent.
  if (hadParent && !parent) {
    load.Release();
    operation->Fail(OperationError::Make("Failed to instantiate '" + load.result()->name() + "': its parent is gone."));
    co_return;
  }
  engine::SceneObject* object = engine::Engine::Get().Instantiate(load.result()->source(), parent ? &parent->transform() : nullptr);
  object->transform().SetPosition(position);
  object->transform().SetRotation(rotation);
  operation->result = object;
  if (track) {
    impl->instances.push_back({object, load.result().get()});
  } else {
    load.Release();
  }
  operation->Succeed();
}

}  // namespace

void CatalogSystem::ReleaseAsset(const Asset* asset) { m_impl->Release(asset); }

AsyncOperationHandle<engine::Ref<engine::SceneObject>> CatalogSystem::InstantiateAsync(const LocationPtr& location,
                                                                                       engine::Vec3 position,
                                                                                       engine::Quaternion rotation,
                                                                                       engine::Transform* parent,
                                                                                       bool trackHandle) {
  // The list is swept on each call, so records of destroyed objects do not pile up while new
  // instances keep being made.
  m_impl->SweepInstances();
  auto [handle, operation] = MakeOperation<engine::Ref<engine::SceneObject>>();
  auto load = LoadAssetAsync<TemplateAsset>(location);
  operation->SetDownloadStatusSource([load] { return load.downloadStatus(); });
  // A Ref rather than a pointer, as the parent may be destroyed while the template loads.
  engine::Ref<engine::SceneObject> parentRef(parent ? &parent->sceneObject() : nullptr);
  engine::Engine::Get().StartTask(
      RunInstantiate(m_impl, load, position, rotation, parentRef, parent != nullptr, trackHandle, operation), nullptr,
      "instantiate");
  return handle;
}

// True only for a tracked instance; a null, untracked or already released object gives false and
// is not destroyed.
bool CatalogSystem::ReleaseInstance(engine::SceneObject* object) {
  if (!object) return false;
  auto& instances = m_impl->instances;
  auto it = std::find_if(instances.begin(), instances.end(), [object](const auto& i) { return i.object.get() == object; });
  if (it == instances.end()) return false;
  // source is copied out and the record erased before Destroy, so SweepInstances cannot find the
  // destroyed object in the list and return its reference a second time.
  const Asset* source = it->source;
  instances.erase(it);
  engine::Engine::Get().Destroy(object);
  m_impl->Release(source);
  return true;
}

namespace {

// On success the reference to the asset is kept: it passes to the SceneInstance record as source,
// and UnloadSceneAsync returns it. If the engine yields no scene, it is returned here.
engine::Task<void> RunSceneLoad(AsyncOperationHandle<std::shared_ptr<SceneAsset>> load, engine::LoadSceneMode mode,
                                bool activate, std::shared_ptr<Operation<SceneInstance>> operation,
                                std::function<SceneInstance(engine::Scene*, const Asset*)> makeInstance) {
  co_await load;
  if (!load.succeeded()) {
    operation->Fail(OperationError::Make("Failed to load a scene.", load.operationException()));
    co_return;
  }
  engine::Engine& engine = engine::Engine::Get();
  auto sceneLoad = engine.LoadScene(load.result()->description(), mode);
  engine::WaitUntil loaded([sceneLoad] { return sceneLoad->isDone; });
  co_await loaded;
  if (!sceneLoad->scene) {
    load.Release();
    operation->Fail(OperationError::Make("Failed to load scene '" + sceneLoad->name + "'."));
    co_return;
  }
  if (activate) engine.SetActiveScene(*sceneLoad->scene);
  operation->result = makeInstance(sceneLoad->scene, load.result().get());
  operation->Succeed();
}

}  // namespace

AsyncOperationHandle<SceneInstance> CatalogSystem::LoadSceneAsync(const std::string& key, engine::LoadSceneMode mode,
                                                                  bool activateOnLoad) {
  auto [handle, operation] = MakeOperation<SceneInstance>();
  auto load = LoadAssetAsync<SceneAsset>(key);
  operation->SetDownloadStatusSource([load] { return load.downloadStatus(); });
  std::weak_ptr<Impl> owner = m_impl;
  auto makeInstance = [owner](engine::Scene* scene, const Asset* source) {
    SceneInstance instance;
    instance.m_record = std::make_shared<SceneInstance::Record>();
    instance.m_record->scene = scene;
    instance.m_record->name = scene->name();
    instance.m_record->source = source;
    return instance;
  };
  engine::Engine::Get().StartTask(RunSceneLoad(load, mode, activateOnLoad, operation, makeInstance), nullptr,
                                  "load scene " + key);
  return handle;
}

// The record is marked before the unload begins, so a second call, also through a copy, finds
// scene() null and fails. The asset is released only when the engine is done, since the scene may
// use it until then.
AsyncOperationHandle<SceneInstance> CatalogSystem::UnloadSceneAsync(const SceneInstance& scene) {
  auto [handle, operation] = MakeOperation<SceneInstance>();
  operation->result = scene;
  engine::Scene* target = scene.scene();
  if (!target) {
    operation->Fail(OperationError::Make("Failed to unload scene '" + scene.name() + "': it is not loaded."));
    return handle;
  }
  scene.m_record->unloaded = true;
  const Asset* source = std::exchange(scene.m_record->source, nullptr);
  auto unload = engine::Engine::Get().UnloadSceneAsync(*target);
  auto task = [](std::shared_ptr<Impl> impl, std::shared_ptr<engine::SceneLoad> unload, const Asset* source,
                 std::shared_ptr<Operation<SceneInstance>> op) -> engine::Task<void> {
    engine::WaitUntil done([unload] { return unload->isDone; });
    co_await done;
    impl->Release(source);
    op->Succeed();
  };
  engine::Engine::Get().StartTask(task(m_impl, unload, source, operation), nullptr, "unload scene");
  return handle;
}

// Clears the cached versions of the bundles, dependencies included, so other assets that share
// them have to download again. A bundle that cannot be removed makes the result false, but the
// rest are still tried and the operation itself succeeds.
AsyncOperationHandle<bool> CatalogSystem::ClearDependencyCacheAsync(const std::vector<std::string>& keys) {
  auto [handle, operation] = MakeOperation<bool>();
  auto locations = m_impl->Locations(keys, MergeMode::Union, nullptr);
  if (locations.empty()) {
    operation->Fail(OperationError::Make("Failed to clear the cache of the keys: no location."));
    return handle;
  }
  operation->result = true;
  for (const auto& bundle : Impl::BundlesOf(locations))
    if (bundle->data()->remote && !m_impl->cache.Clear(bundle->data()->bundleName)) {
      Log::Error("[Catalog] Failed to clear the cache of bundle '" + bundle->primaryKey() + "'.");
      operation->result = false;
    }
  operation->Succeed();
  return handle;
}

// Takes effect with the next request made, retries of a running download included, as
// ContentRequest reads the hook each time.
void CatalogSystem::SetWebRequestOverride(WebRequestHook hook) { m_impl->hook = std::move(hook); }
const BundleCache& CatalogSystem::bundleCache() const { return m_impl->cache; }
std::string CatalogSystem::catalogCacheFolder() const { return m_impl->catalogCache; }
const CatalogOptions& CatalogSystem::options() const { return m_impl->options; }

}  // namespace harbor::catalog
