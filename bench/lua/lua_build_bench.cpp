// Build of a Lua environment from a 5 MiB enciphered pack of 2,000 modules (read, decipher,
// unpack, require all, through LuaEnvironmentThread) beside the plain way: a new Lua state, then
// memcpy and luaL_loadbuffer of each module.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/ratio_reporter.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "lua/lua_content.h"
#include "lua/lua_environment_thread.h"
#include "lua/lua_file_pack.h"
#include "luabind/luabind.h"

namespace {

using namespace harbor;

// Writes a pack of generated modules to a temporary folder and times a builder component that
// loads it, pumping engine frames until the build leaves its running state. The plain benchmark
// compiles the same module sources from memory without running them. Both draw on Modules(), which
// generates the sources once. The module count and name format here must agree with the loop in
// kEntry, or its require calls would ask for names that the pack does not hold.
constexpr int kModules = 2000;
constexpr std::size_t kPackBytes = 5 << 20;
constexpr std::string_view kKey = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXY";

// Zero padding to four digits matches the format in kEntry: index 7 gives Game.Module0007.
std::string ModuleName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "Game.Module%04d", index);
  return name;
}

// Plain Lua of about `bytes` bytes: a table of small functions.
std::vector<std::uint8_t> ModuleSource(int index, std::size_t bytes) {
  std::string code = "local M = { index = " + std::to_string(index) + " }\n";
  // With 5,242,880 / 2000 = 2621 bytes asked for, functions are added until the code reaches 2611.
  // The subtraction is unsigned, so bytes must be at least 10.
  for (int f = 0; code.size() < bytes - 10; ++f)
    code += "function M.f" + std::to_string(f) + "(a, b) local c = a * " + std::to_string(f) + " + b return c end\n";
  code += "return M\n";
  return {code.begin(), code.end()};
}

const lua::LuaFiles& Modules() {
  static const lua::LuaFiles modules = [] {
    lua::LuaFiles files;
    // Numbering starts at 1 because the Lua loop in kEntry does.
    for (int i = 1; i <= kModules; ++i) files.emplace(ModuleName(i), ModuleSource(i, kPackBytes / kModules));
    return files;
  }();
  return modules;
}

std::string WriteContent() {
  const std::string folder = (std::filesystem::temp_directory_path() / "harbor-lua-build-bench").string();
  std::vector<std::uint8_t> pack = lua::LuaFilePack::Build(Modules());
  // The pack is enciphered in place with the key that the benchmark also gives to
  // FolderLuaContent.
  lua::XorWithKey(pack, kKey);
  const std::string path = folder + "/" + lua::LuaEnvironmentThread::kBasePackAddress;
  // An output stream creates no folders, so the parents of the pack's path must exist first.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The stream is a temporary, so the file is flushed and closed when this statement ends, before
  // a build can read it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(pack.data()),
                                              static_cast<std::streamsize>(pack.size()));
  return folder;
}

// The three functions are empty, so calling them adds next to nothing to the requires.
constexpr const char* kEntry = R"(
for i = 1, 2000 do require(string.format("Game.Module%04d", i)) end
function RequireLuaMainThread() end
function InitGMThreaded() end
function InitGMMainThread() end
)";

void BM_LuaEnvironmentBuild(benchmark::State& state) {
  const std::string folder = WriteContent();
  // The content source is shared state and has to be in place before LuaInit starts a build.
  lua::LuaContent::Set(std::make_shared<lua::FolderLuaContent>(folder, std::string(kKey)));
  engine::Engine engine(engine::ApplicationInfo{}, std::make_unique<engine::ManualClock>(), 2);
  engine::Scene& scene = engine.CreateScene("Bench");
  engine.SetActiveScene(scene);
  auto* builder = scene.CreateObject("LuaEnvironmentThread").AddComponent<lua::LuaEnvironmentThread>();
  builder->m_entryCode = kEntry;
  builder->m_initInMainThread = true;
  for (auto _ : state) {
    builder->LuaInit();
    while (builder->state == lua::LuaEnvironmentThread::State::Running) engine.Frame();
    // A failed build ends the loop at once, with the builder's own message if it has one.
    if (builder->state != lua::LuaEnvironmentThread::State::Succeeded) {
      state.SkipWithError(builder->error.value_or("the build failed").c_str());
      break;
    }
  }
  // The shared content is cleared before its folder is deleted.
  lua::LuaContent::Set(nullptr);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LuaEnvironmentBuild)->Unit(benchmark::kMillisecond);

void BM_PlainLoadBuffer(benchmark::State& state) {
  const lua::LuaFiles& modules = Modules();
  std::vector<char> buffer;
  for (auto _ : state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    for (const auto& [name, code] : modules) {
      // The buffer keeps its capacity between modules, so it stops allocating once it has held the
      // largest.
      buffer.resize(code.size());
      std::memcpy(buffer.data(), code.data(), code.size());
      if (luaL_loadbuffer(L, buffer.data(), buffer.size(), name.c_str()) != LUA_OK) state.SkipWithError("load failed");
      // Loading leaves one value, either the compiled chunk or an error message, so one pop
      // restores the stack in both cases.
      lua_pop(L, 1);
    }
    lua_close(L);
  }
}
BENCHMARK(BM_PlainLoadBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return harbor::bench::RunWithRatios(argc, argv, {{"BM_LuaEnvironmentBuild", "BM_PlainLoadBuffer", 0.77}});
}
