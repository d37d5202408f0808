/*
 * Turns files already on disk into Lua code, text or sprites. Lua modules are served only when
 * their path is in the shared version table, while text and images are looked up by full path
 * alone. Code and data files pass through Crypt, so its key has to be set before they are read.
 * Text and image failures are logged and become an empty result; a failed code read is thrown to
 * the caller.
 */
#include "content/cdn_loader.h"

#include <algorithm>
#include <filesystem>

#include "content/crypt.h"
#include "engine/file_io.h"
#include "engine/log.h"
#include "util/path_helper.h"

namespace harbor::content {
namespace fs = std::filesystem;

std::optional<std::string> CDNLoader::LoadLuaFile(const std::string& fileName) {
  std::string relative = fileName;
  std::replace(relative.begin(), relative.end(), '.', '/');
  relative += ".lua.bytes";
  // The table is keyed by the converted path: "ui.main" is looked up as "ui/main.lua.bytes", so
  // AddFile entries need forward slashes and the full ending.
  if (!m_cdnFileVersions.contains(relative)) return std::nullopt;
  const std::string path = util::PathHelper::GetCdnPath() + relative;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  auto bytes = engine::ReadWholeFile(path);
  if (!bytes) throw std::runtime_error("Failed to read '" + path + "': it cannot be opened.");
  Crypt::CryptBytes(*bytes);
  return bytes;
}

std::optional<std::string> CDNLoader::LoadText(const std::string& fullPath) {
  std::error_code ec;
  if (!fs::is_regular_file(fullPath, ec)) {
    engine::Log::Info("CDNLoader LoadText " + fullPath + " not exist");
    return std::nullopt;
  }
  try {
    auto bytes = engine::ReadWholeFile(fullPath);
    if (!bytes) throw std::runtime_error("the file cannot be read");
    // An empty or blank file also fails the plain-text test and goes to the cipher, which throws
    // when no key is set; the catch below turns that into none.
    if (fullPath.ends_with(".bytes") && fullPath.find("/Data/") != std::string::npos && !Crypt::IsJsonStarted(*bytes))
      Crypt::CryptBytes(*bytes);
    return bytes;
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("CDNLoader LoadText exception ") + e.what());
    return std::nullopt;
  }
}

void CDNLoader::LoadImage(const std::string& fullPath, const std::function<void(std::shared_ptr<engine::Sprite>)>& callback) {
  std::error_code ec;
  if (!fs::is_regular_file(fullPath, ec)) {
    engine::Log::Info("CDNLoader LoadImage " + fullPath + " not exist");
    callback(nullptr);
    return;
  }
  std::shared_ptr<engine::Sprite> sprite;
  try {
    auto bytes = engine::ReadWholeFile(fullPath);
    if (!bytes) throw std::runtime_error("the file cannot be read");
    if (CheckPngImage(*bytes)) {
      std::string error;
      auto texture = engine::Texture2D::DecodePng(*bytes, fs::path(fullPath).filename().string(), &error);
      if (!texture) throw std::runtime_error(error);
      sprite = std::make_shared<engine::Sprite>();
      sprite->name = texture->name;
      sprite->rect = {0, 0, static_cast<float>(texture->width), static_cast<float>(texture->height)};
      sprite->pivot = {0.5f, 0.5f};
      sprite->texture = std::move(texture);
    }
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("CDNLoader LoadImage exception ") + e.what());
    sprite = nullptr;
  }
  // Called outside the try block, so an exception from the callback is not taken for a decoding
  // error and cannot cause a second call. Data that fails the PNG check arrives here as null
  // without a log entry.
  callback(std::move(sprite));
}

bool CDNLoader::CheckPngImage(std::string_view pngData) {
  if (pngData.size() <= 4) return false;
  // Joins two byte values as decimal text, so 137 and 80 give "13780".
  auto digits = [](unsigned char a, unsigned char b) { return std::to_string(a) + std::to_string(b); };
  const auto* bytes = reinterpret_cast<const unsigned char*>(pngData.data());
  const std::size_t n = pngData.size();
  return digits(bytes[0], bytes[1]) == "13780" && digits(bytes[n - 2], bytes[n - 1]) == "96130";
}

}  // namespace harbor::content
