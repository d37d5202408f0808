// The Lua-facing API of the platform services: a Lua test file run by the script runner in the
// frame loop against the simulated phone, whose answers come from the platform threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/registry.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/settings.h"
#include "luabind/luabind.h"
#include "lua/lua/lua_host_lua.h"
#include "lua/lua_bindings.h"
#include "lua/lua_script_runner.h"
#include "platform/ads/ad_manager.h"
#include "platform/analytics/apps_flyer_manager.h"
#include "platform/login/facebook_manager.h"
#include "platform/login/login_client.h"
#include "platform/lua/platform_lua.h"
#include "platform/profiler/in_game_profiler.h"
#include "platform/profiler/performance_info.h"
#include "platform/purchase/purchase_client.h"
#include "platform/sdk_manager.h"
#include "platform_fixture.h"

namespace harbor::platform {
namespace {

// Runs Lua scripts against a small scene. OnEngineCreated builds the objects and adds a binding
// that points into this fixture, RunScript plays one file to its end, and TearDown undoes both the
// threads and the binding before the services go.
class PlatformLuaTest : public PlatformFixture {
 protected:
  engine::ApplicationInfo MakeApplicationInfo() override {
    engine::ApplicationInfo app = PlatformFixture::MakeApplicationInfo();
    app.screenWidth = 1080;
    app.screenHeight = 2400;
    return app;
  }
  // PlatformFixture installs the simulated services before it sets up the engine, so the
  // components added here find them in place.
  void OnEngineCreated(engine::Engine& engine) override {
    // Registered first, since Place later looks component types up by name in this registry.
    RegisterPlatformComponents(engine.registry());
    engine::Scene& scene = engine.CreateScene("Main");
    engine.SetActiveScene(scene);
    scene.CreateObject("AppsFlyer").AddComponent<AppsFlyerManager>();
    engine::SceneObject& overlay = scene.CreateObject("Profiler");
    m_profiler = overlay.AddComponent<InGameProfiler>();
    m_overlay = overlay.AddComponent<PerformanceInfo>();
    engine::SceneObject& item = scene.CreateObject("Item");
    auto* sprite = item.AddComponent<engine::SpriteRenderer>();
    sprite->sharedMaterial->name = "Sprites-Default";
    auto texture = std::make_shared<engine::Texture2D>();
    texture->name = "items";
    texture->width = 64;
    texture->height = 32;
    sprite->sprite = engine::Sprite::Create(texture, {0, 0, 64, 32});
    // The only entry, so PlatformTest.Object throws std::out_of_range for any name but "Item".
    m_objects["Item"] = &item;

    lua::AddLuaHostBindings();
    AddPlatformBindings();
    // Hands the test's scene objects to the script.
    lua::AddLuaBinding("platform_test", [this](luabind::Environment& env) {
      // These functions capture the fixture itself, which is why TearDown has to replace the whole
      // binding.
      env.Namespace("PlatformTest")
          .Static("Object", [this](const std::string& name) { return m_objects.at(name); })
          .Static("Profiler", [this] { return m_profiler.get(); })
          .Static("StartProducers", [this](int perProducer) { StartProducers(perProducer); })
          .Static("ProducersDone", [this] { return m_producersDone.load() == static_cast<int>(m_producers.size()); })
          // A component of a registered type on a new object, as content places one.
          .Static("Place", [](const std::string& typeName) {
            engine::Engine& engine = engine::Engine::Get();
            const engine::ComponentType* type = engine.registry().Find(typeName);
            // An unregistered name throws with the name in its message instead of handing Lua a
            // null component.
            if (!type) throw std::runtime_error("no component type '" + typeName + "'");
            return engine.activeScene()->CreateObject(typeName).AddComponent(type->create());
          });
    });
  }

  void TearDown() override {
    // The producers raise events on the services and count in a member of this fixture, so they
    // must end before either goes away. A std::thread destroyed while still joinable would also
    // terminate the process.
    for (auto& producer : m_producers) producer.join();
    // The binding list outlives the test: leave nothing there that points into this fixture.
    lua::AddLuaBinding("platform_test", [](luabind::Environment&) {});
    PlatformFixture::TearDown();
  }

  // Returns the runner's result, 0 when the script passed. The callback is what moves the run
  // forward: it lets the platform threads finish what they were asked and then runs one frame, so
  // their answers are waiting when that frame starts. The arguments are passed as text.
  int RunScript(const std::string& name, bool strict, std::vector<std::string> args = {}) {
    lua::LuaScriptRunner runner(eng());
    const std::string file = std::string(HARBOR_SOURCE_DIR) + "/tests/platform/scripts/" + name;
    return runner.Run({file, std::move(args), 6000, strict}, [this] { SettleAndStep(); });
  }

  // Five threads raising numbered records ("<producer>:<n>") on the services' events at once.
  void StartProducers(int perProducer) {
    // The services are looked up on the calling thread, so the producers only use references to
    // objects that already exist.
    SDKManager& sdk = *SDKManager::Instance();
    PurchaseClient& purchases = PurchaseClient::Instance();
    LoginClient& google = LoginClient::Instance();
    FacebookManager& facebook = FacebookManager::Instance();
    AdManager& ads = *sdk.adManager();
    InstallReferrerClient& referrer = InstallReferrerClient::Instance();
    auto signedIn = [](const std::string& id) {
      LoginEventArgs args;
      args.Result = true;
      args.UserId = id;
      return args;
    };
    // The services are captured by reference because they outlive this call, while signedIn is a
    // local and is copied into the two lambdas that use it.
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> producers = {
        {"buy", [&purchases](const std::string& id) { purchases.OnPurchased().Raise(PurchaseEventArgs{0, id, {}, {}, {}, {}}); }},
        {"google", [&google, signedIn](const std::string& id) { google.OnLogin().Raise(signedIn(id)); }},
        {"facebook", [&facebook, signedIn](const std::string& id) { facebook.OnLogined().Raise(signedIn(id)); }},
        {"ad", [&ads](const std::string& id) { ads.OnAdClose().Raise({4, id}); }},
        {"ref", [&referrer](const std::string& id) { referrer.OnReceived().Raise({0, id}); }},
    };
    // Each thread takes its own copy of the pair, because this list is gone when the function
    // returns while the threads may still be running.
    for (const auto& producer : producers)
      m_producers.emplace_back([this, producer, perProducer] {
        // The number counts up within one producer, as in "buy:0", "buy:1", "buy:2", so a lost,
        // doubled or reordered record can be told from the ids alone.
        for (int i = 0; i < perProducer; ++i) producer.second(producer.first + ":" + std::to_string(i));
        // Counted after the last record, so once ProducersDone is true every Raise has returned.
        ++m_producersDone;
      });
  }

  std::map<std::string, engine::SceneObject*> m_objects;
  std::vector<std::thread> m_producers;
  // Compared with the number of threads, so ProducersDone is also true before StartProducers has
  // run, as 0 of 0.
  std::atomic<int> m_producersDone{0};
  engine::Ref<InGameProfiler> m_profiler;
  engine::Ref<PerformanceInfo> m_overlay;
};

TEST_F(PlatformLuaTest, PlatformApi_PassesItsLuaTests) {
  // Created before the script runs, since it holds only messages written during its lifetime.
  LogCapture log;
  // Not strict: the script raises one handler error on purpose, counted below.
  ASSERT_EQ(RunScript("platform_api_test.lua", false), 0);

  std::vector<std::string> luaExceptions;
  for (const auto& message : log.messages())
    if (message.rfind("LuaException: ", 0) == 0) luaExceptions.push_back(message);
  ASSERT_EQ(luaExceptions.size(), 1u) << "only the handler that fails on purpose";
  EXPECT_NE(luaExceptions[0].find("handler failed on purpose"), std::string::npos);

  // What the Lua calls made of the simulated services.
  auto expectCalls = [](const sdk::CallRecorder& recorder, std::initializer_list<const char*> expected) {
    // Fetched once, so that begin and end belong to the same list.
    const auto calls = recorder.calls();
    for (const char* call : expected) EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
  };
  expectCalls(services->firebase.recorder(),
              {"setUserId(u1)", "setUserProperty(tier, gold)", "logLevelUpEvent(7L)", "logEvent(level_start, {\"level\":7})",
               "crashlyticsLog(entered the island)", "crashlyticsSetKeyValue(stage, island)"});
  expectCalls(services->billing.recorder(), {"queryPurchases(true)"});
  expectCalls(services->accounts.recorder(), {"logout()"});
  expectCalls(services->appsFlyer->recorder(), {"SetCustomerUserId(u1)", "SendEvent(app_open)"});
  expectCalls(services->aiHelp->recorder(), {"ShowFAQ(E001)", "UpdateLanguage(ko)", "UpdateLanguage(zh_TW)"});
  // The list above names two of the three language updates, so the total is checked apart.
  EXPECT_EQ(services->aiHelp->recorder().Count("UpdateLanguage"), 3);
  expectCalls(services->notifications->recorder(), {"CancelAllNotifications()", "DismissAllNotifications()"});
  EXPECT_EQ(services->billing.recorder().Count("init"), 1) << "a second Init makes no Java call";
  EXPECT_EQ(services->billing.recorder().Count("finish"), 1);
  EXPECT_EQ(services->appsFlyer->recorder().Count("SendEvent"), 3);
  EXPECT_EQ(services->notifications->recorder().Count("Schedule"), 1);
  EXPECT_EQ(services->ads.recorder().Count("showAd"), 1);
  ASSERT_TRUE(m_overlay);
  EXPECT_EQ(m_overlay->fpsLine().text, "60") << "the overlay drew the frame rate of the run";
}

TEST_F(PlatformLuaTest, AttributionMisfedAndManagerCopiedFromLua_KeepTheDataAndOneListener) {
  ASSERT_EQ(RunScript("platform_misuse_test.lua", true), 0);
  // One InitSDK belongs to the component added in OnEngineCreated; a copy that started itself as
  // well would make it two.
  EXPECT_EQ(services->appsFlyer->recorder().Count("InitSDK"), 1) << "the copy gave itself to the SDK";
}

TEST_F(PlatformLuaTest, SampleSession_SignsInBuysWatchesAnAdAndGetsTheReferrer) {
  ASSERT_EQ(RunScript("sample_session.lua", true), 0);
  // The last call, so the purchase is finished and nothing more is asked of billing afterwards.
  EXPECT_EQ(services->billing.recorder().calls().back(), "finish(gems_100)");
  EXPECT_EQ(services->ads.recorder().Count("showAd"), 1);
}

TEST_F(PlatformLuaTest, RecordsFromManyThreads_ReachLuaOnTheMainThreadInQueueAndDrainOrder) {
  ASSERT_EQ(RunScript("threads_test.lua", true, {"400"}), 0);
}

TEST_F(PlatformLuaTest, LuaRestart_NewEnvironmentSubscribesAgainAndTheOldHandlersGo) {
  SDKManager& sdk = *SDKManager::Instance();
  // Other listeners may already be there, so the checks compare with this size instead of with
  // zero.
  const std::size_t unsubscribed = sdk.LuaOnLogin.size();
  const char* subscribe = R"(
    logins = 0
    Lattice.SDKManager.Instance.LuaOnLogin:Add(function() logins = logins + 1 end)
  )";
  // Held by pointer so that the whole environment can be destroyed in the middle of the test.
  auto first = std::make_unique<luabind::Environment>();
  // Each environment starts without the bindings, so this must come before the script that uses
  // Lattice.SDKManager.
  lua::RegisterLuaBindings(*first);
  first->Run(subscribe, "first");
  EXPECT_EQ(sdk.LuaOnLogin.size(), unsubscribed + 1);
  first->Dispose();
  first.reset();

  luabind::Environment second;
  lua::RegisterLuaBindings(second);
  second.Run(subscribe, "second");
  // A handler left over from the first environment would make this two more than at the start. The
  // size is read only after the second subscription, so the test does not fix the moment at which
  // the old handler goes.
  EXPECT_EQ(sdk.LuaOnLogin.size(), unsubscribed + 1) << "the disposed environment's handler is dropped";
  LoginClient::Instance().Login("");
  // The login is answered on a platform thread and reaches the Lua handlers in the frame that
  // follows.
  SettleAndStep();
  EXPECT_EQ(second.Global<int>("logins"), 1);
}

// One show outcome of the simulated phone's settings, with the failed loads before it.
struct AdOutcome {
  const char* outcome;
  // Loads that fail before the first good one. Three of them cost 2 + 4 + 8 = 14 seconds of engine
  // time in back-off.
  int failedLoads;
  // The close code the script should see: 4 or 5 when the reward was earned, 0 for an ad closed
  // unstarted, -2 for one that failed to show.
  int reward;
  const char* paid;
  // A marker and not the text itself: "message" where the close must carry one, "none" otherwise.
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AdOutcome; without it a failing case would be printed as raw bytes.
void PrintTo(const AdOutcome& c, std::ostream* out) { *out << c.outcome << " after " << c.failedLoads << " failed loads"; }

// Uses WithParamInterface because the fixture already derives from the GoogleTest base class,
// which TestWithParam would bring in a second time.
class AdOutcomeLuaTest : public PlatformLuaTest, public ::testing::WithParamInterface<AdOutcome> {
 protected:
  void ConfigureProfile(sdk::DeviceProfile& p) override {
    const AdOutcome& c = GetParam();
    // Built as settings text so that the parsing of the phone's settings is tested too. The
    // outcome is inserted without escaping and has to be a plain word.
    const engine::Settings settings = engine::Settings::FromJson(
        R"({"deviceProfile": {"services": {"adLoadDelaySeconds": 0, "adFailedLoads": )" + std::to_string(c.failedLoads) +
        R"(, "adShowOutcome": ")" + c.outcome + R"("}}})");
    // Replaces the whole profile, including the zero load delay the base fixture has just set,
    // which is why the settings repeat it.
    p = sdk::DeviceProfile::FromSettings(settings);
  }
};

TEST_P(AdOutcomeLuaTest, SettingsOfThePhone_DriveTheBackOffAndTheCloseStateSeenFromLua) {
  const AdOutcome& c = GetParam();
  ASSERT_EQ(RunScript("ad_outcomes.lua", true, {std::to_string(c.failedLoads), std::to_string(c.reward), c.paid, c.message}),
            0);
  // For "reward" with three failures that is 3 + 1 + 1 = 5 loads.
  EXPECT_EQ(services->ads.recorder().Count("loadAd"), c.failedLoads + 2) << "the failed loads, the one shown, the next";
}

// The last argument turns the outcome into the test's name, so outcomes must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Outcomes, AdOutcomeLuaTest,
                         ::testing::Values(AdOutcome{"reward", 3, 4, "earned", "none"},
                                           AdOutcome{"rewardThenClick", 1, 5, "earned", "none"},
                                           AdOutcome{"closeUnstarted", 2, 0, "unpaid", "none"},
                                           AdOutcome{"failToShow", 0, -2, "unpaid", "message"}),
                         [](const ::testing::TestParamInfo<AdOutcome>& info) { return std::string(info.param.outcome); });

}  // namespace
}  // namespace harbor::platform
