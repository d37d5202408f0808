#include "storage/writable_file.h"

#include "engine/log.h"
#include "util/path_helper.h"

namespace harbor::storage {
namespace {

// The reason fileName cannot name a file inside the folder, or null when it can.
const char* RejectReason(std::string_view fileName) {
  if (fileName.empty()) return "the name is empty";
  if (fileName.find('\0') != std::string_view::npos) return "the name contains a NUL character";
  if (fileName.front() == '/' || fileName.front() == '\\') return "the name is an absolute path";
  std::size_t start = 0;
  while (start <= fileName.size()) {
    std::size_t end = fileName.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = fileName.size();
    if (fileName.substr(start, end - start) == "..") return "the name leaves the writable folder";
    start = end + 1;
  }
  const char last = fileName.back();
  if (last == '/' || last == '\\') return "the name is a folder";
  return nullptr;
}

}  // namespace

std::string WritableFilePath(std::string_view fileName, std::string_view logTag) {
  const std::string folder = util::PathHelper::GetWritablePath();
  const char* reason = folder == "/" ? "the writable folder is not known" : RejectReason(fileName);
  if (reason != nullptr) {
    engine::Log::Error(std::string(logTag) + "Failed to use file '" + std::string(fileName) + "': " + reason + ".");
    return {};
  }
  return folder + std::string(fileName);
}

}  // namespace harbor::storage
