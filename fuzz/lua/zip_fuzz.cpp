// Unpacks arbitrary bytes as a zip archive into a fresh folder: any content gives true or false,
// and nothing is written outside the folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/log.h"
#include "lua/zip_helper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  static const fs::path root = [] {
    harbor::engine::Log::SetConsoleLevel(harbor::engine::LogType::Exception);
    return fs::temp_directory_path() / ("harbor-zip-fuzz-" + std::to_string(::getpid()));
  }();
  const fs::path target = root / "target";
  fs::create_directories(target);
  const fs::path archive = root / "input.zip";
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  harbor::lua::ZipHelper::UnZip(archive.string(), target.string());
  for (const auto& item : fs::directory_iterator(root))
    if (item.path() != target && item.path() != archive) std::abort();
  fs::remove_all(target);
  return 0;
}
