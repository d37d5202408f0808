// The bundle cache: verified remote bundles at "<root>/<bundle name>/<hash>/__data", and the
// partial download of a bundle at "<root>/<bundle name>/<hash>/__partial" beside it, so a
// download is only ever resumed for the very same bundle hash.
#pragma once

#include <string>

namespace harbor::catalog {

struct BundleRequestData;

class BundleCache {
 public:
  explicit BundleCache(std::string root) : m_root(std::move(root)) {}

  const std::string& root() const { return m_root; }
  std::string FolderOf(const std::string& bundleName, const std::string& hash) const;
  std::string DataPath(const std::string& bundleName, const std::string& hash) const;
  std::string PartialPath(const std::string& bundleName, const std::string& hash) const;

  // The verified file is there with the expected size.
  bool IsCached(const BundleRequestData& bundle) const;
  // Moves a verified partial file into place. False, with `error` set, when that fails.
  bool Commit(const BundleRequestData& bundle, std::string* error) const;
  // Removes partial files of other hashes of the bundle: a new release never completes them.
  void DropStalePartials(const BundleRequestData& bundle) const;
  // Removes every cached version of the bundle. False when something could not be removed.
  bool Clear(const std::string& bundleName) const;
  // Bytes of all files below the root.
  long long BytesOccupied() const;

 private:
  std::string m_root;
};

}  // namespace harbor::catalog
