/*
 * Reads whole files, and replaces a file by filling a sibling temporary and renaming it over the
 * target. Both replacing functions share one routine and differ only in whether it syncs;
 * SyncFileAndFolder does the sync afterwards. Failures return false with the errno text.
 */
#include "engine/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace harbor::engine {
namespace {

bool Fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

bool WriteAll(int fd, std::string_view data) {
  // write may take fewer bytes than offered, so the accepted part is dropped and the rest sent
  // again: 10 bytes with 4 taken leave 6 for the next pass. EINTR means nothing was written, so
  // the same bytes are retried.
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Makes the rename itself durable.
void SyncFolder(const std::filesystem::path& folder) {
  // A bare file name has an empty parent path, which stands for the working directory.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  // An empty file sets the fail bit on `text`, not on `in`, so it reads as an empty string rather
  // than nullopt.
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

namespace {

// Writes `data` to a temporary file beside `path` and renames it over `path`; with `sync`, the
// data reaches the disk before the rename and the rename before the return.
bool ReplaceWithTemporary(const std::string& path, std::string_view data, bool sync, std::string* error) {
  std::filesystem::path target(path);
  std::error_code ec;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  // It sits beside the target because rename cannot cross file systems. The pid separates
  // processes and is the suffix IsAtomicWriteLeftover recognises.
  std::string temp = path + ".tmp" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(error, std::strerror(errno));
  if (!WriteAll(fd, data) || (sync && ::fsync(fd) != 0)) {
    // Copied first, because close and unlink may overwrite errno.
    std::string reason = std::strerror(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return Fail(error, reason);
  }
  // close can report a delayed write error, so the rename waits for its success.
  if (::close(fd) != 0) {
    std::string reason = std::strerror(errno);
    ::unlink(temp.c_str());
    return Fail(error, reason);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::string reason = std::strerror(errno);
    ::unlink(temp.c_str());
    return Fail(error, reason);
  }
  if (sync) SyncFolder(target.parent_path());
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view data, std::string* error) {
  return ReplaceWithTemporary(path, data, true, error);
}

bool ReplaceFile(const std::string& path, std::string_view data, std::string* error) {
  return ReplaceWithTemporary(path, data, false, error);
}

bool SyncFileAndFolder(const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(error, std::strerror(errno));
  const bool synced = ::fsync(fd) == 0;
  const std::string reason = synced ? std::string() : std::strerror(errno);
  ::close(fd);
  if (!synced) return Fail(error, reason);
  SyncFolder(std::filesystem::path(path).parent_path());
  return true;
}

bool IsAtomicWriteLeftover(std::string_view fileName) {
  const std::size_t at = fileName.rfind(".tmp");
  // "save.json.tmp42" has the marker at 9 and passes on "42"; ".tmp42" has no name before the
  // marker and "a.tmp" no digits after it, so both fail.
  if (at == std::string_view::npos || at == 0 || at + 4 == fileName.size()) return false;
  const std::string_view pid = fileName.substr(at + 4);
  return std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace harbor::engine
