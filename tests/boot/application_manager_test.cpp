#include <gtest/gtest.h>

#include "boot/application_manager.h"
#include "boot/pre_init_localization.h"
#include "boot/pre_init_view.h"
#include "boot_fixture.h"
#include "engine/log.h"
#include "engine/template.h"
#include "engine/ui.h"
#include "util/time_stamp.h"

namespace harbor::boot {
namespace {

// Pairs a state with the frame in which it was announced, so a test can check the waits between
// states as well as their order.
struct Shown {
  PreInitState state;
  std::uint64_t frame;
};

class ApplicationManagerTest : public BootFixture {
 protected:
  // The base set-up comes first because the listeners read the engine's clock. Time stamps sit in
  // a static registry, so labels left by an earlier test would satisfy the checks of the next one
  // if they were not cleared.
  void SetUp() override {
    BootFixture::SetUp();
    util::TimeStamp::ClearRegistry();
    PreInitLocalization::Clear();
    m_token = PreInitView::StateChanged().Add([this](PreInitState s) { shown.push_back({s, eng().time().frameCount}); });
    m_logToken = engine::Log::mainThreadHook().Add(
        [this](const std::string& m, const std::string&, engine::LogType) { logs.push_back(m); });
  }
  // Both listeners capture this fixture while the events are static, so they are removed before
  // the fixture goes away. A listener left behind would write into a destroyed object.
  void TearDown() override {
    PreInitView::StateChanged().Remove(m_token);
    engine::Log::mainThreadHook().Remove(m_logToken);
    util::TimeStamp::ClearRegistry();
    BootFixture::TearDown();
  }

  // The boot scene of these tests holds only the orchestrator, built from a template with `fields`;
  // the client's adds the managers.
  void Boot(const std::string& fields = "") {
    // `fields` is pasted unescaped between the braces of the JSON object, so it must be a list of
    // members without outer braces, such as "m_cleanupCacheVersion": "2.20.0". An empty string
    // gives an empty object.
    engine::Scene& scene = eng().CreateScene("Boot");
    eng().SetActiveScene(scene);
    const auto source = engine::Template::Parse(
        R"({"name": "ApplicationManager", "components": [{"type": "ApplicationManager", "fields": {)" + fields + "}}]}",
        "ApplicationManager");
    // A failed ASSERT in this helper leaves only Boot(), not the calling test, which then goes on
    // without a manager.
    ASSERT_TRUE(source);
    ASSERT_TRUE(eng().Instantiate(*source)->GetComponent<ApplicationManager>());
    Step();
  }
  // Dereferences the instance unchecked, so it may be used only while a manager exists.
  ApplicationManager& Manager() { return *ApplicationManager::Instance; }
  // Runs frames until the init scene is loaded, at most `limit`.
  bool RunUntilInitScene(int limit = 200) {
    // The check comes before the step, so a scene that is already loaded costs no frame. After the
    // last step there is no further check.
    for (int i = 0; i < limit; ++i) {
      // The instance is tested first because Manager() would dereference a null pointer.
      if (ApplicationManager::Instance && Manager().initSceneLoaded()) return true;
      Step();
    }
    return false;
  }
  std::vector<PreInitState> States() const {
    std::vector<PreInitState> out;
    for (const auto& s : shown) out.push_back(s.state);
    return out;
  }
  // Compares whole lines, not parts of them, so the expected text must match to the last
  // character, trailing spaces included.
  bool Logged(const std::string& line) const { return std::find(logs.begin(), logs.end(), line) != logs.end(); }

  std::vector<Shown> shown;
  std::vector<std::string> logs;
  // Filled by the tests' own callbacks, not by the fixture.
  std::vector<std::string> calls;

 private:
  engine::Event<PreInitState>::Token m_token = 0;
  engine::Log::Hook::Token m_logToken = 0;
};

using S = PreInitState;

TEST_F(ApplicationManagerTest, InitOrderly_WalksTheStatesInOrderWithOneFrameWaits) {
  Boot();
  ASSERT_TRUE(RunUntilInitScene());
  ASSERT_EQ(States(), (std::vector<S>{S::BeginInit, S::CheckGrayRelease, S::CheckUpdate, S::HotfixFinish, S::SwitchScene}));
  // Compares neighbouring frames but leaves out the last state. With five states i runs from 1 to
  // 3, so the step into SwitchScene has no fixed frame. Writing i + 1 < size() also avoids the
  // unsigned wrap that size() - 1 would give on an empty list.
  for (std::size_t i = 1; i + 1 < shown.size(); ++i)
    EXPECT_EQ(shown[i].frame, shown[i - 1].frame + 1) << PreInitStateName(shown[i].state);
  EXPECT_EQ(eng().activeScene()->name(), "Init");
  EXPECT_FALSE(Manager()._preInitView) << "the view went with the boot scene's objects";
  for (const char* label : {"Preinit", "CheckRemoteHotfix", "Hotfix", "LoadInitScene"})
    EXPECT_TRUE(util::TimeStamp::Get(label)) << label;
  EXPECT_FALSE(util::TimeStamp::Get("Total")) << "Total ends when the player enters the game";
  Manager().EnterGame();
  EXPECT_TRUE(util::TimeStamp::Get("Total"));
  EXPECT_TRUE(Manager().gameStarted);
}

TEST_F(ApplicationManagerTest, InitOrderly_CallsTheSubsystemsInBootOrder) {
  FakeBootServices& s = services();
  // The returned callback copies the pointer `name`, which stays valid because the names passed in
  // are string literals.
  auto record = [this](const char* name) { return [this, name] { calls.push_back(name); }; };
  // Records an entry on each side of a one-frame wait. Since luaInit is expected after
  // contentReady, the test fails if boot starts this task without waiting for it to end.
  s.initializeContent = [this]() -> engine::Task<void> {
    calls.push_back("initializeContent");
    co_await engine::NextFrame{};
    calls.push_back("contentReady");
  };
  s.luaInit = [this] {
    calls.push_back("luaInit");
    return true;
  };
  s.networkInit = record("networkInit");
  s.monitorInit = record("monitorInit");
  s.checkRemoteHotfixFolder = [this]() -> engine::Task<void> {
    calls.push_back("checkRemoteHotfixFolder");
    co_return;
  };
  s.contentInit = record("contentInit");
  // The outcome travels through `done`, as the task itself carries no value.
  s.updateCatalog = [this](FakeBootServices::ResultCallback done) -> engine::Task<void> {
    calls.push_back("updateCatalog");
    done(true);
    co_return;
  };
  s.localizationInit = [this]() -> engine::Task<void> {
    calls.push_back("localizationInit");
    co_return;
  };
  s.gameTextInit = [this]() -> engine::Task<void> {
    calls.push_back("gameTextInit");
    co_return;
  };
  s.poolInit = record("poolInit");
  s.luaClearComponentsUpdate = record("luaClearComponentsUpdate");
  s.monitorResetDatas = record("monitorResetDatas");
  s.poolClear = record("poolClear");
  s.sendBIInfo = [this](const std::string& e, const std::string& a, const std::string& scene, const std::string& m) {
    calls.push_back("BI " + e + "/" + a + "/" + scene + "/" + m);
  };
  Boot();
  ASSERT_TRUE(RunUntilInitScene());
  // The whole vector is compared, so an extra, missing or moved call fails the test. The last
  // entry has two slashes in a row because the event is sent with an empty scene.
  EXPECT_EQ(calls, (std::vector<std::string>{"initializeContent", "contentReady", "luaInit", "networkInit",
                                             "monitorInit", "checkRemoteHotfixFolder", "contentInit",
                                             "updateCatalog", "localizationInit", "gameTextInit", "poolInit",
                                             "luaClearComponentsUpdate", "monitorResetDatas", "poolClear",
                                             "BI game/start//load init scene"}));
  EXPECT_TRUE(Logged("[Addressable]UpdateCatalog succeeded"));
}

TEST_F(ApplicationManagerTest, CheckHotfix_MarksLuaStaleOnlyWhenLuaContentChanged) {
  // With 0 bytes for the Lua label the mark must not be set; with 4096 bytes it must be set
  // exactly once.
  for (long long luaBytes : {0LL, 4096LL}) {
    // The callbacks of the previous round refer to that round's `stale`, which no longer exists,
    // so they are dropped before new ones are set.
    services().Reset();
    int stale = 0;
    services().luaMarkOutOfDate = [&] { ++stale; };
    // Only the Lua label gets a size, so a change there is told apart from a change in other
    // content. The task reads `luaBytes` from the stored lambda, which must therefore stay in
    // services() until the task is done.
    services().downloadSize = [luaBytes](std::string label) -> engine::Task<long long> {
      co_return label == "Lua" ? luaBytes : 0;
    };
    ApplicationManager& manager = *eng().CreateScene("M").CreateObject("m").AddComponent<ApplicationManager>();
    manager.bOrderInited = true;  // drive CheckHotfix alone
    eng().StartTask(manager.CheckHotfix(), &manager);
    Step(5);
    EXPECT_EQ(stale, luaBytes > 0 ? 1 : 0) << luaBytes;
    // Removes this round's manager and runs a frame before the next round creates another.
    eng().Destroy(&manager.sceneObject());
    Step();
  }
}

TEST_F(ApplicationManagerTest, Download_ShowsProgressThenFinishes) {
  services().tryDownload = [](std::vector<std::string> labels, FakeBootServices::ResultCallback done,
                                       FakeBootServices::ProgressCallback progress) -> engine::Task<void> {
    EXPECT_EQ(labels, (std::vector<std::string>{"Default", "Lua"}));
    for (int i = 1; i <= 4; ++i) {
      progress(i / 4.0f, 4.0 * 1024 * 1024);
      co_await engine::NextFrame{};
    }
    done(true);
  };
  Boot();
  ASSERT_TRUE(RunUntilInitScene());
  EXPECT_EQ(States(), (std::vector<S>{S::BeginInit, S::CheckGrayRelease, S::CheckUpdate, S::DownLoadUpdate,
                                      S::HotfixFinish, S::SwitchScene}));
  EXPECT_TRUE(Logged("[Addressable]Hotfix download finish"));
}

TEST_F(ApplicationManagerTest, CatalogFailure_StopsInRestartUntilRetrySucceeds) {
  // Captured by reference, so changing it later changes the result of the next catalog update
  // without setting a new callback.
  bool catalogOk = false;
  int luaInits = 0, poolClears = 0, componentClears = 0, textInits = 0;
  std::vector<std::string> events;
  FakeBootServices& s = services();
  s.updateCatalog = [&](FakeBootServices::ResultCallback done) -> engine::Task<void> {
    done(catalogOk);
    co_return;
  };
  // Counts the call and returns true each time, since the count is at least 1 after the increment.
  s.luaInit = [&] { return ++luaInits > 0; };
  s.poolClear = [&] { ++poolClears; };
  s.luaClearComponentsUpdate = [&] { ++componentClears; };
  s.gameTextInit = [&]() -> engine::Task<void> {
    ++textInits;
    co_return;
  };
  s.sendBIInfo = [&](const std::string&, const std::string& action, const std::string&, const std::string& m) {
    events.push_back(action + ":" + m);
  };
  Boot();
  // The init scene is expected not to load, so the wait is kept to 60 frames instead of the
  // default 200.
  EXPECT_FALSE(RunUntilInitScene(60));
  EXPECT_TRUE(Manager().bHotfixError);
  EXPECT_EQ(textInits, 1) << "boot goes on with the language and text steps";
  EXPECT_EQ(events, std::vector<std::string>{"error:[Addressable]Hotfix error, can't start game"});
  EXPECT_TRUE(Logged("[Addressable]Hotfix error, can't start game"));
  EXPECT_EQ(poolClears + componentClears, 0) << "a refused restart touches nothing";
  EXPECT_EQ(eng().activeScene()->name(), "Boot");
  PreInitView* view = Manager()._preInitView.get();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->_errorWindow->transform().localScale(), (engine::Vec3{1, 1, 1}));

  // Set before the click, so that whatever the retry starts already sees a working catalog.
  catalogOk = true;
  view->_retryButton->Click();
  ASSERT_TRUE(RunUntilInitScene());
  EXPECT_FALSE(Manager().bHotfixError);
  // The first start belongs to the failed boot and the second to the restart, so a plain
  // continuation would leave the count at 1.
  EXPECT_EQ(luaInits, 2) << "a restart after retry rebuilds the Lua environment";
  EXPECT_EQ(events.back(), "start:load init scene");
  // Searched for anywhere in the list, because only the final event has a fixed place.
  EXPECT_NE(std::find(events.begin(), events.end(), "lua:reload Lua in Restart()"), events.end());
}

TEST_F(ApplicationManagerTest, Start_RunsInitOrderlyOnce) {
  Boot();
  // The other tests reach the init scene without calling Start(), so this call is an extra one and
  // must not announce BeginInit again.
  Manager().Start();
  ASSERT_TRUE(RunUntilInitScene());
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const Shown& x) { return x.state == S::BeginInit; }), 1);
}

TEST_F(ApplicationManagerTest, FirstOpenTime_KeepsItsFirstValueAcrossLaunches) {
  Boot();
  Step(2);
  const int first = eng().prefs().GetInt(ApplicationManager::FirstOpenTimeKey);
  EXPECT_GT(first, 1700000000);
  // The marker lies far below the bound checked above, so a second launch that wrote the time
  // again could not go unnoticed.
  eng().prefs().SetInt(ApplicationManager::FirstOpenTimeKey, 12345);
  // The value is saved before StartEngine() sets up the next engine, which plays the part of a new
  // launch.
  eng().prefs().Save();
  StartEngine();
  Boot();
  Step(2);
  EXPECT_EQ(eng().prefs().GetInt(ApplicationManager::FirstOpenTimeKey), 12345);
}

TEST_F(ApplicationManagerTest, CleanupPreviousCache_WipesOnlyOlderCachesAndSurvivesExceptions) {
  // One launch: the version set on the manager, whether clearing throws, how many of the two wipe
  // callbacks complete, and a log line that must appear.
  struct Case {
    const char* cleanupVersion;
    bool clearFails;
    int wiped;
    const char* logged;
  };
  // The cache always reports 2.19.0. Against 2.19.0 it is not older, so nothing is wiped. Against
  // 2.20.0 it is older and both callbacks count, giving 2. When clearing throws, only the catalog
  // deletion counts, giving 1, and boot must still reach the init scene.
  const Case cases[] = {{"2.19.0", false, 0, "Current version: 2.19.0"},
                        {"2.20.0", false, 2, "Clear cache done"},
                        {"2.20.0", true, 1, "exception when clear cache disk gone "}};
  for (const Case& c : cases) {
    StartEngine();
    logs.clear();
    int wiped = 0;
    FakeBootServices& s = services();
    s.getLatestVersionInCache = [] { return std::string("2.19.0"); };
    // Compares as text, which orders the two versions used here correctly but is no general
    // version comparison.
    s.compareVersion = [](const std::string& a, const std::string& b) { return a < b ? -1 : (a == b ? 0 : 1); };
    s.deleteCatalogCache = [&] { ++wiped; };
    // `fails` is copied while `wiped` is shared by reference. The throw comes before the
    // increment, so a failed clear is not counted.
    s.clearCache = [&, fails = c.clearFails] {
      if (fails) throw std::runtime_error("disk gone");
      ++wiped;
    };
    // The raw string ends with the opening quote of the value, and the last piece adds the closing
    // one.
    Boot(std::string(R"("m_cleanupCacheVersion": ")") + c.cleanupVersion + "\"");
    ASSERT_TRUE(RunUntilInitScene()) << c.cleanupVersion;
    EXPECT_EQ(wiped, c.wiped) << c.cleanupVersion << (c.clearFails ? ", clear fails" : "");
    EXPECT_TRUE(Logged(c.logged)) << c.logged;
    EXPECT_EQ(Logged("Clear cache done"), c.wiped == 2) << c.cleanupVersion;
  }
}

TEST_F(ApplicationManagerTest, LocalizationRestart_UpdatesTheLanguageThenRestartsWithLua) {
  int luaInits = 0;
  bool languageUpdated = false;
  services().luaInit = [&] { return ++luaInits > 0; };
  services().tryUpdateLanguage = [&]() -> engine::Task<void> {
    co_await engine::NextFrame{};
    languageUpdated = true;
  };
  Boot();
  ASSERT_TRUE(RunUntilInitScene());
  // Both records are reset after the normal boot, so the checks below see only what the restart
  // does.
  shown.clear();
  luaInits = 0;
  Manager().LocalizationRestart();
  Step(3);
  EXPECT_TRUE(Manager().initSceneLoaded());
  EXPECT_TRUE(languageUpdated);
  EXPECT_EQ(luaInits, 1);
  // SwitchScene alone shows that the restart goes straight to the scene and does not walk through
  // the update states again.
  EXPECT_EQ(States(), std::vector<S>{S::SwitchScene});
}

TEST_F(ApplicationManagerTest, LoadingMode_MapsToTheBackgroundLoadingPriority) {
  ApplicationManager& manager = *eng().CreateScene("M").CreateObject("m").AddComponent<ApplicationManager>();
  manager.SetLoadingMode(true);
  EXPECT_EQ(eng().app().backgroundLoadingPriority, engine::ThreadPriority::High);
  EXPECT_TRUE(manager.loadingMode());
  // High is set first, so Normal here proves a change back and cannot simply be the starting
  // value.
  manager.SetLoadingMode(false);
  EXPECT_EQ(eng().app().backgroundLoadingPriority, engine::ThreadPriority::Normal);
}

TEST_F(ApplicationManagerTest, AutoTestingServer_WithoutTemplateIsLoggedAndNotStarted) {
  // The component is added directly, without template fields, so no prefab has been assigned to
  // it.
  ApplicationManager& manager = *eng().CreateScene("M").CreateObject("m").AddComponent<ApplicationManager>();
  manager.StartAutoTestingServer();
  EXPECT_TRUE(Logged("AutoTestingPrefab is not set, plz check."));
  EXPECT_EQ(eng().Find("AutoTestingServer"), nullptr);
}

}  // namespace
}  // namespace harbor::boot
