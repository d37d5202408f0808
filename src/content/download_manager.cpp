/*
 * Starts bundle downloads and groups them so that a caller can follow them as one. Keys are
 * resolved to catalog locations, these are reduced to distinct bundles missing from the cache, and
 * each such bundle gets a download entry. The entry is shared between the returned collection and
 * the manager's own list, which serves the progress listing. Update has to run regularly, as it is
 * what records end times. Releasing a collection gives up the operation handles but keeps their
 * last status.
 */
#include "content/download_manager.h"

#include <algorithm>
#include <cstdio>

namespace harbor::content {
namespace {

float Now() {
  engine::Engine* engine = engine::Engine::Current();
  return engine ? static_cast<float>(engine->time().unscaledTime) : 0.0f;
}

// Reusable lists of downloads.
class ListPool {
 public:
  // Hands out a returned list when there is one, with its capacity kept, or else a new one. The
  // pool has no lock, so collections must be created and released on one thread.
  static std::unique_ptr<DownloadList> Take() {
    auto& free = Free();
    if (free.empty()) return std::make_unique<DownloadList>();
    auto list = std::move(free.back());
    free.pop_back();
    return list;
  }
  static void Give(std::unique_ptr<DownloadList> list) {
    // Cleared before pooling, so the pool keeps no download entries alive and Take returns an
    // empty list.
    list->clear();
    Free().push_back(std::move(list));
  }

 private:
  static std::vector<std::unique_ptr<DownloadList>>& Free() {
    static std::vector<std::unique_ptr<DownloadList>> free;
    return free;
  }
};

}  // namespace

std::shared_ptr<DownloadLocation> DownloadLocation::Create(LocationPtr location, AsyncOperationHandle<void> handle) {
  auto created = std::make_shared<DownloadLocation>();
  created->location = std::move(location);
  created->operationHandle = std::move(handle);
  created->startTime = Now();
  // A negative end time marks a download whose finish has not been recorded; Update relies on it.
  created->endTime = -1;
  return created;
}

bool DownloadLocation::isDone() const {
  // The live operation answers while its handle is valid; after Release the saved status does.
  return operationHandle.IsValid() ? operationHandle.isDone() : m_status != AsyncOperationStatus::None;
}

AsyncOperationStatus DownloadLocation::status() const {
  return operationHandle.IsValid() ? operationHandle.status() : m_status;
}

DownloadStatus DownloadLocation::downloadStatus() const { return operationHandle.downloadStatus(); }

std::string DownloadLocation::error() const {
  if (!operationHandle.IsValid() || operationHandle.status() != AsyncOperationStatus::Failed) return {};
  // Walks from the outer exception inwards to the first one that came from a remote provider,
  // preferring the web request's own error text. A failure without such an exception gives an
  // empty text, so empty does not mean success; status must be asked for that.
  for (auto e = operationHandle.operationException(); e; e = e->inner) {
    if (!e->remoteProvider) continue;
    return e->webRequestResult ? e->webRequestResult->error : e->message;
  }
  return {};
}

void DownloadLocation::Release() {
  if (!operationHandle.IsValid()) return;
  // The status has to be saved first, because the handle cannot be asked once it is released.
  m_status = operationHandle.status();
  operationHandle.Release();
}

DownloadCollection DownloadCollection::Create() {
  DownloadCollection collection;
  collection.m_handles = ListPool::Take();
  return collection;
}

void DownloadCollection::AddDownloadLocation(std::shared_ptr<DownloadLocation> location) {
  if (!m_handles) m_handles = ListPool::Take();
  m_handles->push_back(std::move(location));
}

bool DownloadCollection::isDone() const {
  if (!m_handles) return true;
  // True for an empty list as well, so a collection with nothing to download is done at once.
  return std::all_of(m_handles->begin(), m_handles->end(), [](const auto& l) { return l->isDone(); });
}

AsyncOperationStatus DownloadCollection::status() const {
  // Having no list, as after Release, counts as failed, whereas an empty list counts as succeeded.
  if (!m_handles) return AsyncOperationStatus::Failed;
  bool running = false;
  for (const auto& l : *m_handles) {
    const AsyncOperationStatus s = l->status();
    // One failure decides the result even while other downloads are running, so status can be
    // Failed before isDone is true.
    if (s == AsyncOperationStatus::Failed) return s;
    running = running || s == AsyncOperationStatus::None;
  }
  return running ? AsyncOperationStatus::None : AsyncOperationStatus::Succeeded;
}

DownloadStatus DownloadCollection::downloadStatus() const {
  DownloadStatus sum;
  if (!m_handles) return sum;
  for (const auto& l : *m_handles) {
    // Sums bytes instead of averaging percentages: 30 of 100 and 50 of 60 bytes give 80 of 160.
    const DownloadStatus s = l->downloadStatus();
    sum.totalBytes += s.totalBytes;
    sum.downloadedBytes += s.downloadedBytes;
  }
  return sum;
}

std::string DownloadCollection::error() const {
  if (!m_handles) return {};
  for (const auto& l : *m_handles)
    if (std::string e = l->error(); !e.empty()) return e;
  return {};
}

void DownloadCollection::Release() {
  if (!m_handles) return;
  for (const auto& l : *m_handles) l->Release();
  // Moving the list out leaves the collection without one, so a second Release does nothing.
  ListPool::Give(std::move(m_handles));
}

std::string DownloadInfo::ToString(float now) const {
  char text[64];
  // Started at 10, ended at 12.5 and asked at 20, this gives ". started 10s ago. duration 2.500s".
  // The location is added outside the fixed buffer, so a long key is not cut.
  if (isDone()) std::snprintf(text, sizeof text, ". started %.0fs ago. duration %.3fs", now - startTime, endTime - startTime);
  else std::snprintf(text, sizeof text, ". started %.0fs ago. -", now - startTime);
  return location + text;
}

std::string DownloadInfo::ToString() const { return ToString(Now()); }

DownloadCollection DownloadManager::DownloadDependencies(const std::vector<LocationPtr>& locations) {
  std::vector<LocationPtr> bundles;
  // Keeps only bundles, each once and in the order first met: assets needing X, Y and Y, Z lead to
  // X, Y, Z. Without this a shared bundle would be started and counted twice.
  auto add = [&bundles](const LocationPtr& l) {
    if (l->isBundle() && std::find(bundles.begin(), bundles.end(), l) == bundles.end()) bundles.push_back(l);
  };
  for (const auto& location : locations) {
    if (!location) continue;
    add(location);
    for (const auto& dependency : location->dependencies()) add(dependency);
  }
  catalog::CatalogSystem* system = catalog::CatalogSystem::Current();
  DownloadCollection collection = DownloadCollection::Create();
  for (const auto& bundle : bundles) {
    if (!system) break;
    // A size of 0 means that nothing is left to fetch. A bundle without size data is still
    // requested.
    if (bundle->data() && bundle->data()->ComputeSize(system->bundleCache()) == 0) continue;
    auto download = DownloadLocation::Create(bundle, system->DownloadDependenciesAsync(bundle->primaryKey()));
    m_downloadLocations.push_back(download);
    collection.AddDownloadLocation(std::move(download));
  }
  return collection;
}

engine::Task<DownloadCollection> DownloadManager::Download(std::vector<std::string> keys) {
  catalog::CatalogSystem* system = catalog::CatalogSystem::Current();
  if (!system) co_return DownloadCollection::Create();
  auto handle = system->LoadResourceLocationsAsync(keys, catalog::MergeMode::Union);
  co_await handle;
  // The locations belong to the handle's result, so they are used before the handle is released.
  DownloadCollection collection = DownloadDependencies(handle.result());
  handle.Release();
  co_return collection;
}

engine::Task<DownloadCollection> DownloadManager::Download(std::string key) {
  auto inner = Download(std::vector<std::string>{std::move(key)});
  co_return co_await inner;
}

DownloadInfo DownloadManager::GetDownloadInfo(int index) const {
  // An index outside the list gives a default entry instead of reading past the end.
  if (index < 0 || index >= GetDownloadCount()) return {};
  const DownloadLocation& d = *m_downloadLocations[static_cast<std::size_t>(index)];
  return {d.location->primaryKey(), d.startTime, d.endTime, d.status() == AsyncOperationStatus::Succeeded};
}

void DownloadManager::Update() {
  const float now = Now();
  for (const auto& d : m_downloadLocations)
    if (d->endTime < 0 && d->isDone()) d->endTime = now;
}

}  // namespace harbor::content
