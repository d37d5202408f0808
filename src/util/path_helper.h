// The writable data folder and the application's data folder, and the paths derived from them.
// Init() must run before any path is asked for; main thread only.
#pragma once

#include <string>
#include <string_view>

namespace harbor::util {

class PathHelper {
 public:
  // Reads both folders from the running engine.
  static void Init();
  // The writable data folder with a trailing "/".
  static std::string GetWritablePath();
  // The local CDN cache folder below the writable folder.
  static std::string GetCdnPath();
  // The extension of a file name with its leading dot, or empty.
  static std::string GetExtension(std::string_view input);
  static std::string GetDataPath();

 private:
  static inline std::string s_writablePath;
  static inline std::string s_dataPath;
};

class FileHelper {
 public:
  // Deletes the file; false (logged) when the path is empty, there is no file or deleting failed.
  static bool RemoveFile(const std::string& fullPath);
};

}  // namespace harbor::util
