#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/log.h"
#include "luabind/luabind.h"
#include "support/lua_snippet.h"

namespace harbor::luabind {
namespace {

using harbor::testing::LuaErrorOf;
using harbor::testing::RunsInLua;

std::optional<ModuleCode> Source(std::string_view code) {
  return ModuleCode(std::vector<std::uint8_t>(code.begin(), code.end()));
}

int OpenAnswer(lua_State* L) {
  lua_createtable(L, 0, 1);
  lua_pushinteger(L, 42);
  lua_setfield(L, -2, "value");
  return 1;
}

TEST(LuaEnvironment, Run_CompileAndRuntimeErrorsCarryTheChunkName) {
  Environment env;
  try {
    env.Run("x = = 1", "Main");
    FAIL() << "a syntax error compiled";
  } catch (const LuaError& error) {
    EXPECT_EQ(error.message().rfind("[string \"Main\"]:1:", 0), 0u) << error.message();
    EXPECT_TRUE(error.traceback().empty());
  }
  try {
    env.Run("local t = nil\nreturn t.x", "Main");
    FAIL() << "indexing nil succeeded";
  } catch (const LuaError& error) {
    EXPECT_EQ(error.message().rfind("[string \"Main\"]:2:", 0), 0u) << error.message();
    EXPECT_NE(error.traceback().find("stack traceback"), std::string::npos);
  }
  EXPECT_THROW(env.Compile("return (", "@broken.lua"), LuaError);
  const Function compiled = env.Compile("ran = true", "chunk");
  EXPECT_FALSE(env.Global<bool>("ran"));
  compiled.Call();
  EXPECT_TRUE(env.Global<bool>("ran"));
}

TEST(LuaEnvironment, Require_TriesBuiltinsThenLoadersInTheOrderAdded) {
  Environment env;
  std::vector<std::string> asked;
  env.AddBuiltinModule("answer", OpenAnswer);
  env.AddLoader([&](std::string_view name) -> std::optional<ModuleCode> {
    asked.push_back("cache:" + std::string(name));
    if (name == "shared") return Source("return 'from cache'");
    return std::nullopt;
  });
  env.AddLoader([&](std::string_view name) -> std::optional<ModuleCode> {
    asked.push_back("pack:" + std::string(name));
    if (name == "shared") return Source("return 'from pack'");
    if (name == "packed") return Source("return { name = ... }");
    if (name == "broken") return Source("return (");
    return std::nullopt;
  });
  EXPECT_TRUE(RunsInLua(env, R"(
    assert(require("answer").value == 42)
    assert(require("shared") == "from cache")
    assert(require("packed").name == "packed")
  )"));
  EXPECT_EQ(asked, (std::vector<std::string>{"cache:shared", "cache:packed", "pack:packed"}));
  EXPECT_NE(LuaErrorOf(env, "require 'broken'").find("error loading module 'broken'"), std::string::npos);
  const std::string missing = LuaErrorOf(env, "require 'nowhere'");
  EXPECT_NE(missing.find("no host loader has module 'nowhere'"), std::string::npos) << missing;
  EXPECT_EQ(missing.find("no file"), std::string::npos) << "file searchers are off by default: " << missing;
}

TEST(LuaEnvironment, LoaderThatThrows_FailsTheRequireWithItsMessage) {
  Environment env;
  env.AddLoader([](std::string_view) -> std::optional<ModuleCode> { throw std::runtime_error("disk gone"); });
  const std::string error = LuaErrorOf(env, "require 'any'");
  EXPECT_NE(error.find("error loading module 'any': disk gone"), std::string::npos) << error;
}

TEST(LuaEnvironment, BinaryChunks_RefusedUnlessEnabled) {
  Environment env;
  ASSERT_TRUE(RunsInLua(env, "code = string.dump(function() return 7 end)"));
  const auto bytecode = env.Global<std::vector<std::uint8_t>>("code");
  EXPECT_THROW(env.Run(bytecode, "dumped"), LuaError);
  EXPECT_TRUE(RunsInLua(env, "assert(load(code) == nil)"));

  Environment trusting(EnvironmentOptions{.fileSearchers = false, .binaryChunks = true});
  trusting.SetGlobal("code", bytecode);
  EXPECT_TRUE(RunsInLua(trusting, "assert(load(code)() == 7)"));
}

TEST(LuaEnvironment, Housekeeping_CollectsAndReportsTheHeap) {
  Environment env;
  const std::size_t before = env.HeapSizeBytes();
  ASSERT_TRUE(RunsInLua(env, "big = {} for i = 1, 100000 do big[i] = i end"));
  EXPECT_GT(env.HeapSizeBytes(), before + 1'000'000);
  EXPECT_EQ(env.HeapSizeKilobytes(), static_cast<int>(env.HeapSizeBytes() / 1024));
  ASSERT_TRUE(RunsInLua(env, "big = nil"));
  env.FullCollect();
  EXPECT_LT(env.HeapSizeBytes(), before + 100'000);
  env.Tick();
  env.Dispose();
  EXPECT_EQ(env.HeapSizeBytes(), 0u);
}

TEST(LuaEnvironment, ExitFunction_RunsByGlobalNameAndLogsItsError) {
  Environment env;
  ASSERT_TRUE(RunsInLua(env, "function OnAppQuit() quitted = (quitted or 0) + 1 error('bye') end"));
  env.SetExitFunction("OnAppQuit");
  std::vector<std::string> lines;
  const auto token = engine::Log::threadedHook().Add(
      [&](const std::string& message, const std::string&, engine::LogType) { lines.push_back(message); });
  env.RunExitFunction();
  engine::Log::threadedHook().Remove(token);
  EXPECT_EQ(env.Global<int>("quitted"), 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("LuaException: ", 0), 0u);
}

TEST(LuaEnvironment, Dispose_RefusedWhileLuaRunsThenClosesTheState) {
  Environment env;
  bool refused = false;
  env.Namespace("Host").Static("DisposeNow", [&] {
    try {
      env.Dispose();
    } catch (const std::logic_error&) {
      refused = true;
    }
  });
  EXPECT_TRUE(RunsInLua(env, "Host.DisposeNow()"));
  EXPECT_TRUE(refused);
  EXPECT_FALSE(env.disposed());
  env.Dispose();
  env.Dispose();
  EXPECT_TRUE(env.disposed());
}

}  // namespace
}  // namespace harbor::luabind
