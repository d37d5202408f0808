/*
 * Registers two subcommands and does their work. CLI11 parses the arguments into a shared options
 * struct, and the subcommand's callback passes that struct to one function whose return value
 * becomes the exit status. The script path builds a Client, steps the engine until the content
 * catalog is ready, then hands the same frame-stepping function to the script runner. The pack
 * path writes the pack first and enciphers the finished file afterwards. Both turn a thrown
 * exception into a message on the error stream and status 1.
 */
#include "app/lua_commands.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/client.h"
#include "app/command_line.h"
#include "content/content_boot.h"
#include "engine/settings.h"
#include "lua/lua_content.h"
#include "lua/lua_file_pack.h"
#include "lua/lua_script_runner.h"
#include "util/path_helper.h"

namespace harbor::app {
namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;
// At 1/60 s a frame this is 60 s of engine time, which with --fast passes without any waiting.
constexpr int kCatalogFrames = 3600;
constexpr std::string_view kCipherKeySetting = "content.fileCipherKey";
constexpr const char* kDefaultSettings = "config/dev.json";

struct LuaOptions {
  std::string settingsPath;
  bool fast = false;
  lua::LuaScriptOptions script;
};

struct PackOptions {
  std::string settingsPath;
  bool plain = false;
  std::string source, pack;
};

// The settings file given, or the default, which is named on the terminal: a script run from
// another folder would otherwise read settings that the user did not think of.
engine::Settings LoadSettings(const std::string& given, const char* command) {
  if (!given.empty()) return engine::Settings::LoadFile(given);
  // Goes to the error stream, so it does not mix with what is printed on standard output.
  std::fprintf(stderr, "harbor %s: using the settings %s (the default; --settings FILE names another)\n", command,
               kDefaultSettings);
  return engine::Settings::LoadFile(kDefaultSettings);
}

// View and content scripts load through the content catalog, as in the game. Without a packaged
// release the failure is logged and the script runs on; its loads then fail as they would.
void InitializeCatalog(engine::Engine& engine, const std::function<void()>& stepFrame) {
  bool done = false;
  // The flag comes in as a parameter because a coroutine's frame keeps its parameters, while
  // captures would stay in the lambda object.
  auto initialize = [](bool& finished) -> engine::Task<void> {
    auto initializing = content::InitializeContent();
    co_await initializing;
    finished = true;
  };
  engine.StartTask(initialize(done), nullptr, "harbor lua: content catalog");
  // Frames must be stepped here, since nothing else drives the engine yet. The flag is tested
  // before each step, so a task that finishes early costs no further frames.
  for (int frame = 0; !done && frame < kCatalogFrames; ++frame) stepFrame();
  if (!done)
    throw std::runtime_error("the content catalog did not initialise within " + std::to_string(kCatalogFrames) +
                             " frames");
}

// The order matters: the client must exist before the paths and the catalog are set up, and the
// catalog must be ready before the runner starts the script. The status is the runner's own unless
// something throws.
int RunLua(const LuaOptions& options) {
  try {
    const engine::Settings settings = LoadSettings(options.settingsPath, "lua");
    std::unique_ptr<engine::Clock> clock;
    // Ownership of the clock moves into the client, so this plain pointer is kept to advance it.
    // It stays null in real time, which is also how stepFrame tells the two modes apart.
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
    auto next = std::chrono::steady_clock::now();
    const std::function<void()> stepFrame = [&] {
      if (manual) {
        // Advanced before the frame runs, so that frame already sees the new time.
        manual->Advance(kFrameSeconds);
      } else {
        // The deadline grows from the last deadline, not from the present, so delays do not add
        // up. With deadlines at 16.7, 33.3 and 50 ms, a frame that ends at 40 ms is followed at
        // once by the next, and the one after can start on time at 50.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(kFrameSeconds));
        std::this_thread::sleep_until(next);
      }
      engine.Frame();
    };
    InitializeCatalog(engine, stepFrame);
    lua::LuaScriptRunner runner(engine);
    return runner.Run(options.script, stepFrame);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "harbor lua: %s\n", failure.what());
    return 1;
  }
}

int Pack(const PackOptions& options) {
  try {
    std::string key;
    if (!options.plain) {
      // The key is read before anything is packed, so a missing key ends the command without
      // touching the pack file.
      key = LoadSettings(options.settingsPath, "pack").GetString(kCipherKeySetting);
      if (key.empty())
        throw std::runtime_error("the settings lack '" + std::string(kCipherKeySetting) + "' (or pass --plain)");
    }
    lua::LuaFilePack::Pack(options.source, options.pack);
    if (!options.plain) {
      std::vector<std::uint8_t> bytes;
      {
        // The inner block closes the reader before the same path is opened again for writing.
        std::ifstream in(options.pack, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
      }
      lua::XorWithKey(bytes, key);
      std::ofstream out(options.pack, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      // Flushing here brings out a write error that the stream's destructor would swallow.
      if (!out.flush()) throw std::runtime_error("Failed to write '" + options.pack + "': the write did not complete.");
    }
    std::printf("Packed '%s' into '%s'%s.\n", options.source.c_str(), options.pack.c_str(),
                options.plain ? "" : " (enciphered)");
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "harbor pack: Failed to pack '%s': %s\n", options.source.c_str(), failure.what());
    return 1;
  }
}

}  // namespace

void AddLuaCommand(CLI::App& harbor, int& status) {
  // CLI11 keeps references to these fields and fills them after this function has returned; the
  // callback's copy of the pointer keeps them alive until then.
  auto options = std::make_shared<LuaOptions>();
  CLI::App* lua = harbor.add_subcommand("lua", "run a Lua script in a full Harbor environment");
  lua->add_option("--settings", options->settingsPath, std::string("the settings file (default ") + kDefaultSettings + ")")
      ->type_name("FILE");
  lua->add_option("--max-frames", options->script.maxFrames, "fail with status 124 after this many frames")
      ->check(Count())
      ->type_name("N")
      ->capture_default_str();
  lua->add_flag("--fast", options->fast, "run frames on a manual clock, without waiting for real time");
  lua->add_flag("--strict", options->script.strict, "end with status 1 when a Lua exception was logged");
  lua->add_option("SCRIPT.lua", options->script.file, "the script; it runs as the entry chunk")->required();
  lua->add_option("ARGS", options->script.args, "the script's arguments, in ... and arg[1], arg[2], ...");
  // Everything after the script is the script's, options included.
  lua->positionals_at_end();
  // The status is held by reference, so the caller's variable must outlive the parse.
  lua->callback([options, &status] { status = RunLua(*options); });
}

void AddPackCommand(CLI::App& harbor, int& status) {
  auto options = std::make_shared<PackOptions>();
  CLI::App* pack = harbor.add_subcommand("pack", "write a Lua code pack of a folder's .lua.bytes files");
  pack->add_option("--settings", options->settingsPath,
                   std::string("the settings file with the cipher key (default ") + kDefaultSettings + ")")
      ->type_name("FILE");
  pack->add_flag("--plain", options->plain, "write the pack without the file cipher");
  pack->add_option("SOURCE_FOLDER", options->source, "the folder of .lua.bytes files")->required();
  pack->add_option("PACK_FILE", options->pack, "the pack to write")->required();
  // Runs after parsing, when the options are filled; its copy of the pointer owns them, as for
  // `lua`.
  pack->callback([options, &status] { status = Pack(*options); });
}

}  // namespace harbor::app
