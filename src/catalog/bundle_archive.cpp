/*
 * Reads and writes bundles through libzip. A reader comes from Open or OpenMemory, which hand out
 * an object only once its archive is open, so Read and EntryNames use m_zip without a check.
 * WriteBundle does not need that class and builds a whole file in one call. Messages go to error,
 * which must not be null.
 */
#include "catalog/bundle_archive.h"

#include <zip.h>

namespace harbor::catalog {
namespace {

std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // Copied before zip_error_fini releases the text.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// Midnight, 1 January 1980: the earliest time a zip entry can hold.
constexpr time_t kFixedEntryTime = 315532800;

}  // namespace

std::unique_ptr<BundleArchive> BundleArchive::Open(const std::string& path, std::string* error) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!archive) {
    *error = ZipErrorText(code);
    return nullptr;
  }
  // The private constructor rules out std::make_unique.
  std::unique_ptr<BundleArchive> bundle(new BundleArchive());
  bundle->m_zip = archive;
  return bundle;
}

std::unique_ptr<BundleArchive> BundleArchive::OpenMemory(std::string bytes, std::string* error) {
  std::unique_ptr<BundleArchive> bundle(new BundleArchive());
  // With a free flag of 0 libzip reads this buffer in place, so the bytes move to their final home
  // first and must stay unchanged while the archive is open.
  bundle->m_memory = std::move(bytes);
  zip_error_t zerror;
  zip_error_init(&zerror);
  zip_source_t* source = zip_source_buffer_create(bundle->m_memory.data(), bundle->m_memory.size(), 0, &zerror);
  if (source) bundle->m_zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zerror);
  if (!bundle->m_zip) {
    *error = zip_error_strerror(&zerror);
    // libzip takes the source over only when the open succeeds; after a failure it is still ours
    // to free.
    if (source) zip_source_free(source);
    zip_error_fini(&zerror);
    return nullptr;
  }
  zip_error_fini(&zerror);
  return bundle;
}

BundleArchive::~BundleArchive() {
  // Discarding closes without writing. Members are destroyed after this body, so m_memory is still
  // there for an archive opened from memory.
  if (m_zip) zip_discard(m_zip);
}

std::optional<std::string> BundleArchive::Read(const std::string& entry, std::string* error, bool* damaged) const {
  if (damaged) *damaged = false;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(m_zip, entry.c_str(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
    *error = "no entry '" + entry + "'";
    return std::nullopt;
  }
  // Checked before the allocation below, which therefore stays within 1 GiB. Here, as for an
  // absent entry, damaged stays false.
  if (stat.size > kMaxEntryBytes) {
    *error = "entry '" + entry + "' is too large";
    return std::nullopt;
  }
  zip_file_t* file = zip_fopen_index(m_zip, stat.index, 0);
  if (!file) {
    *error = "cannot open entry '" + entry + "': " + zip_strerror(m_zip);
    if (damaged) *damaged = true;
    return std::nullopt;
  }
  std::string data(static_cast<std::size_t>(stat.size), '\0');
  zip_int64_t got = data.empty() ? 0 : zip_fread(file, data.data(), data.size());
  // Reading on to the end makes libzip check the entry's CRC.
  char extra = 0;
  // Must come back as 0: 1 means more data than listed, a negative value a read error. An empty
  // entry goes straight to this read.
  const zip_int64_t beyond = got == static_cast<zip_int64_t>(data.size()) ? zip_fread(file, &extra, 1) : 0;
  // Copied while the file is open, since zip_fclose releases the text.
  const std::string reason = zip_file_strerror(file);
  zip_fclose(file);
  if (got != static_cast<zip_int64_t>(data.size()) || beyond != 0) {
    *error = "entry '" + entry + "' is damaged: " + reason;
    if (damaged) *damaged = true;
    return std::nullopt;
  }
  return data;
}

std::vector<std::string> BundleArchive::EntryNames() const {
  std::vector<std::string> names;
  const zip_int64_t count = zip_get_num_entries(m_zip, 0);
  for (zip_int64_t i = 0; i < count; ++i)
    if (const char* name = zip_get_name(m_zip, static_cast<zip_uint64_t>(i), 0)) names.emplace_back(name);
  return names;
}

bool WriteBundle(const std::string& path, const std::vector<BundleFileEntry>& entries, bool compress,
                 std::string* error) {
  int code = 0;
  // ZIP_TRUNCATE disregards what the file held, so the result has just these entries.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    *error = ZipErrorText(code);
    return false;
  }
  for (const auto& entry : entries) {
    zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    // No overwrite flag is given, so a repeated entry name fails here and ends the write.
    const zip_int64_t index = source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (source) zip_source_free(source);
      *error = "cannot add '" + entry.name + "': " + zip_strerror(archive);
      zip_discard(archive);
      return false;
    }
    const auto at = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(archive, at, compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    zip_file_set_mtime(archive, at, kFixedEntryTime, 0);
  }
  // The buffers must live until zip_close writes them.
  if (zip_close(archive) != 0) {
    *error = zip_strerror(archive);
    // A failed zip_close leaves the archive open, so it still has to be released.
    zip_discard(archive);
    return false;
  }
  return true;
}

}  // namespace harbor::catalog
