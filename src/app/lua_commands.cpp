#include "app/lua_commands.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/client.h"
#include "engine/settings.h"
#include "lua/lua_content.h"
#include "lua/lua_file_pack.h"
#include "lua/lua_script_runner.h"
#include "util/path_helper.h"

namespace harbor::app {
namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr std::string_view kCipherKeySetting = "content.fileCipherKey";

struct LuaOptions {
  std::string settingsPath = "config/dev.json";
  bool fast = false;
  lua::LuaScriptOptions script;
};

bool ParseLuaOptions(int argc, char** argv, LuaOptions& options) {
  int i = 0;
  for (; i < argc && std::string_view(argv[i]).starts_with("--"); ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--settings" && i + 1 < argc) options.settingsPath = argv[++i];
    else if (arg == "--max-frames" && i + 1 < argc) options.script.maxFrames = std::atoi(argv[++i]);
    else if (arg == "--fast") options.fast = true;
    else if (arg == "--strict") options.script.strict = true;
    else {
      std::fprintf(stderr, "harbor lua: unknown option '%s'\n", argv[i]);
      return false;
    }
  }
  if (i == argc) {
    std::fprintf(stderr,
                 "usage: harbor lua [--settings FILE] [--max-frames N] [--fast] [--strict] SCRIPT.lua [args...]\n");
    return false;
  }
  options.script.file = argv[i++];
  for (; i < argc; ++i) options.script.args.emplace_back(argv[i]);
  return true;
}

}  // namespace

int LuaCommand(int argc, char** argv) {
  LuaOptions options;
  if (!ParseLuaOptions(argc, argv, options)) return 2;
  try {
    const engine::Settings settings = engine::Settings::LoadFile(options.settingsPath);
    std::unique_ptr<engine::Clock> clock;
    engine::ManualClock* manual = nullptr;
    if (options.fast) {
      auto owned = std::make_unique<engine::ManualClock>();
      manual = owned.get();
      clock = std::move(owned);
    }
    Client client(settings, std::move(clock));
    engine::Engine& engine = client.engine();
    // The boot flow is not run here, so the storage files' folder is set up directly.
    util::PathHelper::Init();
    lua::LuaScriptRunner runner(engine);
    auto next = std::chrono::steady_clock::now();
    return runner.Run(options.script, [&] {
      if (manual) {
        manual->Advance(kFrameSeconds);
      } else {
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(kFrameSeconds));
        std::this_thread::sleep_until(next);
      }
      engine.Frame();
    });
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "harbor lua: %s\n", failure.what());
    return 1;
  }
}

int PackCommand(int argc, char** argv) {
  std::string settingsPath = "config/dev.json";
  bool plain = false;
  std::vector<std::string> paths;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--settings" && i + 1 < argc) settingsPath = argv[++i];
    else if (arg == "--plain") plain = true;
    else paths.emplace_back(arg);
  }
  if (paths.size() != 2) {
    std::fprintf(stderr, "usage: harbor pack [--settings FILE] [--plain] SOURCE_FOLDER PACK_FILE\n");
    return 2;
  }
  try {
    std::string key;
    if (!plain) {
      key = engine::Settings::LoadFile(settingsPath).GetString(kCipherKeySetting);
      if (key.empty())
        throw std::runtime_error("the settings lack '" + std::string(kCipherKeySetting) + "' (or pass --plain)");
    }
    lua::LuaFilePack::Pack(paths[0], paths[1]);
    if (!plain) {
      std::vector<std::uint8_t> bytes;
      {
        std::ifstream in(paths[1], std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
      }
      lua::XorWithKey(bytes, key);
      std::ofstream out(paths[1], std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!out.flush()) throw std::runtime_error("Failed to write '" + paths[1] + "': the write did not complete.");
    }
    std::printf("Packed '%s' into '%s'%s.\n", paths[0].c_str(), paths[1].c_str(), plain ? "" : " (enciphered)");
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "harbor pack: Failed to pack '%s': %s\n", paths[0].c_str(), failure.what());
    return 1;
  }
}

}  // namespace harbor::app
