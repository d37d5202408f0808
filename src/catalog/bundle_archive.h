// Bundles are zip archives (libzip) whose entries are the asset files. Reading checks the archive's
// consistency and each entry's CRC, and caps entry sizes, since bundles arrive from the network.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct zip;

namespace harbor::catalog {

class BundleArchive {
 public:
  // Entries larger than this are refused (a damaged or hostile size field).
  static constexpr unsigned long long kMaxEntryBytes = 1ull << 30;

  // Null with `error` set when the file is missing or not a readable zip archive.
  static std::unique_ptr<BundleArchive> Open(const std::string& path, std::string* error);
  static std::unique_ptr<BundleArchive> OpenMemory(std::string bytes, std::string* error);
  ~BundleArchive();
  BundleArchive(const BundleArchive&) = delete;
  BundleArchive& operator=(const BundleArchive&) = delete;

  // The entry's bytes; none with `error` set when it is absent or damaged.
  // `damaged` (when given) tells a listed entry that cannot be read back intact from one that
  // is missing or too large.
  std::optional<std::string> Read(const std::string& entry, std::string* error, bool* damaged = nullptr) const;
  std::vector<std::string> EntryNames() const;

 private:
  BundleArchive() = default;
  struct zip* m_zip = nullptr;
  std::string m_memory;  // backs archives opened from memory
};

struct BundleFileEntry {
  std::string name;
  std::string data;
};

// Writes a zip archive with fixed entry times, so equal content gives equal bytes (and hashes).
bool WriteBundle(const std::string& path, const std::vector<BundleFileEntry>& entries, bool compress,
                 std::string* error);

}  // namespace harbor::catalog
