// ZipHelper: packs a folder into a zip archive and unpacks an archive into a folder, for moving
// the Lua sources between a developer machine and a test device.
#pragma once

#include <string>

namespace harbor::lua {

class ZipHelper {
 public:
  // Writes `destinationZipFilePath` (replacing it) with the files under `sourceFilePath`, stored
  // by their path relative to that folder. Files directly in the folder are taken when `filter` is
  // empty or their path contains it; files in sub-folders are all taken. Throws std::runtime_error.
  static void CreateZip(const std::string& sourceFilePath, const std::string& destinationZipFilePath,
                        const std::string& filter);
  // Extracts every entry into `unZipDir` (empty: the archive's path without its extension). An
  // entry whose path would land outside that folder is skipped. False, with the error logged,
  // when the archive is missing or cannot be read or written out.
  static bool UnZip(const std::string& zipFilePath, const std::string& unZipDir);
};

}  // namespace harbor::lua
