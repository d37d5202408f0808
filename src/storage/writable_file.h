// Paths of the storage files in the writable data folder. A file name comes from the scripts, so
// it must stay inside that folder: no absolute path, no ".." step, no NUL.
#pragma once

#include <string>
#include <string_view>

namespace harbor::storage {

// The writable data folder + fileName; empty (and an error logged under logTag) when the name is
// not a relative path inside the folder or the folder is not known yet.
std::string WritableFilePath(std::string_view fileName, std::string_view logTag);

}  // namespace harbor::storage
