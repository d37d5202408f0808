#include "storage/writable_file.h"

#include "engine/log.h"
#include "util/path_helper.h"

namespace harbor::storage {
namespace {

// The reason the name cannot be used, or null when it can.
const char* RejectReason(std::string_view folder, std::string_view fileName) {
  if (folder == "/") return "the writable folder is not known yet";
  if (fileName.empty()) return "the name is empty";
  // The file functions read a path up to its first NUL, which would name another file.
  if (fileName.find('\0') != std::string_view::npos) return "the name contains a NUL character";
  return nullptr;
}

}  // namespace

std::string WritableFilePath(std::string_view fileName, std::string_view logTag) {
  const std::string folder = util::PathHelper::GetWritablePath();
  if (const char* reason = RejectReason(folder, fileName)) {
    engine::Log::Error(std::string(logTag) + "Failed to use file '" + std::string(fileName) + "': " + reason + ".");
    return {};
  }
  return folder + std::string(fileName);
}

}  // namespace harbor::storage
