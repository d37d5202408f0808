// Reads the local cache of server files: Lua code files for the Lua loader, text files and PNG
// images. The Lua side downloads the files and lists them here. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/texture.h"

namespace harbor::content {

class CDNLoader {
 public:
  static void Clear() { m_cdnFileVersions.clear(); }
  // `filePath` is relative to the cache folder; replaces an existing entry.
  static void AddFile(const std::string& filePath, const std::string& version) { m_cdnFileVersions[filePath] = version; }
  static const std::map<std::string, std::string, std::less<>>& fileVersions() { return m_cdnFileVersions; }

  // The deciphered bytes of the listed cache file of a Lua module ("a.b" -> "a/b.lua.bytes"), or
  // none when it is not listed or not on disk. Read errors throw std::runtime_error to the loader.
  static std::optional<std::string> LoadLuaFile(const std::string& fileName);
  // The file's text, deciphered when it is a data file (".bytes" below a "/Data/" folder) that
  // fails the plain-text test; none (logged) when it is missing or unreadable.
  static std::optional<std::string> LoadText(const std::string& fullPath);
  // Calls back once, inside the call, with a sprite of the PNG file or with null.
  static void LoadImage(const std::string& fullPath, const std::function<void(std::shared_ptr<engine::Sprite>)>& callback);
  // True for data that starts like a PNG file (137, 80) and ends like its end chunk (96, 130).
  static bool CheckPngImage(std::string_view pngData);

 private:
  static inline std::map<std::string, std::string, std::less<>> m_cdnFileVersions;
};

}  // namespace harbor::content
