/*
 * Checks the building of a Lua environment partly on a worker thread while the main thread keeps
 * stepping frames. Each test writes enciphered module packs into a temporary content folder,
 * creates a builder with an entry chunk, calls LuaInit and steps until the state leaves Running.
 * Two atomic gates hold the build, one inside the entry chunk and one inside the registration of
 * bindings, so a test can observe it half-way. The entry chunk notes which thread ran each step,
 * and the tests read those globals from the finished environment.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/log.h"
#include "engine/template.h"
#include "lua/lua_bindings.h"
#include "lua/lua_content.h"
#include "support/json_string.h"
#include "support/wait.h"
#include "lua_host_fixture.h"

namespace harbor::lua {
namespace {

using State = LuaEnvironmentThread::State;

// The content is given the same key that WriteFile enciphers with; the two must match for a pack
// to be readable.
constexpr std::string_view kKey = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXY";

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Atomic because the worker polls it in a loop while the main thread sets it.
std::atomic<bool> g_gateOpen{false};
// Open by default, so only the test that closes it holds the set-up.
std::atomic<bool> g_setUpGateOpen{true};
// Written in SetUp, before a build can start, and only read after that.
std::thread::id g_mainThread;

// Entry chunk: waits on the worker for the main thread to open the gate, and records on which
// thread each step ran.
constexpr std::string_view kEntry = R"(
local shared = require "shared"
while not Gate.IsOpen() do end
entryOnMain = Gate.OnMainThread()
sharedValue = shared
function RequireLuaMainThread() requireOnMain = Gate.OnMainThread() cached = require "cached" end
function InitGMThreaded() gmThreadedOnMain = Gate.OnMainThread() end
function InitGMMainThread() gmMainOnMain = Gate.OnMainThread() end
function Start() started = true end
)";

// One fixture object may go through SetUp and TearDown several times within a test, so SetUp must
// bring every member and gate back to its starting value.
class LuaEnvironmentThreadTest : public testing::LuaHostFixture {
 public:
  void SetUp() override {
    LuaHostFixture::SetUp();
    g_gateOpen = false;
    g_setUpGateOpen = true;
    g_mainThread = std::this_thread::get_id();
    // Added before any build, since the entry chunk calls Gate as soon as its first require
    // returns.
    AddLuaBinding("gate", [](luabind::Environment& env) {
      env.Namespace("Gate")
          .Static("IsOpen", [] { return g_gateOpen.load(); })
          .Static("OnMainThread", [] { return std::this_thread::get_id() == g_mainThread; });
    });
    m_content = folder() + "/content";
    m_cache = folder() + "/cache";
    LuaContent::Set(std::make_shared<FolderLuaContent>(m_content, std::string(kKey), m_cache));
    // The module cached exists both here and in the local cache with different results, so the
    // value read later tells which source was used.
    WritePack(LuaEnvironmentThread::kBasePackAddress,
              {{"shared", Bytes("return 'base'")}, {"cached", Bytes("return 'from pack'")}});
    WriteCached("cached", "return 'from cache'");
    // After a repeated SetUp the old pointer refers to an object of the previous engine. Without
    // this line MakeBuilder would try to destroy it.
    m_builder = nullptr;
    MakeBuilder(kEntry);
  }
  // The builder as the boot scene's template configures it.
  void MakeBuilder(std::string_view entry, bool initInMainThread = false) {
    if (m_builder) {  // the builder is one per scene: the old one goes first
      eng().Destroy(&m_builder->sceneObject());
      // Destruction is completed by a frame, so one has to pass before the next builder is
      // created.
      Step();
    }
    // The entry code holds quotes and line breaks, so it has to be turned into a JSON string
    // before it is placed in the template.
    const auto source = engine::Template::Parse(
        R"({"name": "LuaEnvironmentThread", "components": [{"type": "LuaEnvironmentThread", "fields": {"m_entryCode": )" +
            harbor::testing::JsonString(entry) + R"(, "m_initInMainThread": )" + (initInMainThread ? "true" : "false") +
            "}}]}",
        "LuaEnvironmentThread");
    ASSERT_TRUE(source);
    m_builder = eng().Instantiate(*source)->GetComponent<LuaEnvironmentThread>();
    ASSERT_TRUE(m_builder);
  }
  // The gates open before anything is dismantled, because a worker looping on a closed gate would
  // not end by itself.
  void TearDown() override {
    g_gateOpen = true;  // a worker still spinning ends
    g_setUpGateOpen = true;
    // Adding a binding under a name already in use replaces it. The test's version refers to that
    // test's local variables, and "broken" throws, so neither may remain for a later build.
    AddLuaBinding("setup_gate", [](luabind::Environment&) {});
    AddLuaBinding("broken", [](luabind::Environment&) {});
    LuaContent::Set(nullptr);
    LuaHostFixture::TearDown();
  }

  // The bytes are taken by value, so enciphering them in place leaves the caller's copy alone. An
  // existing file is replaced.
  void WriteFile(const std::string& path, std::vector<std::uint8_t> bytes, bool encipher = true) {
    if (encipher) XorWithKey(bytes, kKey);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  void WritePack(const std::string& address, const LuaFiles& files, bool encipher = true) {
    WriteFile(m_content + "/" + address, LuaFilePack::Build(files), encipher);
  }
  void WriteCached(const std::string& name, std::string_view code) { WriteFile(m_cache + "/" + name + ".lua.bytes", Bytes(code)); }

  // Steps frames, a millisecond apart, until the build ends.
  void BuildToEnd() {
    // Frames have to go on while waiting, because some of the build's steps run on the main
    // thread. The pause leaves time for the worker.
    ASSERT_TRUE(harbor::testing::WaitUntil("the build's end", [this] { return m_builder->state != State::Running; }, [this] {
      Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
  }

  // Owned by the scene; it is invalid once its object is destroyed.
  LuaEnvironmentThread* m_builder = nullptr;
  std::string m_content;
  std::string m_cache;
};

TEST_F(LuaEnvironmentThreadTest, Build_RunsOnWorkerWhileFramesGoOn_ThenStartsTheManager) {
  ASSERT_TRUE(m_builder->LuaInit());
  EXPECT_EQ(m_builder->state, State::Running);
  EXPECT_EQ(m_builder->task, "LuaInit");
  // With the gate closed, five frames pass without the build ending, which shows that the main
  // thread is not blocked by the looping chunk.
  Step(5);
  EXPECT_EQ(m_builder->state, State::Running) << "the entry chunk is still waiting for the gate";
  g_gateOpen = true;
  BuildToEnd();
  ASSERT_EQ(m_builder->state, State::Succeeded) << m_builder->error.value_or("");
  luabind::Environment& built = *m_builder->luaEnv();
  // The entry chunk and InitGMThreaded ran on the worker, RequireLuaMainThread and
  // InitGMMainThread on the main thread.
  EXPECT_FALSE(built.Global<bool>("entryOnMain"));
  EXPECT_TRUE(built.Global<bool>("requireOnMain"));
  EXPECT_FALSE(built.Global<bool>("gmThreadedOnMain"));
  EXPECT_TRUE(built.Global<bool>("gmMainOnMain"));
  EXPECT_EQ(built.Global<std::string>("sharedValue"), "base");
  EXPECT_EQ(built.Global<std::string>("cached"), "from cache") << "the local cache wins over the pack";
  EXPECT_TRUE(harbor::testing::RunsInLua(built, "assert(json.encode({1}) == '[1]')"));

  LuaManager& manager = AddManager();
  // Handing over the environment makes the manager call the global Start, which sets started.
  manager.Initialize(m_builder->luaEnv());
  EXPECT_TRUE(built.Global<bool>("started"));
}

// Registering every binding takes milliseconds: the worker does it while the packs load, and the
// main thread's frames go on; Lua then runs on the main thread as before.
TEST_F(LuaEnvironmentThreadTest, Build_SetsUpTheEnvironmentOnTheWorkerWhileFramesGoOn) {
  std::atomic<bool> reached{false};
  std::atomic<bool> setUpOnMain{true};
  // Has to be closed before LuaInit, or the worker could pass the set-up unobserved.
  g_setUpGateOpen = false;
  // Captures local variables by reference, so TearDown replaces this binding before another build
  // can call it.
  AddLuaBinding("setup_gate", [&reached, &setUpOnMain](luabind::Environment& env) {
    setUpOnMain = std::this_thread::get_id() == g_mainThread;
    reached = true;
    while (!setUpOnMain && !g_setUpGateOpen) std::this_thread::yield();  // the main thread is never held
    env.Namespace("SetUp").Static("Done", [] { return true; });
  });
  // The entry chunk's gate is open, so the set-up gate is the only thing that can hold this build.
  g_gateOpen = true;
  ASSERT_TRUE(m_builder->LuaInit());
  ASSERT_TRUE(harbor::testing::WaitUntil("the set-up at its gate, frames stepping meanwhile", [&] { return reached.load(); },
                                         [this] { Step(); }));
  EXPECT_FALSE(setUpOnMain);
  Step(3);
  EXPECT_EQ(m_builder->state, State::Running) << "the build waits for its set-up";
  g_setUpGateOpen = true;
  BuildToEnd();
  ASSERT_EQ(m_builder->state, State::Succeeded) << m_builder->error.value_or("");
  luabind::Environment& built = *m_builder->luaEnv();
  EXPECT_TRUE(built.Global<bool>("requireOnMain"));
  EXPECT_TRUE(harbor::testing::RunsInLua(built, "assert(SetUp.Done() and json.encode({1}) == '[1]')"));
}

TEST_F(LuaEnvironmentThreadTest, InitInMainThread_RunsTheSameStepsWithoutAThread) {
  MakeBuilder(kEntry, true);
  // Here the entry chunk loops on the main thread, so a closed gate could never be opened and the
  // test would hang.
  g_gateOpen = true;
  ASSERT_TRUE(m_builder->LuaInit());
  BuildToEnd();
  ASSERT_EQ(m_builder->state, State::Succeeded) << m_builder->error.value_or("");
  luabind::Environment& built = *m_builder->luaEnv();
  for (const char* global : {"entryOnMain", "requireOnMain", "gmThreadedOnMain", "gmMainOnMain"})
    EXPECT_TRUE(built.Global<bool>(global)) << global;
}

// Both packs contain shared, one returning 'base' and the other 'update'; the update's version is
// the one required.
TEST_F(LuaEnvironmentThreadTest, UpdatePack_ReplacesBaseModulesAndClearsOutOfDate) {
  WritePack(LuaEnvironmentThread::kUpdatePackAddress, {{"shared", Bytes("return 'update'")}});
  m_builder->MarkOutOfDate();
  g_gateOpen = true;
  ASSERT_TRUE(m_builder->LuaInit());
  BuildToEnd();
  ASSERT_EQ(m_builder->state, State::Succeeded) << m_builder->error.value_or("");
  EXPECT_EQ(m_builder->luaEnv()->Global<std::string>("sharedValue"), "update");
  EXPECT_FALSE(m_builder->outOfDate);
}

// The flag is cleared early in a build, not at its end. A mark set before the build is therefore
// consumed, while one set during it survives to ask for another build.
TEST_F(LuaEnvironmentThreadTest, OutOfDate_ClearedByTheNextBuildEvenWithoutUpdatePack_KeptWhenMarkedDuringIt) {
  m_builder->MarkOutOfDate();
  ASSERT_TRUE(m_builder->LuaInit());
  // The gate is still closed, so the flag is seen cleared while the build is running.
  Step(2);
  EXPECT_FALSE(m_builder->outOfDate) << "the build reads the content as it is now";
  g_gateOpen = true;
  BuildToEnd();
  ASSERT_EQ(m_builder->state, State::Succeeded) << m_builder->error.value_or("");
  EXPECT_FALSE(m_builder->outOfDate) << "a restart after this build needs no second build";

  // Closed again so that the second build is sure to be in progress when the mark is set.
  g_gateOpen = false;
  ASSERT_TRUE(m_builder->LuaInit());
  Step(2);
  m_builder->MarkOutOfDate();  // an update lands while the entry chunk still runs
  g_gateOpen = true;
  BuildToEnd();
  ASSERT_EQ(m_builder->state, State::Succeeded) << m_builder->error.value_or("");
  EXPECT_TRUE(m_builder->outOfDate) << "this build may have read the content before the update";
}

TEST_F(LuaEnvironmentThreadTest, BadInput_EndsTheBuildFailedWithAnError) {
  // arrange damages a freshly set-up fixture, and error is a part of the message that the build
  // must end with.
  struct Case {
    const char* what;
    std::function<void(LuaEnvironmentThreadTest&)> arrange;
    const char* error;
  };
  // A module that does not compile makes the entry chunk stop at its first require, before it
  // defines RequireLuaMainThread. That is why this case reports the same nil function as a chunk
  // that never defines it.
  const Case cases[] = {
      {"missing base pack",
       [](LuaEnvironmentThreadTest& t) { std::filesystem::remove(t.m_content + "/" + LuaEnvironmentThread::kBasePackAddress); },
       "Failed to load 'Assets/Scripts/Lua/Lua.bytes'"},
      {"pack not enciphered",
       [](LuaEnvironmentThreadTest& t) { t.WritePack(LuaEnvironmentThread::kBasePackAddress, {{"shared", Bytes("return 1")}}, false); },
       "past the end of the pack"},
      {"truncated update pack",
       [](LuaEnvironmentThreadTest& t) {
         auto pack = LuaFilePack::Build({{"shared", Bytes("return 'update'")}});
         // Three bytes are cut before enciphering, so the pack deciphers correctly but its last
         // file claims more bytes than are left.
         pack.resize(pack.size() - 3);
         t.WriteFile(t.m_content + "/" + LuaEnvironmentThread::kUpdatePackAddress, pack);
       },
       "past the end of the pack"},
      {"module that does not compile",
       [](LuaEnvironmentThreadTest& t) { t.WritePack(LuaEnvironmentThread::kBasePackAddress, {{"shared", Bytes("return (")}}); },
       "'RequireLuaMainThread': it is nil"},
      {"entry chunk without the globals",
       [](LuaEnvironmentThreadTest& t) { t.MakeBuilder("x = 1"); },
       "'RequireLuaMainThread': it is nil"},
      {"binding that fails to register",
       [](LuaEnvironmentThreadTest&) {
         AddLuaBinding("broken", [](luabind::Environment&) { throw std::runtime_error("no such host type"); });
       },
       "no such host type"},
  };
  for (const Case& c : cases) {
    // Every case gets a new engine, folder and builder. The first SetUp and the last TearDown are
    // the test framework's own, so the loop tears down first.
    TearDown();
    SetUp();
    // Must follow SetUp, which closes the gate.
    g_gateOpen = true;
    c.arrange(*this);
    ASSERT_TRUE(m_builder->LuaInit()) << c.what;
    BuildToEnd();
    EXPECT_EQ(m_builder->state, State::Failed) << c.what;
    EXPECT_EQ(m_builder->luaEnv(), nullptr) << c.what;
    EXPECT_NE(m_builder->error.value_or("").find(c.error), std::string::npos)
        << c.what << ": " << m_builder->error.value_or("");
  }
}

// The closed gate keeps the first build running, so the second LuaInit is certain to meet it. The
// refusal leaves that build untouched, and it still succeeds.
TEST_F(LuaEnvironmentThreadTest, LuaInitWhileRunning_IsRefusedAndLeavesTheBuildAlone) {
  ASSERT_TRUE(m_builder->LuaInit());
  Step();
  std::vector<std::string> lines;
  // Attached only around the refused call, so exactly one line is expected.
  const auto token = engine::Log::threadedHook().Add(
      [&](const std::string& message, const std::string&, engine::LogType) { lines.push_back(message); });
  EXPECT_FALSE(m_builder->LuaInit());
  engine::Log::threadedHook().Remove(token);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "LuaEnvironment thread(LuaInit) is running, can not start.");
  g_gateOpen = true;
  BuildToEnd();
  EXPECT_EQ(m_builder->state, State::Succeeded) << m_builder->error.value_or("");
  // The gate is still open from before, so this build runs through without help.
  ASSERT_TRUE(m_builder->LuaInit()) << "a finished build may be started again";
  BuildToEnd();
  EXPECT_EQ(m_builder->state, State::Succeeded);
}

}  // namespace
}  // namespace harbor::lua
