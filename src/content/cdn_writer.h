// Writes files into the local cache of server files safely: through a temporary file in the
// target's folder that replaces the target only once it is wholly on disk.
#pragma once

#include <functional>
#include <string>

namespace harbor::content {

class CDNWriter {
 public:
  using WriteCallback = std::function<void(bool)>;
  using ReplaceCallback = std::function<void(bool, const std::string&)>;

  // Writes on a worker thread; the callback (may be empty) runs on the main thread inside a later
  // frame. On failure the target is untouched and the temporary file is removed.
  static void WriteFileBytesAsync(const std::string& fullPath, std::string bytes, WriteCallback callback);
  // A fresh "temp_<n>_<name>" path in the target's folder (created when missing); "" (logged)
  // for a path without a folder.
  static std::string GetTempFilePath(const std::string& fullPath);
  // Moves the temporary file over the target in one step.
  static void ReplaceFile(const std::string& fullPath, const std::string& tmpFullPath, const ReplaceCallback& callback);
  // Creates the folder of a file path when missing. False when that fails.
  static bool CreateDirectoryIfNotExist(const std::string& fullPath);
  // Removes the temporary files that writes cut off by a kill left below the cache folder (the
  // writer's "temp_<n>_<name>" and "<name>.tmp<pid>" of the URL image cache). Once at start, before
  // any write: a write in flight would lose its file.
  static void RemoveStaleTempFiles();

 private:
  static inline int m_iFileIndex = 0;
};

}  // namespace harbor::content
