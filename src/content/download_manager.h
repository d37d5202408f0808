// Turns content locations into the downloads of exactly the bundles that are not cached yet, one
// dependency download per bundle, and answers over them together through a DownloadCollection.
// Keeps a history of every bundle download begun, for diagnostics. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_system.h"
#include "engine/task.h"
#include "util/singleton.h"

namespace harbor::content {

using catalog::AsyncOperationHandle;
using catalog::AsyncOperationStatus;
using catalog::DownloadStatus;
using catalog::LocationPtr;

// One bundle download.
class DownloadLocation {
 public:
  static std::shared_ptr<DownloadLocation> Create(LocationPtr location, AsyncOperationHandle<void> handle);

  LocationPtr location;
  AsyncOperationHandle<void> operationHandle;
  float startTime = 0;
  float endTime = -1;  // unscaled time when first seen done; -1 while running

  bool isDone() const;
  AsyncOperationStatus status() const;
  DownloadStatus downloadStatus() const;
  // The web request's error text of a failed download, or its failure's message; empty otherwise.
  std::string error() const;
  // Saves the status and releases the handle.
  void Release();

 private:
  AsyncOperationStatus m_status = AsyncOperationStatus::None;
};

using DownloadList = std::vector<std::shared_ptr<DownloadLocation>>;

// A move-only value over the bundle downloads of one request. Its list comes from a pool and
// goes back on Release; an empty collection (no list) reads as done and failed.
class DownloadCollection {
 public:
  DownloadCollection() = default;
  DownloadCollection(DownloadCollection&&) = default;
  DownloadCollection& operator=(DownloadCollection&&) = default;
  ~DownloadCollection() { Release(); }

  static DownloadCollection Create();
  void AddDownloadLocation(std::shared_ptr<DownloadLocation> location);

  bool isDone() const;
  AsyncOperationStatus status() const;
  DownloadStatus downloadStatus() const;
  // The first non-empty error of the downloads, in order; empty when none failed.
  std::string error() const;
  void Release();
  const DownloadList* handles() const { return m_handles.get(); }

 private:
  std::unique_ptr<DownloadList> m_handles;
};

struct DownloadInfo {
  std::string location;  // the primary key
  float startTime = 0;
  float endTime = 0;
  bool success = false;
  bool isDone() const { return endTime >= 0; }
  // "{0}. started {1:0}s ago. duration {2:0.000}s", or "{0}. started {1:0}s ago. -" while running.
  std::string ToString(float now) const;
  std::string ToString() const;
};

class DownloadManager : public util::SingletonInSceneDontDestroy<DownloadManager> {
  HARBOR_COMPONENT(DownloadManager)
 public:
  DownloadCollection DownloadDependencies(const std::vector<LocationPtr>& locations);
  DownloadCollection Download(const std::vector<LocationPtr>& locations) { return DownloadDependencies(locations); }
  // Loads the keys' locations (union, any type), then downloads what they need.
  engine::Task<DownloadCollection> Download(std::vector<std::string> keys);
  engine::Task<DownloadCollection> Download(std::string key);

  int GetDownloadCount() const { return static_cast<int>(m_downloadLocations.size()); }
  DownloadInfo GetDownloadInfo(int index) const;

  void Update() override;

 private:
  DownloadList m_downloadLocations;
};

}  // namespace harbor::content
