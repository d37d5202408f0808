/*
 * Keeps downloaded bundles on disk and answers from the file system, with no index in memory. A
 * download grows in the partial file, Commit renames it to the data file, and IsCached then finds
 * it, which brings ComputeSize down to 0. DropStalePartials and Clear work on the folder of one
 * bundle name.
 */
#include "catalog/bundle_cache.h"

#include <cstdio>
#include <filesystem>

#include "catalog/location.h"

namespace harbor::catalog {
namespace fs = std::filesystem;

long long BundleRequestData::ComputeSize(const BundleCache& cache) const {
  return remote && !cache.IsCached(*this) ? bundleSize : 0;
}

std::string BundleCache::FolderOf(const std::string& bundleName, const std::string& hash) const {
  return m_root + "/" + bundleName + "/" + hash;
}

std::string BundleCache::DataPath(const std::string& bundleName, const std::string& hash) const {
  return FolderOf(bundleName, hash) + "/__data";
}

std::string BundleCache::PartialPath(const std::string& bundleName, const std::string& hash) const {
  return FolderOf(bundleName, hash) + "/__partial";
}

// The size is compared, the content is not hashed again; a missing file or a failed size query
// counts as not cached.
bool BundleCache::IsCached(const BundleRequestData& bundle) const {
  std::error_code ec;
  const std::string path = DataPath(bundle.bundleName, bundle.hash);
  if (!fs::is_regular_file(path, ec)) return false;
  const auto size = fs::file_size(path, ec);
  return !ec && static_cast<long long>(size) == bundle.bundleSize;
}

bool BundleCache::Commit(const BundleRequestData& bundle, std::string* error) const {
  const std::string target = DataPath(bundle.bundleName, bundle.hash);
  // Both names lie in one folder, so this is a rename within one file system: the data file
  // appears whole, with no copying.
  if (std::rename(PartialPath(bundle.bundleName, bundle.hash).c_str(), target.c_str()) != 0) {
    *error = "cannot move the download into '" + target + "'";
    return false;
  }
  return true;
}

void BundleCache::DropStalePartials(const BundleRequestData& bundle) const {
  std::error_code ec;
  const fs::path folder = fs::path(m_root) / bundle.bundleName;
  // Without a folder for this bundle ec is set and the loop does not run.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == bundle.hash) continue;
    std::error_code ignored;
    fs::remove(it->path() / "__partial", ignored);
    fs::remove(it->path(), ignored);  // only when it is now empty
  }
}

bool BundleCache::Clear(const std::string& bundleName) const {
  std::error_code ec;
  fs::remove_all(fs::path(m_root) / bundleName, ec);
  return !ec;
}

// A missing root gives 0, and partial files count too.
long long BundleCache::BytesOccupied() const {
  long long total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(m_root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sizeError;
    if (it->is_regular_file(sizeError)) {
      const auto size = it->file_size(sizeError);
      if (!sizeError) total += static_cast<long long>(size);
    }
  }
  return total;
}

}  // namespace harbor::catalog
