/*
 * Packs folders and unpacks archives with libzip. Packing checks the source, opens the archive,
 * queues files in a recursive walk and writes them on the final close, so a failure before that
 * discards the pending changes. Unpacking goes entry by entry: each name becomes a target path, is
 * checked against the output folder and is then extracted. The helpers report failures by
 * throwing; CreateZip lets the exception out, while UnZip turns one raised during extraction into
 * a log line and false.
 */
#include "lua/zip_helper.h"

#include <zip.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "engine/log.h"

namespace harbor::lua {
namespace {

namespace fs = std::filesystem;

constexpr int kCompressionLevel = 6;
constexpr std::size_t kCopyBlockBytes = 4096;

// Discards rather than closes, so an archive abandoned by an exception is not written. A
// successful zip_close frees the handle itself, which is why CreateZip then releases it from the
// pointer.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

std::string ArchiveError(zip_t* archive) { return zip_strerror(archive); }

// A failed zip_open returns no archive to ask, so the text is built from the code. It is copied
// before zip_error_fini because it belongs to the error object.
std::string OpenError(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// libzip reads the file only when the archive is closed, so the file must stay in place until
// CreateZip has finished.
void AddFile(zip_t* archive, const fs::path& file, const std::string& entryName) {
  zip_source_t* source = zip_source_file(archive, file.c_str(), 0, -1);
  if (!source) throw std::runtime_error("Failed to read '" + file.string() + "': " + ArchiveError(archive));
  const zip_int64_t index = zip_file_add(archive, entryName.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // zip_file_add takes over the source only on success; after a failure it still has to be freed
    // here.
    zip_source_free(source);
    throw std::runtime_error("Failed to add '" + entryName + "': " + ArchiveError(archive));
  }
  const auto entry = static_cast<zip_uint64_t>(index);
  zip_set_file_compression(archive, entry, ZIP_CM_DEFLATE, kCompressionLevel);
  // The entry carries the time of packing, not the file's own modification time.
  zip_file_set_mtime(archive, entry, std::time(nullptr), 0);
}

// The filter applies to the top folder only: sub-folders are walked with an empty filter.
void AddFolder(zip_t* archive, const fs::path& folder, std::size_t rootLength, const std::string& filter) {
  for (const fs::directory_entry& item : fs::directory_iterator(folder)) {
    const std::string path = item.path().generic_string();
    if (item.is_directory()) {
      AddFolder(archive, item.path(), rootLength, {});
    } else if (item.is_regular_file() && (filter.empty() || path.find(filter) != std::string::npos)) {
      // Cuts off the root with its trailing slash: for the root '/a/lua/' of 7 characters,
      // '/a/lua/ui/x.lua' is stored as 'ui/x.lua'. Only files become entries, so an empty folder
      // leaves no trace.
      AddFile(archive, item.path(), path.substr(rootLength));
    }
  }
}

// Whether `path` lies inside `folder` (both made absolute, ".." and symlinks resolved).
bool IsInside(const fs::path& folder, const fs::path& path) {
  const fs::path base = fs::weakly_canonical(folder);
  const fs::path resolved = fs::weakly_canonical(path);
  // Compares whole path components, so '/out/ab' does not count as inside '/out/a', as it would in
  // a plain prefix test.
  auto [baseEnd, _] = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
  return baseEnd == base.end() && resolved != base;
}

void Extract(zip_t* archive, zip_uint64_t index, const fs::path& target) {
  Entry entry(zip_fopen_index(archive, index, 0));
  if (!entry) throw std::runtime_error("Failed to open entry " + std::to_string(index) + ": " + ArchiveError(archive));
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("Failed to create '" + target.string() + "'.");
  char block[kCopyBlockBytes];
  zip_int64_t read = 0;
  while ((read = zip_fread(entry.get(), block, sizeof block)) > 0) out.write(block, static_cast<std::streamsize>(read));
  if (read < 0)
    throw std::runtime_error("Failed to read entry '" + target.filename().string() + "': " +
                             zip_file_strerror(entry.get()));
  // A failed write leaves the stream in its error state, so this one check covers the loop as well
  // as the final flush.
  if (!out.flush()) throw std::runtime_error("Failed to write '" + target.string() + "'.");
}

void UnZipInto(const std::string& zipFilePath, const std::string& folder) {
  int code = 0;
  Archive archive(zip_open(zipFilePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!archive) throw std::runtime_error("Failed to open '" + zipFilePath + "': " + OpenError(code));
  fs::create_directories(folder);
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* name = zip_get_name(archive.get(), index, 0);
    if (!name || !*name) continue;
    // The name is appended as text, not with the path operator, so an absolute name such as '/x'
    // becomes 'out//x' and stays below the folder. This relies on the folder ending in '/', which
    // UnZip ensures.
    const fs::path target = fs::path(folder + name).lexically_normal();
    if (!IsInside(folder, target)) {
      engine::Log::Warning("ZipHelper UnZip skips '" + std::string(name) + "': it lies outside '" + folder + "'.");
      continue;
    }
    const std::string_view entryName = name;
    if (entryName.back() == '/')
      fs::create_directories(target);
    else
      Extract(archive.get(), index, target);
  }
}

}  // namespace

void ZipHelper::CreateZip(const std::string& sourceFilePath, const std::string& destinationZipFilePath,
                          const std::string& filter) {
  std::string source = sourceFilePath;
  if (source.empty() || source.back() != '/') source.push_back('/');
  if (!fs::is_directory(source)) throw std::runtime_error("Failed to zip '" + source + "': it is not a folder.");
  int code = 0;
  Archive archive(zip_open(destinationZipFilePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!archive)
    throw std::runtime_error("Failed to create '" + destinationZipFilePath + "': " + OpenError(code));
  AddFolder(archive.get(), source, source.size(), filter);
  if (zip_close(archive.get()) != 0)
    throw std::runtime_error("Failed to write '" + destinationZipFilePath + "': " + ArchiveError(archive.get()));
  archive.release();
}

bool ZipHelper::UnZip(const std::string& zipFilePath, const std::string& unZipDir) {
  if (zipFilePath.empty() || !fs::is_regular_file(zipFilePath)) return false;
  std::string folder = unZipDir.empty() ? fs::path(zipFilePath).replace_extension().string() : unZipDir;
  if (folder.back() != '/') folder.push_back('/');
  try {
    UnZipInto(zipFilePath, folder);
    return true;
  } catch (const std::exception& failure) {
    engine::Log::Error(std::string("ZipHelper UnZip exception ") + failure.what());
    return false;
  }
}

}  // namespace harbor::lua
