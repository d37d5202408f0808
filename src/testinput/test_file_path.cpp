/*
 * Turns a relative path into one below a root folder, first by looking at its text alone and then
 * by walking the parts that exist on disk.
 */
#include "testinput/test_file_path.h"

#include <system_error>


namespace harbor::testinput {
namespace fs = std::filesystem;

std::optional<fs::path> ResolveTestFilePath(const fs::path& root, const std::string& relative, std::string& reason) {
  const fs::path requested(relative);
  if (relative.empty()) {
    reason = "the path is empty";
    return std::nullopt;
  }
  if (requested.is_absolute() || requested.has_root_name() || requested.has_root_directory()) {
    reason = "the path is absolute";
    return std::nullopt;
  }
  const fs::path normal = requested.lexically_normal();
  // "a/.." normalizes to "." and "a/" has no file name; both name a folder, not a file, and are
  // refused.
  if (normal.empty() || normal == "." || *normal.begin() == ".." || !normal.has_filename()) {
    reason = "the path leaves the test folder";
    return std::nullopt;
  }
  // Every part that exists already must be a plain folder (or, last, a plain file): no link.
  fs::path walked = root;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(root, ec))) {
    reason = "the test folder is a symbolic link";
    return std::nullopt;
  }
  for (const fs::path& part : normal) {
    walked /= part;
    // symlink_status looks at the link itself and not its target, and the error code keeps a
    // missing part from throwing.
    const fs::file_status status = fs::symlink_status(walked, ec);
    if (fs::is_symlink(status)) {
      reason = "the path passes through a symbolic link";
      return std::nullopt;
    }
    if (!fs::exists(status)) break;
  }
  return root / normal;
}

}  // namespace harbor::testinput
