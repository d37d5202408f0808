// Paths of the storage files: the writable data folder + the file name the scripts give.
// Checks only what would make the path name another file than the one reported.
#pragma once

#include <string>
#include <string_view>

namespace harbor::storage {

// The writable data folder + fileName; empty (and an error logged under logTag) when the name is
// empty or holds a NUL, or the folder is not known yet.
std::string WritableFilePath(std::string_view fileName, std::string_view logTag);

}  // namespace harbor::storage
