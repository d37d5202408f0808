// The check that keeps a test file requested by the test tool inside the automated-testing folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace harbor::testinput {

// `relative` below `root`, or none with the reason: for an empty or absolute path, for one that
// leaves `root` once "." and ".." are resolved, and for one that passes through a symbolic link
// (a link inside the folder could point anywhere). `root` must exist.
std::optional<std::filesystem::path> ResolveTestFilePath(const std::filesystem::path& root,
                                                         const std::string& relative, std::string& reason);

}  // namespace harbor::testinput
