/*
 * Derives data paths from two folders copied out of the running engine, and deletes single files.
 * Init fills both copies; the path getters only append fixed parts to them, so a later change in
 * the engine shows only after another Init.
 */
#include "util/path_helper.h"

#include <filesystem>

#include "engine/engine.h"
#include "engine/log.h"

namespace harbor::util {

void PathHelper::Init() {
  engine::ApplicationInfo& app = engine::Engine::Get().app();
  s_writablePath = app.writablePath;
  s_dataPath = app.dataPath;
}

std::string PathHelper::GetWritablePath() { return s_writablePath + "/"; }

std::string PathHelper::GetCdnPath() { return GetWritablePath() + "cdn/"; }

std::string PathHelper::GetDataPath() { return s_dataPath + "/DataRaw/IslandConfig"; }

std::string PathHelper::GetExtension(std::string_view input) {
  // The dot must come after the last folder separator and must not end the name.
  const std::size_t dot = input.find_last_of('.');
  // In "a.b/file" the dot at 1 lies before the separator at 3, so the result is empty; "x.tar.gz"
  // gives ".gz".
  const std::size_t separator = input.find_last_of("/\\");
  if (dot == std::string_view::npos || (separator != std::string_view::npos && dot < separator)) return {};
  if (dot + 1 == input.size()) return {};
  return std::string(input.substr(dot));
}

bool FileHelper::RemoveFile(const std::string& fullPath) {
  if (fullPath.empty()) {
    engine::Log::Info("file path is null");
    return false;
  }
  // With an error code these calls report failure instead of throwing; a directory also fails the
  // regular-file test.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fullPath, ec)) {
    engine::Log::Info("file not exist");
    return false;
  }
  if (!std::filesystem::remove(fullPath, ec) || ec) {
    engine::Log::Error("[File][FileHelper]delete file " + fullPath + " exception: " + ec.message());
    return false;
  }
  return true;
}

}  // namespace harbor::util
