// The whole client against the sample game's releases on an in-process dev backend: the boot with
// the gray-release check, catalog update, label download and Lua rebuild, the cached second run,
// the boot's answers to failing hosts and a stale clock, and the game screen the sample's Lua
// drives (a text with an inline element icon, the graphics settings).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "app/client.h"
#include "boot/application_manager.h"
#include "boot/pre_init_view.h"
#include "boot/config/project_config.h"
#include "engine/camera.h"
#include "engine/command_buffer.h"
#include "engine/file_io.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/rich_text.h"
#include "engine/shader_globals.h"
#include "engine/software_renderer.h"
#include "engine/template.h"
#include "engine/ui.h"
#include "engine/scene_object.h"
#include "lua/lua_environment_thread.h"
#include "lua/lua_manager.h"
#include "luabind/luabind.h"
#include "support/callback_reporter.h"
#include "support/engine_fixture.h"
#include "support/lua_snippet.h"
#include "support/sample_backend.h"
#include "support/texture_pixels.h"
#include "testinput/br_input_event.h"
#include "testinput/br_input_manager.h"
#include "ui/camera_effects.h"
#include "ui/element_text_manager.h"
#include "ui/graphics_settings.h"
#include "util/time_stamp.h"
#include "views/game_object_pool.h"
#include "views/sprite_atlas_loader.h"

namespace harbor::app {
namespace {

using S = boot::PreInitState;

// One report as the callback in Launch keeps it: the second and fourth of its four arguments. The
// event name and the third string are passed on to the wrapped reporter but not kept here.
struct Report {
  std::string action, message;
};

// Shares one backend across a suite and gives each test its own temp folder. Tests call Launch,
// drive frames with RunUntil and then read the collected states, logs and reports. The backend
// outlives a test, so anything a test changes on it has to be undone in TearDown.
class ClientTest : public ::testing::Test {
 protected:
  // Derived fixtures inherit this function, so it runs once for each suite and assigns both static
  // pointers anew. The suites run one after another, so they can share the pointers.
  static void SetUpTestSuite() {
    s_folder = new std::string(testing::MakeTempFolder("harbor-client-backend"));
    s_backend = new testing::SampleBackend(*s_folder);
  }
  // The backend goes before its folder is removed, because it was built over that folder. The
  // string goes last, because it names the folder to remove.
  static void TearDownTestSuite() {
    delete s_backend;
    std::filesystem::remove_all(*s_folder);
    delete s_folder;
  }
  // Both hooks are attached before any client exists, so a boot is captured from its first state
  // and log line. The request list is cleared because earlier tests in the suite used the same
  // server.
  void SetUp() override {
    m_folder = testing::MakeTempFolder("harbor-client");
    m_stateToken = boot::PreInitView::StateChanged().Add([this](S s) { states.push_back(s); });
    m_logToken = engine::Log::mainThreadHook().Add(
        [this](const std::string& m, const std::string&, engine::LogType) { logs.push_back(m); });
    backend().server().ClearRequests();
  }
  // The client ends first, while the hooks and the vectors they fill still exist. The hooks
  // capture this fixture, so they must be removed before it is destroyed. Host faults, forced
  // answers, the clock offset and the log filter all outlive a test, and one left behind would
  // change the next test's boot.
  void TearDown() override {
    m_client.reset();
    boot::PreInitView::StateChanged().Remove(m_stateToken);
    engine::Log::mainThreadHook().Remove(m_logToken);
    backend().cdn().ClearFaults();
    backend().gray().ClearForce();
    backend().gray().SetClockOffset(0);
    engine::Log::SetFilter(engine::LogType::Log);
    std::filesystem::remove_all(m_folder);
  }

  static testing::SampleBackend& backend() { return *s_backend; }
  const std::string& folder() const { return m_folder; }

  // A new client over the test's writable folder (a relaunch keeps what the last one stored).
  Client& Launch() {
    // Assigning to m_client alone would build the new client while the old one still lived, and
    // both would use the same singletons and writable folder. Resetting first keeps them apart.
    // The logs are kept on purpose, so after a relaunch Logged also finds lines of the earlier run
    // unless the test clears them.
    m_client.reset();
    states.clear();
    reports.clear();
    auto clock = std::make_unique<engine::ManualClock>();
    // The client takes ownership of the clock, so the raw pointer is taken before the move. It
    // stays usable as long as this client lives, and RunUntil needs it to move time forward.
    m_clock = clock.get();
    m_client = std::make_unique<Client>(backend().Settings(m_folder + "/writable"), std::move(clock));
    // Wraps the reporter that is current once the client is constructed, and does so before Boot,
    // so that reports made while booting are recorded. Each call is still forwarded to the wrapped
    // reporter when there is one.
    testing::CallbackReporter::Install([this, original = monitor::Reporter::Current()](
                                           const std::string& e, const std::string& a, const std::string& s,
                                           const std::string& m) {
      reports.push_back({a, m});
      if (original) original->SendBIInfo(e, a, s, m);
    });
    m_client->Boot();
    return *m_client;
  }
  // Ends the client and removes what it stored, so the next launch is a fresh install.
  void Forget() {
    // The client has to end before its folder is removed, or it could still write there on its way
    // out and the next launch would not be fresh.
    m_client.reset();
    std::filesystem::remove_all(m_folder + "/writable");
  }
  ::testing::AssertionResult RunUntil(const std::function<bool()>& done) {
    // Needs a launched client, since it uses both the engine and the clock. The result carries the
    // failure text, so callers put it in ASSERT_TRUE and stop there when the condition never comes
    // true.
    return testing::RunFramesUntil(m_client->engine(), *m_clock, done);
  }
  // Tells whether the Lua side is initialized, which is not the same as ApplicationManager's
  // gameStarted flag that the game sets from Lua. The null check lets it be polled from the first
  // boot frame, before a LuaManager exists.
  static bool GameStarted() { return lua::LuaManager::Instance && lua::LuaManager::Instance->Initialized(); }
  // Matches a part of a line, so expected texts may leave out a tail that varies. It searches all
  // lines since SetUp or since the test last cleared the logs.
  bool Logged(const std::string& text) const {
    for (const auto& l : logs)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // Unlike Logged, this compares the whole message, and it covers the current launch alone because
  // Launch empties the reports.
  bool ReportedMessage(const std::string& message) const {
    for (const auto& r : reports)
      if (r.message == message) return true;
    return false;
  }
  bool Reported(const std::string& action) const {
    for (const auto& r : reports)
      if (r.action == action) return true;
    return false;
  }

  // Launch empties this list, so a test can compare it with the exact sequence of one boot.
  std::vector<S> states;
  std::vector<std::string> logs;
  std::vector<Report> reports;

 private:
  // Raw pointers, so that creation and destruction happen at the suite's set-up and tear-down and
  // not at program start and exit.
  static inline std::string* s_folder = nullptr;
  static inline testing::SampleBackend* s_backend = nullptr;
  std::string m_folder;
  std::unique_ptr<Client> m_client;
  // Borrowed from the client. It dangles after m_client is reset, until the next Launch sets it
  // again.
  engine::ManualClock* m_clock = nullptr;
  std::size_t m_stateToken = 0;
  std::size_t m_logToken = 0;
};

TEST_F(ClientTest, FirstRun_DownloadsTheUpdateRebuildsLuaAndStartsTheGame_SecondRunDownloadsNothing) {
  Launch();
  ASSERT_TRUE(RunUntil(GameStarted));
  // The whole list is compared, so a skipped, repeated or reordered boot step fails the test.
  EXPECT_EQ(states, (std::vector<S>{S::BeginInit, S::CheckGrayRelease, S::CheckUpdate, S::DownLoadUpdate,
                                    S::HotfixFinish, S::SwitchScene}));
  EXPECT_EQ(boot::ProjectConfig::REMOTE_HOTFIX_FOLDER(), testing::SampleBackend::kRolloutFolder);
  EXPECT_TRUE(ReportedMessage("waiting for outOfDate flag True"));
  // The update's module and text: the packaged release merges three pieces.
  EXPECT_TRUE(Logged("[Lua] Start: Merge four pieces to make a better one (merge needs 4 pieces)"));
  EXPECT_TRUE(Reported("addr_h_ok"));
  EXPECT_GT(backend().BundleRequests(), 0);
  // The request's answer comes some frames after Lua is initialized, so it needs its own wait.
  ASSERT_TRUE(RunUntil([&] { return Logged("[Lua] API answered "); })) << "waited for the signed request's answer";
  EXPECT_TRUE(Logged("[Lua] API answered 200: {\"level\":1}")) << "the signed request passed the backend's check";

  // Without this the zero expected below would include the first run's bundle downloads.
  backend().server().ClearRequests();
  Launch();
  ASSERT_TRUE(RunUntil(GameStarted));
  // The same sequence without DownLoadUpdate: the content stored by the first run leaves nothing
  // to fetch, so the boot goes straight from the check to the finish.
  EXPECT_EQ(states, (std::vector<S>{S::BeginInit, S::CheckGrayRelease, S::CheckUpdate, S::HotfixFinish, S::SwitchScene}));
  EXPECT_EQ(backend().BundleRequests(), 0);
  EXPECT_TRUE(Logged("AddressableManager nothing to download"));
  EXPECT_TRUE(util::TimeStamp::Get("Preinit"));
}

TEST_F(ClientTest, SampleGame_StoresItsPlayerIdAfterLogin_TheNextBootsGrayReleaseCheckSendsIt) {
  Launch();
  ASSERT_TRUE(RunUntil(GameStarted));
  ASSERT_FALSE(backend().gray().calls().empty());
  // Player 0 stands for no stored id. The last call is read because the backend's list may also
  // hold checks of earlier tests.
  EXPECT_EQ(backend().gray().calls().back().userId, 0u) << "a fresh install knows no player yet";
  EXPECT_TRUE(Logged("[Lua] player 123 stored under UserId for the next gray-release check; client 2.20.0, code "
                     "2.20.0, content folder 2.20.3, abroad, header ver(1.0);game(saffron#C"));

  // Launch without Forget keeps the writable folder, and with it the stored player id. After
  // Forget the check would send 0 again.
  Launch();
  ASSERT_TRUE(RunUntil(GameStarted));
  EXPECT_EQ(backend().gray().calls().back().userId, 123u);
  EXPECT_TRUE(Logged("[Lua] player 123 read from the preferences; client 2.20.0"));
}

TEST_F(ClientTest, FirstContentHostDown_RequestsRotateToTheNextHostAndTheBootCompletes) {
  // Refuses one of the two host names. The boot has to go on through localhost, which the logged
  // remote url below confirms, and without reporting a failed catalog check.
  backend().cdn().RefuseHost("127.0.0.1");
  Launch();
  ASSERT_TRUE(RunUntil(GameStarted));
  EXPECT_FALSE(Reported("ck_cat_f"));
  EXPECT_TRUE(Logged("remote url -> http://localhost:"));
  EXPECT_TRUE(Logged("[Lua] Start: Merge four pieces"));
}

TEST_F(ClientTest, CatalogChecksFailThreeTimes_ErrorWindowAndRefusedRestartUntilRetryAfterRecovery) {
  // With both names refused, rotating to the next host cannot help and the catalog check runs out
  // of attempts.
  backend().cdn().RefuseHost("127.0.0.1");
  backend().cdn().RefuseHost("localhost");
  Launch();
  ASSERT_TRUE(RunUntil([&] { return Logged("[Addressable]Hotfix error, can't start game"); }));
  EXPECT_TRUE(Reported("ck_cat_f"));
  boot::ApplicationManager& manager = *boot::ApplicationManager::Instance;
  EXPECT_TRUE(manager.bHotfixError);
  // Waits until the error window exists and has reached full scale. The view is fetched again at
  // each check, because neither it nor its window need exist in the first frames.
  ASSERT_TRUE(RunUntil([&] {
    boot::PreInitView* view = manager.preInitView();
    return view && view->_errorWindow && view->_errorWindow->transform().localScale().x == 1.0f;
  }));
  // While bHotfixError is set, a restart must not load the init scene or start Lua. The calls that
  // follow check this at once, without running frames.
  manager.Restart(true);
  EXPECT_FALSE(manager.initSceneLoaded());
  EXPECT_FALSE(GameStarted());

  // The hosts must answer again before the button is pressed, or the retry would run into the same
  // refusals.
  backend().cdn().ClearFaults();
  manager.preInitView()->OnRetryBtnClick();
  ASSERT_TRUE(RunUntil(GameStarted));
  EXPECT_FALSE(manager.bHotfixError);
  // The update's code runs; the texts stay those the boot loaded while the hosts were down.
  EXPECT_TRUE(Logged("(merge needs 4 pieces)"));
}

TEST_F(ClientTest, GrayReleaseAnswersServerTime_TheCheckIsResignedWithTheServerClockOnce) {
  // Moves the backend's clock away from the client's, so the first signed check carries a time
  // that the backend rejects.
  backend().gray().SetClockOffset(3600);
  // The backend keeps calls from earlier tests in the suite, so this test counts from the current
  // size and not from zero.
  const std::size_t before = backend().gray().calls().size();
  Launch();
  ASSERT_TRUE(RunUntil(GameStarted));
  const auto calls = backend().gray().calls();
  // Exactly two calls: the one rejected with 400 and the one signed again with the server's time,
  // accepted with 200. A third would mean that the check kept repeating.
  ASSERT_EQ(calls.size() - before, 2u);
  EXPECT_EQ(calls[before].status, 400);
  EXPECT_EQ(calls[before + 1].status, 200);
  EXPECT_FALSE(Reported("gray_f"));
  EXPECT_EQ(boot::ProjectConfig::REMOTE_HOTFIX_FOLDER(), testing::SampleBackend::kRolloutFolder);
}

TEST_F(ClientTest, GrayReleaseAnswers_PickTheFolderOrKeepTheCurrentOne) {
  // One forced answer and what the boot must make of it. For example, rcode:0:2.20.3 names a
  // folder and is taken, while rcode:2 keeps 2.20.0 without a report, and status:500 also keeps
  // 2.20.0 but is reported as gray_f.
  struct Case {
    const char* answer;
    const char* folder;  // what the check leaves, starting from the in-package version
    bool reported;
  } cases[] = {
      {"rcode:2", "2.20.0", false},        {"rcode:3", "2.20.0", false},   {"rcode:7", "2.20.0", false},
      {"no-rcode", "2.20.0", false},       {"rcode:0:2.20.3", "2.20.3", false},
      {"status:500", "2.20.0", true},      {"empty", "2.20.0", true},
      // A folder that is no single safe name would go into every content address: refused.
      {"rcode:0:", "2.20.0", true},        {"rcode:1:", "2.20.0", true},   {"rcode:0:../2.20.3", "2.20.0", true},
      {"rcode:1:2.20.3#9", "2.20.0", true}, {"rcode:0:a/b", "2.20.0", true},
  };
  for (const auto& c : cases) {
    // The parsed answer is dereferenced unchecked, so each text in the table has to be one the
    // parser accepts. Forcing a new answer replaces that of the previous row.
    backend().gray().Force(*devserver::ParseForcedAnswer(c.answer));
    // Each row starts as a fresh install. Otherwise a folder kept from an earlier row could show
    // up in a later one: rcode:0:2.20.3 comes right before status:500, which expects 2.20.0.
    Forget();
    Launch();
    // The check reports a failure before it settles on the folder.
    ASSERT_TRUE(RunUntil([&] { return Logged("CheckRemoteHotfixFolder finally use folder"); })) << c.answer;
    EXPECT_EQ(boot::ProjectConfig::REMOTE_HOTFIX_FOLDER(), c.folder) << c.answer;
    EXPECT_EQ(Reported("gray_f"), c.reported) << c.answer;
    // The wait above looks for the same line in every row, so a line left from this row would end
    // the next row's wait before its check has settled.
    logs.clear();
  }
}

// A member whose values no registered class carries fails only when a script meets such a value
// ("Failed to pass a host object to Lua"); the registry walk finds every one beforehand.
TEST_F(ClientTest, LuaBindings_EveryHostClassThatAMemberTakesOrGives_IsALuaClass) {
  // The client is constructed but not booted. The check needs the registered classes and not a
  // running game, so it creates a Lua environment directly and lists the host types that have no
  // class.
  Client client(backend().Settings(folder() + "/writable"), std::make_unique<engine::ManualClock>());
  auto env = lua::CreateHarborLuaEnvironment();
  const std::vector<std::string> unregistered = luabind::detail::UnregisteredHostTypes(luabind::detail::CoreOf(env->state()));
  EXPECT_TRUE(unregistered.empty()) << "host object types not registered:\n" << ::testing::PrintToString(unregistered);
}

TEST_F(ClientTest, SampleGame_ShowsThePlayersAvatarWithThePackagedPlaceholderOnItsScreen) {
  Client& client = Launch();
  ASSERT_TRUE(RunUntil([&] {
    return Logged("[Lua] pictures: avatar 16x16 shown from ") && Logged("[Lua] pictures: placeholder sprite 8x8 shown");
  })) << "waited for the avatar and its placeholder";
  // The two widths differ, 16 for the downloaded avatar and 8 for the packaged placeholder, so a
  // mix-up of the two pictures would be noticed.
  for (const auto& [path, size] : {std::pair{"Canvas/Avatar", 16}, std::pair{"Canvas/AvatarPlaceholder", 8}}) {
    engine::SceneObject* shown = client.engine().Find(path);
    ASSERT_TRUE(shown) << path;
    auto* image = shown->GetComponent<engine::Image>();
    ASSERT_TRUE(image && image->sprite) << path;
    EXPECT_EQ(image->sprite->texture->width, size) << path;
  }
  // Exactly one request: showing the avatar must not fetch it twice.
  EXPECT_EQ(backend().server().CountRequests("/avatars/player.png"), 1u);
}

TEST_F(ClientTest, LuaSide_ReachesTheOrchestratorAndTheContentManager) {
  Launch();
  ASSERT_TRUE(RunUntil(GameStarted));
  EXPECT_TRUE(boot::ApplicationManager::Instance->gameStarted) << "the sample game enters the game from Lua";
  luabind::Environment& env = *lua::LuaEnvironmentThread::Instance->luaEnv();
  // The script checks values by hand: 1572864 bytes are 1.5 times 1048576, hence 1.5 and MB.
  // Version 2.20.10 must come after 2.20.9, which holds when the parts are compared as numbers but
  // not as text. The cache info has to begin with the occupied size followed by a comma.
  EXPECT_TRUE(testing::RunsInLua(env, R"(
    local manager = ApplicationManager.Instance
    assert(manager.gameStarted and not manager.bHasEnteredIsland)
    manager.bHasEnteredIsland = true
    assert(manager.bHasEnteredIsland and ApplicationManager.FirstOpenTimeKey == "FirstOpenTime")
    local size, unit = AddressableManager.GetFormatedDownloadSize(1572864)
    assert(size == 1.5 and unit == "MB", tostring(size) .. unit)
    assert(AddressableManager.CompareVersion("2.20.10", "2.20.9") == 1)
    assert(AddressableLabel.Lua == "Lua" and AddressableManager.Instance.maxMuteDownloadCnt == 5)
    local content = AddressableManager.Instance
    assert(content:GetLatestVersionInCache() == "2.20.0")
    local occupied = content:GetCachedAssetBundlesSize()
    assert(occupied > 0, "the boot downloaded the labels into the cache")
    local info = content:GetCachedAssetBundleInfo()
    assert(info:sub(1, #tostring(occupied) + 1) == occupied .. ",", info)
  )"));
  // The script set this flag, so reading it here shows that Lua works on the same manager object
  // and not on a copy.
  EXPECT_TRUE(boot::ApplicationManager::Instance->bHasEnteredIsland);
}

TEST_F(ClientTest, BootedClient_HoldsThePoolAndAtlasLoader_TheSampleUsesThePool_QuitRunsTheLuaExitFunction) {
  Client& client = Launch();
  ASSERT_TRUE(RunUntil(GameStarted));
  views::GameObjectPool* pool = views::GameObjectPool::Instance.get();
  ASSERT_TRUE(pool) << "the boot scene holds the object pool";
  // The pool exists but its own object is inactive, so what is parked under it does not show on
  // the screen.
  EXPECT_FALSE(pool->sceneObject().activeSelf()) << "the boot hid the pool's object";
  ASSERT_TRUE(views::SpriteAtlasLoader::Instance) << "the boot scene holds the atlas loader";
  // The init scene's coin button names its icon in the release's atlas: the request is answered.
  engine::SceneObject* coin = client.engine().Find("Screens/TouchCanvas/CoinButton");
  ASSERT_TRUE(coin);
  // Holds the sprite itself and not the image, because the atlas answer fills in this same object.
  // The sprite is there first with a null texture, and the texture arrives in a later frame.
  const std::shared_ptr<engine::Sprite> icon = coin->GetComponent<engine::Image>()->sprite;
  ASSERT_TRUE(icon);
  ASSERT_TRUE(RunUntil([&] { return icon->texture != nullptr; })) << "the atlas sprite was filled in";
  EXPECT_EQ(icon->name, "piece");
  EXPECT_EQ(icon->texture->width, 8);
  EXPECT_FLOAT_EQ(icon->rect.width, 8);

  ASSERT_TRUE(RunUntil([&] { return Logged("[Lua] pool: the crate went back to the pool and came out again"); }))
      << "the sample's pool module ran";
  EXPECT_TRUE(Logged("[Lua] pool: the crate went back to the pool and came out again (same object: true)"));
  EXPECT_TRUE(Logged("[Lua] pool: crate 'Sample crate' holds three gold pieces; lid Lid, label 'Handle with care', "
                     "hinges Left and Right"));
  luabind::Environment& env = *lua::LuaEnvironmentThread::Instance->luaEnv();
  EXPECT_TRUE(testing::RunsInLua(env, R"(
    local pool = GameObjectPool.Instance
    assert(pool and pool.recycleEnabled, "the sample switched recycling back on")
  )"));

  // Places the component by its type name, as game content would. The field value 3 shows that
  // fields are applied as well, not just the component created.
  auto stamps = engine::Template::Parse(
      R"({"name": "Stamps", "components": [{"type": "TimeStampWindow", "fields": {"scrollPos": 3}}]})", "Stamps");
  ASSERT_TRUE(stamps);
  engine::SceneObject* window = client.engine().Instantiate(*stamps);
  ASSERT_TRUE(window && window->GetComponent<util::TimeStampWindow>()) << "content can place the time stamp window";
  EXPECT_FLOAT_EQ(window->GetComponent<util::TimeStampWindow>()->scrollPos, 3);

  // Makes sure that the line is not there yet, so that finding it after the quit call proves that
  // the call caused it. No frames run in between, so the exit function has to run within the call.
  EXPECT_FALSE(Logged("[Lua] quit after"));
  client.engine().SendApplicationQuit();
  EXPECT_TRUE(Logged("[Lua] quit after")) << "quitting ran the game's OnAppQuit";
}

TEST_F(ClientTest, GameScreen_ShowsTheHintWithItsIconFromTheSheetAndSwitchesTheGraphicsFromLua) {
  Launch();
  ASSERT_TRUE(RunUntil(GameStarted));
  ASSERT_TRUE(RunUntil([&] { return Logged("[Lua] merge hint shows 1 icon(s): Merge four <sprite name=piece_gold>"); }));

  // The icon: the release's 8 x 8 piece, the first in the sheet, so at its bottom-left corner.
  ui::ElementTextManager* manager = ui::ElementTextManager::Instance.get();
  ASSERT_TRUE(manager);
  const auto* piece = manager->GetElement("piece_gold");
  ASSERT_TRUE(piece && piece->packed);
  // The rectangle is an origin and a size in pixels, so the icon fills x and y from 0 to 7.
  EXPECT_EQ(piece->rect, (ui::PixelRect{0, 0, 8, 8}));
  // Goes through a written and decoded PNG so that the sheet's actual pixels can be compared, not
  // just the recorded rectangle.
  const std::string path = folder() + "/element_sheet.png";
  std::string error;
  ASSERT_TRUE(manager->WriteSheetPng(path, &error)) << error;
  auto bytes = engine::ReadWholeFile(path);
  ASSERT_TRUE(bytes);
  auto sheet = engine::Texture2D::DecodePng(*bytes, "sheet");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->width, 512);
  const testing::Rgba edge{120, 72, 16, 255}, fill{236, 176, 64, 255}, empty{0, 0, 0, 0};
  struct Case {
    int x, y;
    testing::Rgba colour;
  };
  // The points pin down the icon's extent. (0, 0) and (7, 7) are its opposite corners, and (3, 4)
  // lies inside. (8, 0) and (0, 8) are the first pixels past its right and upper edges and must be
  // empty, which shows that nothing spills over.
  for (const Case& c : {Case{0, 0, edge}, Case{7, 7, edge}, Case{3, 4, fill}, Case{8, 0, empty}, Case{0, 8, empty},
                        Case{100, 100, empty}})
    EXPECT_EQ(testing::PixelAt(*sheet, c.x, c.y), c.colour) << c.x << ", " << c.y;

  // The graphics settings the Lua switched, on the main camera's post-processing.
  EXPECT_TRUE(Logged("[Lua] graphics: post-processing true, distortion true, factor 0.5"));
  ui::GraphicsSettings* graphics = ui::GraphicsSettings::Instance.get();
  ASSERT_TRUE(graphics && graphics->postProcessEnable() && graphics->distortionEnable());
  engine::Camera* main = engine::Camera::main();
  ASSERT_TRUE(main);
  auto* post = main->sceneObject().GetComponent<ui::CameraPostProcessing>();
  ASSERT_TRUE(post);
  // The settings must hold the very component on the main camera, or switching them would change
  // nothing on the screen.
  EXPECT_EQ(graphics->postProcessing(), post);
  EXPECT_TRUE(post->distortion());
  EXPECT_FLOAT_EQ(post->distortionFactor(), 0.5f);
  // Exactly one buffer, so the settings switched from Lua did not attach the effect a second time.
  EXPECT_EQ(main->GetCommandBuffers(engine::CameraEvent::BeforeImageEffects).size(), 1u);
  EXPECT_TRUE(engine::Shader::IsKeywordEnabled("_SAMPLE_WAVES"));
}

// Rows of the hint's rectangle on the screen that hold a pixel close to one of `colours`, within the
// columns [xMin, xMax).
int InkRows(const engine::Texture2D& frame, int xMin, int xMax, int yMin, int yMax,
            std::initializer_list<testing::Rgba> colours) {
  // Compares red, green and blue with a tolerance of 24 each and ignores alpha, so blended or
  // antialiased pixels still count. For white, any colour with all three channels at 231 or more
  // is close enough.
  const auto near = [](testing::Rgba a, testing::Rgba b) {
    for (std::size_t c = 0; c < 3; ++c)
      if (std::abs(int{a[c]} - int{b[c]}) > 24) return false;
    return true;
  };
  int rows = 0;
  // The range is clamped to the frame, so a rectangle that lies partly or wholly off the screen
  // gives fewer rows or none, and no pixel outside the picture is read.
  for (int y = std::max(yMin, 0); y < std::min(yMax, frame.height); ++y)
    for (int x = std::max(xMin, 0); x < std::min(xMax, frame.width); ++x)
      if (std::any_of(colours.begin(), colours.end(), [&](testing::Rgba c) { return near(testing::PixelAt(frame, x, y), c); })) {
        ++rows;
        // Leaves the row at its first match. The result is a number of rows, a measure of height,
        // however many pixels in a row match.
        break;
      }
  return rows;
}

TEST_F(ClientTest, GameScreen_MergeHintDrawsItsIconAboutAsTallAsItsText) {
  Client& client = Launch();
  ASSERT_TRUE(RunUntil(GameStarted));
  ASSERT_TRUE(RunUntil([&] { return Logged("[Lua] merge hint shows 1 icon(s)"); })) << "waited for the hint's icon";
  engine::SceneObject* hint = client.engine().Find("Canvas/MergeHint");
  ASSERT_TRUE(hint);
  const auto* text = hint->GetComponent<engine::RichText>();
  const auto* box = hint->GetComponent<engine::RectTransform>();
  ASSERT_TRUE(text && box);
  // Finds the first sprite among the laid-out characters. The slot is measured from both of its
  // neighbours later, so the hint needs a character on each side of the icon.
  const auto icon = std::find_if(text->textInfo().characterInfo.begin(), text->textInfo().characterInfo.end(),
                                 [](const engine::CharacterInfo& c) { return c.elementType == engine::TextElementType::Sprite; });
  ASSERT_NE(icon, text->textInfo().characterInfo.end());
  engine::Texture2D frame;
  engine::SoftwareRenderer::RenderFrame(client.engine(), frame);

  // The overlay canvas puts world points on screen pixels.
  const engine::Rect r = box->rect();
  const engine::Vec3 low = hint->transform().TransformPoint({r.x, r.y, 0});
  const engine::Vec3 high = hint->transform().TransformPoint({r.x + r.width, r.y + r.height, 0});
  // The upper bound is exclusive and the cast cuts off the fraction, hence the added one: a top
  // edge at 41.6 gives 42, so row 41 is still scanned.
  const int yMin = static_cast<int>(low.y), yMax = static_cast<int>(high.y) + 1;
  // Counts rows with white, the colour of the glyphs. The icon is counted apart by its own two
  // colours, so the two heights do not mix.
  const int textRows = InkRows(frame, static_cast<int>(low.x), static_cast<int>(high.x) + 1, yMin, yMax, {{255, 255, 255, 255}});
  // The icon's slot: from the space before it to the space after it.
  const engine::Vec3 slotLeft = hint->transform().TransformPoint({(icon - 1)->origin, 0, 0});
  const engine::Vec3 slotRight = hint->transform().TransformPoint({(icon + 1)->xAdvance, 0, 0});
  const int iconRows = InkRows(frame, static_cast<int>(slotLeft.x), static_cast<int>(slotRight.x) + 1, yMin, yMax,
                               {{120, 72, 16, 255}, {236, 176, 64, 255}});
  ASSERT_GT(textRows, 10) << "the hint's glyphs are on the screen";
  // The bounds are wide enough for differences between fonts. With 20 rows of text the icon may
  // cover 15 to 40 rows; the lower bound is an integer division, so 21 rows also give 15.
  EXPECT_GE(iconRows, textRows * 3 / 4) << "icon " << iconRows << " rows, text " << textRows << " rows";
  EXPECT_LE(iconRows, textRows * 2) << "icon " << iconRows << " rows, text " << textRows << " rows";
}

// The sample's touch screen as a tester records it: two taps on the Lua coin button and an island
// drag. The recording replays on a fresh game to the same coins and camera, at speed 1 and 2, and
// with a Lua restart (a new init scene, event system and Lua side) in the middle.
struct TouchState {
  int coins = 0;
  engine::Vec2 camera;
  // The camera's floats are compared exactly, so a replay has to end at the very same position and
  // not just near it.
  bool operator==(const TouchState&) const = default;
};

// GoogleTest finds this operator through the type's namespace and uses it to print both states
// when a comparison fails.
std::ostream& operator<<(std::ostream& out, const TouchState& s) {
  return out << s.coins << " coins, camera (" << s.camera.x << ", " << s.camera.y << ")";
}

// Adds touch input and access to the game's Lua state to the client fixture. The input device and
// the replay manager are process-wide, so both are put back to rest around each test.
class TouchSessionTest : public ClientTest {
 protected:
  using State = TouchState;

  void SetUp() override {
    ClientTest::SetUp();
    device().Reset();
  }
  // The replay stops before the client goes, since it would otherwise still be running against a
  // game that is being torn down. The device is reset too, so no finger or button stays down for
  // the next test.
  void TearDown() override {
    testinput::BRInputManager::Instance().StopReplay();
    device().Reset();
    ClientTest::TearDown();
  }
  static engine::InputDevice& device() { return engine::InputDevice::Get(); }

  // The condition answers false count times and then true. A failed assertion leaves just this
  // function, so the calling test goes on to its next line.
  void Frames(int count) {
    int left = count;
    ASSERT_TRUE(RunUntil([&] { return left-- <= 0; }));
  }
  // Converts an object's world position to screen pixels and then adds the offset, so the offset
  // is in pixels. If the object or the main camera is missing, the result is (-1, -1), a point
  // outside the screen.
  static engine::Vec2 ScreenOf(const std::string& path, engine::Vec2 offset = {}) {
    engine::SceneObject* object = engine::Engine::Get().Find(path);
    engine::Camera* camera = engine::Camera::main();
    if (!object || !camera) return {-1, -1};
    const engine::Vec3 at = camera->WorldToScreenPoint(object->transform().position());
    return {at.x + offset.x, at.y + offset.y};
  }
  // Looked up anew at each call, because a restart replaces the whole Lua side. A reference kept
  // across a restart would point to the old environment.
  static luabind::Environment& Lua() { return *lua::LuaManager::Instance->luaEnvironment(); }
  // The script copies the values into globals, which C++ can then read by name. It needs a started
  // game, since GameState does not exist before that.
  static State LuaState() {
    Lua().Run("stateCoins, stateX, stateY = GameState.coins, GameState.camera.x, GameState.camera.y", "state");
    return {Lua().Global<int>("stateCoins"),
            {static_cast<float>(Lua().Global<double>("stateX")), static_cast<float>(Lua().Global<double>("stateY"))}};
  }
  // The frames after the press let the event system see it before the finger lifts. With both in
  // the same frame there would be no pressed state to record. The frames after the release let the
  // click and its record get through.
  void Tap(engine::Vec2 at) {
    device().BeginTouch(0, at);
    Frames(2);
    device().EndTouch(0);
    Frames(3);
  }
  // Counts lines that contain the text, so a line that holds it twice still counts once.
  int LoggedCount(const std::string& text) const {
    return static_cast<int>(std::count_if(logs.begin(), logs.end(), [&](const std::string& l) {
      return l.find(text) != std::string::npos;
    }));
  }
};

TEST_F(TouchSessionTest, RecordedSession_ReplaysToTheSameState_AtSpeedOneAndTwo_AndAcrossALuaRestart) {
  Launch();
  ASSERT_TRUE(RunUntil(GameStarted));
  ASSERT_TRUE(RunUntil([&] { return Logged("[Lua] touch screen: 3 views, 0 coins"); }));
  testinput::BRInputManager& replays = testinput::BRInputManager::Instance();
  std::vector<std::string> lines;
  ASSERT_TRUE(replays.StartRecord([&](const std::string& line) { lines.push_back(line); }));
  Frames(2);
  Tap(ScreenOf("Screens/TouchCanvas/CoinButton"));
  // A few pixels beside the button's centre but still on it, so the two taps are recorded at
  // different positions.
  Tap(ScreenOf("Screens/TouchCanvas/CoinButton", {6, -4}));
  const engine::Vec2 island = ScreenOf("Screens/TouchCanvas/IslandInput");
  device().BeginTouch(0, island);
  Frames(1);
  // The drag goes in two steps and ends 200 pixels right and 100 up from its start. The camera
  // moves the other way by one unit per 100 pixels, which gives the -2 and -1 expected below.
  device().MoveTouch(0, {island.x + 120, island.y + 60});
  Frames(1);
  device().MoveTouch(0, {island.x + 200, island.y + 100});
  Frames(2);
  device().EndTouch(0);
  Frames(3);
  ASSERT_TRUE(replays.StopRecord());
  Frames(1);
  const State recorded = LuaState();
  ASSERT_EQ(recorded.coins, 2);
  EXPECT_NEAR(recorded.camera.x, -2, 1e-4f);
  EXPECT_NEAR(recorded.camera.y, -1, 1e-4f);

  // The records, as data: the taps on the button's path, the drag as the island camera's pseudo
  // path around its one dragging record, raised twice.
  std::vector<std::string> seen;
  for (const std::string& line : lines) {
    const auto record = testinput::BRInputEvent::FromJson(line);
    ASSERT_TRUE(record) << line;
    // Joins state, path and camera with spaces. The island camera's records have an empty camera
    // field, which is why the expected text ends in a space.
    seen.push_back(record->state + " " + record->path + " " + record->camera);
  }
  const std::string button = "/Screens/TouchCanvas/CoinButton /Cameras/Main Camera", camera = "!IslandCamera ";
  const std::string dragging = "dragging /Screens/TouchCanvas/IslandInput /Cameras/Main Camera";
  EXPECT_EQ(seen, (std::vector<std::string>{"pressed " + button, "released " + button, "pressed " + button,
                                            "released " + button, "pressed " + camera, dragging, dragging,
                                            "released " + camera}));
  // The last record carries the camera's final position, in game units and not in screen pixels.
  EXPECT_EQ(testinput::BRInputEvent::FromJson(lines.back())->position, recorded.camera);

  struct Case {
    int speed;
    bool restart;
  } cases[] = {{1, false}, {2, false}, {1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("speed " + std::to_string(c.speed) + (c.restart ? ", Lua restarted midway" : ""));
    // A fresh game: nothing saved.
    Lua().Run(R"(
      SimpleStringDict.Create("sample_save.dat"):Clear()
      GameState.coins, GameState.camera = 0, Vec2(0, 0)
    )", "fresh");
    // Stays empty until the replay reports its end, so it serves both as the signal to wait for
    // and as the result. The callback writes into this variable by reference.
    std::optional<std::pair<bool, std::string>> finished;
    replays.SetGameSpeedForTest(c.speed);
    ASSERT_TRUE(replays.StartReplay(lines, [&](bool ok, const std::string& m) { finished = std::pair{ok, m}; }, nullptr));
    if (c.restart) {
      // Remembers how many starts with one coin were logged so far, so that the wait after the
      // restart needs a new line and is not ended by an old one.
      const int startsBefore = LoggedCount("[Lua] touch screen: 3 views, 1 coins");
      // Puts the restart between the two taps: the first coin is in and the second is still to
      // come. GameStarted is checked first, because LuaState needs a live Lua side.
      ASSERT_TRUE(RunUntil([&] { return GameStarted() && LuaState().coins == 1; })) << "waited for the first coin";
      boot::ApplicationManager::Instance->Restart(true);
      // The replay waits and retries while the new Lua side builds; frames go slowly meanwhile.
      ASSERT_TRUE(RunUntil([&] {
        // A real pause at each check, so that few frames pass while the Lua side is built again.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        return LoggedCount("[Lua] touch screen: 3 views, 1 coins") > startsBefore;
      })) << "waited for the restarted game with its saved coin";
    }
    ASSERT_TRUE(RunUntil([&] { return finished.has_value(); })) << "waited for the replay to finish";
    EXPECT_EQ(*finished, (std::pair<bool, std::string>{true, ""}));
    ASSERT_TRUE(GameStarted());
    // The restarted case ends at the same two coins, which needs both the saved first coin and the
    // second tap replayed after the restart.
    EXPECT_EQ(LuaState(), recorded);
  }
}

// The sample's merge board as the player plays it: pieces dragged onto each other with the mouse
// through the engine's input source while the recorder runs, then the session kept under sample/sessions (the
// one `make demo` replays) replayed on fresh installs at speed 1 and 2. Set
// HARBOR_SAMPLE_SESSION_OUT to a file to write the recorded session there (how it is re-recorded).
struct BoardState {
  std::string cells;  // "level x count" per cell, "-" when empty
  int merges = 0, level = 0;
  // The first flag is the rule in the game's state and the second is whether the fog object is
  // active. Both are kept so that a fog that opened but still covers its cells is noticed.
  bool fogOpen = false, fogShown = true;
  std::string levelText;
  bool operator==(const BoardState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const BoardState& s) {
  return out << "board " << s.cells << ", " << s.merges << " merges, level " << s.level << ", fog "
             << (s.fogOpen ? "open" : "closed") << (s.fogShown ? " (shown)" : " (hidden)") << ", counter '"
             << s.levelText << "'";
}

// Works the merge board with the mouse and reads it back through Lua. A test begins with
// LaunchFresh, moves pieces with Drag and compares the outcome of Board with Expected.
class SampleSessionTest : public TouchSessionTest {
 protected:
  // Each entry is a level and a count, so 1x1 is a single level 1 piece. The last two cells are
  // empty because the fog still covers them.
  static constexpr const char* kFreshBoard = "[Lua] board: 1x1,1x1,1x1,1x1,-,-, level 1, fog closed";

  // The player's session: three pieces onto the first (the fog opens), three onto the second, a
  // level-1 piece refused by level-2 pieces, and the two level-2 pieces together.
  static constexpr std::pair<int, int> kDrags[] = {{2, 1}, {3, 1}, {4, 1}, {3, 2}, {4, 2}, {5, 2}, {3, 1}, {2, 1}};
  // Traced through the drags: three pieces onto cell 1 make 1x4, which becomes 2x1, and the free
  // cells fill with 1x1. Three more do the same in cell 2, giving level 3. Cell 3 onto cell 1 is
  // refused, as the levels differ. Cell 2 onto cell 1 then makes 2x2 and leaves cell 2 empty.
  static BoardState Expected() { return {"2x2,-,1x1,1x1,1x1,1x1", 2, 3, true, false, "Level 3"}; }

  // With the mouse, as the desktop window feeds the engine's input source.
  void Drag(int from, int to) {
    // Both points are taken before the mouse moves, so nothing that shifts during the drag changes
    // its target.
    const engine::Vec2 a = ScreenOf(Cell(from)), b = ScreenOf(Cell(to));
    device().MoveMouse(a);
    Frames(1);
    device().PressMouse(0);
    Frames(2);
    // A first step of 30 percent of the way, with the button down, turns the press into a drag
    // before the pointer reaches the target cell.
    device().MoveMouse({a.x + (b.x - a.x) * 0.3f, a.y + (b.y - a.y) * 0.3f});
    Frames(1);
    device().MoveMouse(b);
    // The number of frames matters: the recorder raises its dragging record on the second dragging
    // frame, and the tests expect an exact list of records.
    Frames(2);
    device().ReleaseMouse(0);
    Frames(4);
  }
  // Cells are numbered from 1, as in the drag list and in the game's log lines.
  static std::string Cell(int n) { return "Screens/TouchCanvas/Board/Cell" + std::to_string(n); }
  // Reads the board through Lua globals. The fog is looked up among the board's children, because
  // it must also be found while hidden. Without a child of that name the script fails at
  // fog.activeSelf.
  static BoardState Board() {
    Lua().Run(R"(
      local counter = SceneObject.Find("Canvas/LevelCounter"):GetComponent("RichText")
      local board, fog = SceneObject.Find("Screens/TouchCanvas/Board").transform, nil
      for i = 0, board.childCount - 1 do
        if board:GetChild(i).sceneObject.name == "Fog" then fog = board:GetChild(i).sceneObject end
      end
      boardCells, boardMerges, boardLevel = require("board").Describe(), GameState.merges, GameState.level
      boardFogOpen, boardFogShown, boardLevelText = GameState.fogOpen, fog.activeSelf, counter.text
    )", "board");
    return {Lua().Global<std::string>("boardCells"), Lua().Global<int>("boardMerges"), Lua().Global<int>("boardLevel"),
            Lua().Global<bool>("boardFogOpen"), Lua().Global<bool>("boardFogShown"),
            Lua().Global<std::string>("boardLevelText")};
  }
  void LaunchFresh() {
    // The logs are cleared after the old client has ended and before the new one starts, so the
    // wait below can be met by the new game's board line alone.
    Forget();
    logs.clear();
    Launch();
    ASSERT_TRUE(RunUntil([&] { return Logged(kFreshBoard); })) << "waited for the fresh board";
  }
  // A file that cannot be opened gives an empty list and no error, so the caller has to check the
  // number of lines.
  static std::vector<std::string> ReadRecords(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(line);
    return lines;
  }
};

TEST_F(SampleSessionTest, PlayerDragsPiecesOntoEachOther_MergesLevelsUpAndOpensTheFog_InRecordsOnTheBoard) {
  LaunchFresh();
  EXPECT_EQ(Board(), (BoardState{"1x1,1x1,1x1,1x1,-,-", 0, 1, false, true, "Level 1"}));
  testinput::BRInputManager& replays = testinput::BRInputManager::Instance();
  std::vector<std::string> lines;
  ASSERT_TRUE(replays.StartRecord([&](const std::string& line) { lines.push_back(line); }));
  Frames(2);
  for (const auto& [from, to] : kDrags) Drag(from, to);
  ASSERT_TRUE(replays.StopRecord());
  Frames(1);
  EXPECT_EQ(Board(), Expected());
  EXPECT_TRUE(Logged("[Lua] merge 1: 4 pieces make a level 2 piece in cell 1, level 2"));
  EXPECT_TRUE(Logged("[Lua] the fog opens at level 2: cells 5 and 6 are on the board"));
  EXPECT_TRUE(Logged("[Lua] merge 2: 4 pieces make a level 2 piece in cell 2, level 3"));
  // Eight drags but two merges: the other drags collect pieces, are refused or stop at two level 2
  // pieces.
  EXPECT_EQ(LoggedCount(" pieces make a level "), 2) << "the refused drag merges nothing";

  // Each drag is a press, its dragging record (raised on the second dragging frame and again with
  // the release) and the release, all against the board.
  std::vector<std::string> states;
  for (const std::string& line : lines) {
    const auto record = testinput::BRInputEvent::FromJson(line);
    ASSERT_TRUE(record) << line;
    EXPECT_EQ(record->path, "/Screens/TouchCanvas/Board") << line;
    states.push_back(record->state);
  }
  std::vector<std::string> expected;
  // Four records for each of the eight drags, 32 in all. The refused drag records the same four,
  // because the recorder follows the pointer and not the outcome.
  for (std::size_t i = 0; i < std::size(kDrags); ++i) expected.insert(expected.end(), {"pressed", "dragging", "dragging", "released"});
  EXPECT_EQ(states, expected);

  if (const char* out = std::getenv("HARBOR_SAMPLE_SESSION_OUT")) {
    std::ofstream file(out, std::ios::trunc);
    for (const std::string& line : lines) file << line << '\n';
    // Flushing here brings a failed write to light as a test failure; the stream's destructor
    // would not report it.
    ASSERT_TRUE(file.flush()) << "could not write " << out;
  }
}

// Played without the recorder (the standard module's pointers carry no record fields), as in the
// window: the same drags make the same board, and the island drag saves its camera.
TEST_F(SampleSessionTest, PlayedWithoutTheRecorder_TheSameDragsMerge_AndTheIslandDragSavesItsCamera) {
  LaunchFresh();
  for (const auto& [from, to] : kDrags) Drag(from, to);
  EXPECT_EQ(Board(), Expected());
  const engine::Vec2 island = ScreenOf("Screens/TouchCanvas/IslandInput");
  device().MoveMouse(island);
  Frames(1);
  device().PressMouse(0);
  Frames(1);
  // Moves 100 pixels right and 50 up, so at one unit per 100 pixels in the opposite direction the
  // camera ends at -1 and -0.5.
  device().MoveMouse({island.x + 100, island.y + 50});
  Frames(2);
  device().ReleaseMouse(0);
  Frames(3);
  EXPECT_TRUE(Logged("[Lua] island camera at -1.00, -0.50"));
  Lua().Run(R"(savedX = SimpleStringDict.Create("sample_save.dat"):Get("cameraX"))", "saved");
  EXPECT_EQ(Lua().Global<std::string>("savedX"), "-1.0");
  EXPECT_EQ(LoggedCount("LuaException"), 0);
}

// The board is saved on every move: a relaunch shows it as it was left, the fog still open.
TEST_F(SampleSessionTest, Relaunch_KeepsTheBoardTheLevelAndTheOpenFog) {
  LaunchFresh();
  // The first four drags: one merge in cell 1, then cell 3 onto cell 2. That leaves an unfinished
  // pile of two and an empty cell, so the saved state holds more than plain single pieces.
  for (int i = 0; i < 4; ++i) Drag(kDrags[i].first, kDrags[i].second);
  const BoardState left = Board();
  ASSERT_EQ(left, (BoardState{"2x1,1x2,-,1x1,1x1,1x1", 1, 2, true, false, "Level 2"}));
  // Launch without Forget, so the new game finds the saved board.
  Launch();
  ASSERT_TRUE(RunUntil([&] { return Logged("[Lua] board: 2x1,1x2,-,1x1,1x1,1x1, level 2, fog open"); }))
      << "waited for the relaunched game's board";
  EXPECT_EQ(Board(), left);
  // Brings cell 2 from the two saved pieces to four. The line says merge 2 and not merge 1, so the
  // merge counter was kept as well.
  Drag(4, 2);
  Drag(5, 2);
  EXPECT_TRUE(Logged("[Lua] merge 2: 4 pieces make a level 2 piece in cell 2, level 3")) << "play goes on";
}

// A cell's pieces are one object of the pool; an emptied cell gives it back and the next cell that
// fills takes it again, so the session never holds more piece objects than the board has cells.
TEST_F(SampleSessionTest, PiecesComeFromThePool_EmptiedCellsGiveThemBack_AndFilledCellsReuseThem) {
  LaunchFresh();
  for (const auto& [from, to] : kDrags) Drag(from, to);
  ASSERT_EQ(Board(), Expected());
  // Counts the active Piece objects under each cell and joins the six counts with commas. Inactive
  // ones are left out, since they are not on the board.
  const auto pieceObjects = [] {
    Lua().Run(R"(
      local counts = {}
      for n = 1, 6 do
        local slot, count = SceneObject.Find("Screens/TouchCanvas/Board/Cell" .. n .. "/PieceSlot").transform, 0
        for i = 0, slot.childCount - 1 do
          local child = slot:GetChild(i).sceneObject
          if child.name == "Piece" and child.activeSelf then count = count + 1 end
        end
        counts[n] = count
      end
      pieceObjects = table.concat(counts, ",")
    )", "piece objects");
    return Lua().Global<std::string>("pieceObjects");
  };
  // One object per filled cell, whatever its count: cell 1 holds two level 2 pieces and still has
  // a single object, while the emptied cell 2 has none.
  ASSERT_TRUE(RunUntil([&] { return pieceObjects() == "1,0,1,1,1,1"; }))
      << "waited for one piece object under each cell that holds pieces, got " << pieceObjects();

  int reused = 0, created = 0, reports = 0;
  for (const std::string& line : logs) {
    const auto at = line.find(" back, ");
    if (line.find("[Lua] pool: ") == std::string::npos || at == std::string::npos) continue;
    int r = 0, c = 0;
    // The marker is seven characters long with its spaces, so adding 7 lands on the first number.
    // Both numbers must be read, so a changed log format fails here and does not count as zero.
    ASSERT_EQ(std::sscanf(line.c_str() + at + 7, "%d reused, %d new", &r, &c), 2) << line;
    reused += r;
    created += c;
    ++reports;
  }
  // Guards the checks after it: with no report line found, created would be 0 and its upper limit
  // would pass without testing anything.
  EXPECT_GT(reports, 0) << "the board reports what the pool did";
  EXPECT_GT(reused, 0) << "the pieces a merge gives back are taken again";
  EXPECT_LE(created, 6) << "no more piece objects than cells";
  EXPECT_EQ(LoggedCount("LuaException"), 0);
}

TEST_F(SampleSessionTest, KeptSession_ReplaysOnAFreshInstallToTheSameMerges_AtSpeedOneAndTwo) {
  const std::vector<std::string> lines = ReadRecords(std::string(HARBOR_SOURCE_DIR) + "/sample/sessions/merges.jsonl");
  // Eight drags with four records each make 32 lines. A missing file gives none and stops here,
  // before any replay starts.
  ASSERT_EQ(lines.size(), 4 * std::size(kDrags));
  testinput::BRInputManager& replays = testinput::BRInputManager::Instance();
  for (const int speed : {1, 2}) {
    SCOPED_TRACE("speed " + std::to_string(speed));
    // Each speed needs its own fresh install, or the second replay would start from the board that
    // the first one left. This also clears the logs, so the counts below belong to one replay.
    LaunchFresh();
    std::optional<std::pair<bool, std::string>> finished;
    replays.SetGameSpeedForTest(speed);
    ASSERT_TRUE(replays.StartReplay(lines, [&](bool ok, const std::string& m) { finished = std::pair{ok, m}; }, nullptr));
    ASSERT_TRUE(RunUntil([&] { return finished.has_value(); })) << "waited for the replay to finish";
    EXPECT_EQ(*finished, (std::pair<bool, std::string>{true, ""}));
    EXPECT_EQ(Board(), Expected());
    EXPECT_EQ(LoggedCount(" pieces make a level "), 2);
    EXPECT_EQ(LoggedCount("[Lua] the fog opens at level 2"), 1);
  }
}

TEST(ClientSettingsTest, SettingsWithoutWritableFolder_AreRefusedClearly) {
  engine::Settings settings = engine::Settings::FromJson(R"({"paths": {"resources": "/tmp"}})");
  // The constructor itself has to throw, before any Boot. The message is compared in full, because
  // it is what tells the user which setting to add.
  try {
    Client client(settings);
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to start client: settings lack 'paths.writable'.");
  }
}

TEST(ClientSettingsTest, MissingFontFile_IsRefusedNamingTheFile) {
  const std::string folder = harbor::testing::MakeTempFolder("harbor-fonts");
  // The folder is pasted into the JSON text as it is, so it must not contain quotes or
  // backslashes. The writable folder and the key are filled in so that the missing font is the one
  // thing left to refuse.
  engine::Settings settings = engine::Settings::FromJson(
      R"({"paths": {"writable": ")" + folder + R"(/writable", "resources": ")" + folder + R"("},
          "content": {"fileCipherKey": ")" + std::string(61, 'k') + R"("},
          "fonts": {"faces": ["/nonexistent/harbor/Missing.ttf"]}})");
  try {
    Client client(settings);
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Failed to start client: Failed to open font face '/nonexistent/harbor/Missing.ttf': no such file. "
                 "Install the fonts (scripts/setup.sh) or name others in the settings' 'fonts.faces'.");
  }
  // This test does not use the client fixture, so it removes its temp folder itself.
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace harbor::app
