/*
 * Saves files so that a reader finds either the old content or the complete new one. A write
 * request is checked on the calling thread, its bytes go to a temporary file on a worker, and the
 * dispatcher brings the outcome back to the main thread, where the rename and the callback happen.
 * A shared job object carries paths, bytes and error text between these steps. The startup cleanup
 * recognises leftovers by name alone, so it must run before the first write.
 */
#include "content/cdn_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "engine/engine.h"
#include "engine/file_io.h"
#include "engine/log.h"
#include "util/path_helper.h"

namespace harbor::content {
namespace fs = std::filesystem;
namespace {

constexpr const char* kTag = "[File][CDNWriter]";

std::string FolderOf(const std::string& fullPath) { return fs::path(fullPath).parent_path().string(); }

// "temp_<n>_<name>", as GetTempFilePath names them.
bool IsWriterTempName(std::string_view name) {
  // With "temp_12_a.txt" the remainder is "12_a.txt", the digits end at index 2 and a name follows
  // the underscore, so it matches. "temp__a.txt" has no digits, and "temp_12_" has no name after
  // them; both are refused, which keeps the cleanup away from files that only share the prefix.
  if (!name.starts_with("temp_")) return false;
  name.remove_prefix(5);
  const std::size_t digits = name.find_first_not_of("0123456789");
  return digits != 0 && digits != std::string_view::npos && name[digits] == '_' && digits + 1 < name.size();
}

// Writes every byte and syncs it to disk; the reason of a failure in `error`.
bool WriteAndSync(const std::string& path, const std::string& bytes, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  std::size_t written = 0;
  // A single write may accept fewer bytes than offered, so the loop continues from the count
  // reached. An interrupted call is repeated and does not count as a failure.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  // Syncing before the rename matters: otherwise a crash could leave the target name pointing at
  // content that never reached the disk.
  const bool synced = ::fsync(fd) == 0;
  if (!synced) *error = std::strerror(errno);
  // The descriptor is closed even when the sync failed, because close stands first in the
  // condition.
  return ::close(fd) == 0 && synced;
}

// Result of a worker's write, handed to the main thread by the dispatcher.
struct WriteJob {
  std::string target;
  std::string temp;
  std::string bytes;
  std::string error;
  CDNWriter::WriteCallback callback;
};

// Runs on the main thread. ReplaceFile calls its callback before it returns, so the lambda may
// capture the local flag by reference, and a failed rename turns the outcome into false. The
// temporary file is then removed before the caller hears of it.
void Finish(const std::shared_ptr<WriteJob>& job, bool written) {
  if (!written) engine::Log::Error(std::string(kTag) + "write file " + job->target + " exception: " + job->error);
  else CDNWriter::ReplaceFile(job->target, job->temp, [&written](bool ok, const std::string&) { written = ok; });
  std::error_code ec;
  if (!written) fs::remove(job->temp, ec);
  if (job->callback) job->callback(written);
}

}  // namespace

void CDNWriter::WriteFileBytesAsync(const std::string& fullPath, std::string bytes, WriteCallback callback) {
  // Reports a refusal at once, inside the call, unlike a write's outcome, which comes through the
  // dispatcher. It refers to the callback parameter, so it must not be used after that parameter
  // has been moved into the job.
  auto fail = [&callback](const std::string& message) {
    engine::Log::Error(std::string(kTag) + message);
    if (callback) callback(false);
  };
  if (fullPath.empty()) return fail("write file error: content or path is null");
  if (FolderOf(fullPath).empty()) return fail("write file error: directory is null");
  if (!CreateDirectoryIfNotExist(fullPath))
    return fail("write file " + fullPath + " exception: cannot create the folder");
  auto job = std::make_shared<WriteJob>();
  job->target = fullPath;
  // A fresh name per write, so two writes of one target never share a temporary file.
  job->temp = GetTempFilePath(fullPath);
  job->bytes = std::move(bytes);
  job->callback = std::move(callback);
  engine::Engine& engine = engine::Engine::Get();
  engine::MainThreadDispatcher* dispatcher = &engine.dispatcher();
  // The worker owns the job until it posts it back to the main thread.
  engine.workers().Post([job, dispatcher] {
    const bool written = WriteAndSync(job->temp, job->bytes, &job->error);
    // Frees the content on the worker, so large data is not held while the job waits for the main
    // thread.
    job->bytes.clear();
    dispatcher->Post([job, written] { Finish(job, written); });
  });
}

std::string CDNWriter::GetTempFilePath(const std::string& fullPath) {
  const std::string folder = FolderOf(fullPath);
  if (folder.empty()) {
    engine::Log::Error(std::string(kTag) + "write file error: directory is null");
    return "";
  }
  CreateDirectoryIfNotExist(fullPath);
  // The temporary file shares the target's folder and so its file system, which rename needs to
  // replace in one step. The counter has no lock, so names must be drawn from one thread.
  const std::string path = folder + "/temp_" + std::to_string(m_iFileIndex) + "_" + fs::path(fullPath).filename().string();
  ++m_iFileIndex;
  return path;
}

void CDNWriter::ReplaceFile(const std::string& fullPath, const std::string& tmpFullPath, const ReplaceCallback& callback) {
  // rename replaces the target in one step: readers see the old file or the new one.
  if (std::rename(tmpFullPath.c_str(), fullPath.c_str()) != 0) {
    const std::string message = std::strerror(errno);
    engine::Log::Error(std::string(kTag) + "ReplaceFile file " + fullPath + " exception: " + message);
    if (callback) callback(false, message);
    return;
  }
  if (callback) callback(true, "");
}

bool CDNWriter::CreateDirectoryIfNotExist(const std::string& fullPath) {
  const std::string folder = FolderOf(fullPath);
  if (folder.empty()) return false;
  std::error_code ec;
  fs::create_directories(folder, ec);
  return !ec && fs::is_directory(folder, ec);
}

void CDNWriter::RemoveStaleTempFiles() {
  std::error_code ec;
  int removed = 0;
  for (fs::recursive_directory_iterator it(util::PathHelper::GetCdnPath(), ec), end; !ec && it != end; it.increment(ec)) {
    // Separate error codes keep a problem with one entry from ending the walk, which stops as soon
    // as its own code is set, as for a missing cache folder.
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    const std::string name = it->path().filename().string();
    if (!IsWriterTempName(name) && !engine::IsAtomicWriteLeftover(name)) continue;
    std::error_code removal;
    if (fs::remove(it->path(), removal)) ++removed;
    else engine::Log::Warning(std::string(kTag) + "Failed to remove '" + it->path().string() + "': " + removal.message() + ".");
  }
  if (removed > 0) engine::Log::Info(std::string(kTag) + "removed " + std::to_string(removed) + " stale temporary files");
}

}  // namespace harbor::content
