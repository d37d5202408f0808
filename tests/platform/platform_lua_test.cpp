// The Lua-facing API of the platform services: a Lua test file run by the script runner in the
// frame loop against the simulated phone, whose answers come from the platform threads.
#include <gtest/gtest.h>

#include "engine/renderer.h"
#include "engine/scene.h"
#include "luabind/luabind.h"
#include "lua/lua/lua_host_lua.h"
#include "lua/lua_bindings.h"
#include "lua/lua_script_runner.h"
#include "platform/analytics/apps_flyer_manager.h"
#include "platform/lua/platform_lua.h"
#include "platform/profiler/in_game_profiler.h"
#include "platform/profiler/performance_info.h"
#include "platform_fixture.h"

namespace harbor::platform {
namespace {

class PlatformLuaTest : public PlatformFixture {
 protected:
  engine::ApplicationInfo MakeApplicationInfo() override {
    engine::ApplicationInfo app = PlatformFixture::MakeApplicationInfo();
    app.screenWidth = 1080;
    app.screenHeight = 2400;
    return app;
  }
  void OnEngineCreated(engine::Engine& engine) override {
    engine::Scene& scene = engine.CreateScene("Main");
    engine.SetActiveScene(scene);
    scene.CreateObject("AppsFlyer").AddComponent<AppsFlyerManager>();
    engine::SceneObject& overlay = scene.CreateObject("Profiler");
    overlay.AddComponent<InGameProfiler>();
    m_overlay = overlay.AddComponent<PerformanceInfo>();
    engine::SceneObject& item = scene.CreateObject("Item");
    auto* sprite = item.AddComponent<engine::SpriteRenderer>();
    sprite->sharedMaterial->name = "Sprites-Default";
    auto texture = std::make_shared<engine::Texture2D>();
    texture->name = "items";
    texture->width = 64;
    texture->height = 32;
    sprite->sprite = engine::Sprite::Create(texture, {0, 0, 64, 32});
    m_objects["Item"] = &item;

    lua::AddLuaHostBindings();
    AddPlatformBindings();
    // Hands the test's scene objects to the script.
    lua::AddLuaBinding("platform_test", [this](luabind::Environment& env) {
      env.Namespace("PlatformTest").Static("Object", [this](const std::string& name) { return m_objects.at(name); });
    });
  }

  int RunScript(const std::string& name) {
    lua::LuaScriptRunner runner(eng());
    const std::string file = std::string(HARBOR_SOURCE_DIR) + "/tests/platform/scripts/" + name;
    // Not strict: the script raises one handler error on purpose, counted below.
    return runner.Run({file, {}, 900, false}, [this] { SettleAndStep(); });
  }

  std::map<std::string, engine::SceneObject*> m_objects;
  engine::Ref<PerformanceInfo> m_overlay;
};

TEST_F(PlatformLuaTest, PlatformApi_PassesItsLuaTests) {
  LogCapture log;
  ASSERT_EQ(RunScript("platform_api_test.lua"), 0);

  std::vector<std::string> luaExceptions;
  for (const auto& message : log.messages())
    if (message.rfind("LuaException: ", 0) == 0) luaExceptions.push_back(message);
  ASSERT_EQ(luaExceptions.size(), 1u) << "only the handler that fails on purpose";
  EXPECT_NE(luaExceptions[0].find("handler failed on purpose"), std::string::npos);

  // What the Lua calls made of the simulated services.
  const auto firebase = services->firebase.recorder().calls();
  for (const char* call : {"setUserId(u1)", "logLevelUpEvent(7L)", "logEvent(level_start, {\"level\":7})",
                           "crashlyticsSetKeyValue(stage, island)"})
    EXPECT_NE(std::find(firebase.begin(), firebase.end(), call), firebase.end()) << call;
  EXPECT_EQ(services->billing.recorder().Count("init"), 1) << "a second Init makes no Java call";
  EXPECT_EQ(services->billing.recorder().Count("finish"), 1);
  EXPECT_EQ(services->aiHelp->recorder().calls().back(), "ShowFAQ(E001)");
  EXPECT_EQ(services->appsFlyer->recorder().Count("SendEvent"), 1);
  ASSERT_EQ(services->notifications->scheduled().size(), 1u);
  EXPECT_EQ(services->notifications->scheduled()[0].title, "Your island");
  EXPECT_EQ(services->ads.recorder().Count("showAd"), 1);
  ASSERT_TRUE(m_overlay);
  EXPECT_EQ(m_overlay->fpsLine().text, "60") << "the overlay drew the frame rate of the run";
}

}  // namespace
}  // namespace harbor::platform
