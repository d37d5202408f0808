// The content classes from Lua, run by the script runner in the frame loop: the file cipher, the
// CDN cache, the asset loader and the manager's cache operations over the standard test release,
// and the gray-release check against the dev backend's roll-out on loopback, selecting by the
// player id Lua stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "boot/config/project_config.h"
#include "boot/lua/boot_lua.h"
#include "content/addressable_manager.h"
#include "content/cdn_loader.h"
#include "content/content_boot.h"
#include "content/lua/content_lua.h"
#include "content_fixture.h"
#include "devserver/gray_release_service.h"
#include "engine/template.h"
#include "lua/lua/lua_host_lua.h"
#include "lua/lua_script_runner.h"
#include "net/net_test_support.h"
#include "util/lua/util_lua.h"
#include "util/path_helper.h"
#include "views/lua/views_lua.h"

namespace harbor::content {
namespace {

using namespace std::chrono_literals;

// Has to run before a script does, since the scripts reach the C++ classes through these bindings.
void AddContentTestBindings() {
  lua::AddLuaHostBindings();
  AddContentLuaBindings();
  boot::AddBootLuaBindings();
  util::AddUtilLuaBindings();
  views::AddViewsLuaBindings();
}

// `strict`: a logged Lua exception (a failing callback) fails the run.
int RunScript(engine::Engine& engine, const std::string& name, std::vector<std::string> args, bool strict,
              const std::function<void()>& step) {
  // Each call has its own runner, and `step` is what drives the engine's frames while the script
  // runs. The tests expect 0 as the result of a successful run.
  lua::LuaScriptRunner runner(engine);
  return runner.Run({std::string(HARBOR_SOURCE_DIR) + "/tests/content/scripts/" + name, std::move(args), 60000, strict},
                    step);
}

class ContentLuaTest : public testing::ContentFixture {
 protected:
  // Makes the content components known by type name, which the template in the cache test needs to
  // create its AddressableManager.
  void OnEngineCreated(engine::Engine& engine) override { RegisterContentComponents(engine.registry()); }
  void SetUp() override {
    ContentFixture::SetUp();
    AddContentTestBindings();
    util::PathHelper::Init();
    // The names are appended without a separator, so this relies on GetCdnPath() ending in one.
    for (const char* folder : {"a/b", "Data", "Other"})
      std::filesystem::create_directories(util::PathHelper::GetCdnPath() + folder);
  }
  void TearDown() override {
    CDNLoader::Clear();
    ContentFixture::TearDown();
  }
};

TEST_F(ContentLuaTest, CipherCacheAndLoader_PassTheirLuaTests_FailingCallbackLoggedOnce) {
  BootStandard();
  eng().SetActiveScene(eng().CreateScene("Game"));
  testing::LogLines log;
  // Not strict, because the script lets one callback fail on purpose and a strict run would fail
  // on that logged exception. The exact counts below take over that check: one exception, and it
  // is the intended one.
  EXPECT_EQ(RunScript(eng(), "content_lua_test.lua", {testing::kTestCipherKey}, false, [this] {
              Step();
              std::this_thread::sleep_for(1ms);
            }),
            0);
  EXPECT_EQ(log.Count("Loading asset UI/Title.txt"), 1) << "traced while tracing was on only";
  EXPECT_EQ(log.Count("LuaException: "), 1);
  EXPECT_EQ(log.Count("callback fails on purpose"), 1);
}

TEST_F(ContentLuaTest, CacheOperations_ListSizeAndClearTheCachesFromLua) {
  const catalog::CatalogData built = BootStandard();
  eng().SetActiveScene(eng().CreateScene("Game"));
  const auto source = engine::Template::Parse(R"({"name": "AddressableManager", "components": [{"type": "AddressableManager"}]})",
                                              "AddressableManager");
  ASSERT_TRUE(source);
  // The manager is created from a template and not by AddComponent(), so its registered type name
  // is exercised too.
  ASSERT_TRUE(eng().Instantiate(*source)->GetComponent<AddressableManager>());
  const std::string catalogCache = eng().app().writablePath + "/CatalogCache";
  // Downloading nothing and writing no catalog, the test itself has to provide the folder the
  // script works in.
  std::filesystem::create_directories(catalogCache);
  // The sizes come from the release just built and go to the script as text, so it needs no fixed
  // numbers that would go stale when the sources change. This run is strict: an exception in any
  // callback fails it.
  EXPECT_EQ(RunScript(eng(), "cache_operations_lua_test.lua",
                      {std::to_string(Bundle(built, "lua_").size), std::to_string(Bundle(built, "art_").size), catalogCache},
                      true,
                      [this] {
                        Step();
                        std::this_thread::sleep_for(1ms);
                      }),
            0);
}

// Stands on the network fixture and builds no release, since the check only exchanges requests
// with the gray-release service.
class GrayReleaseLuaTest : public net::testing::NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    AddContentTestBindings();
    devserver::GrayReleaseSettings settings;
    // 4242 is the only player id listed for this roll-out, so the script can compare it with an
    // unlisted one, 4243.
    settings.rollOuts.push_back({"2.20.0", "2.20.3", 0, {4242}, {}});
    m_gray = &m_server.Add(std::make_unique<devserver::GrayReleaseService>(net::testing::TestKeys(), settings));
    std::string error;
    ASSERT_TRUE(m_server.Start(0, &error)) << error;
    StartManager();
    m_previousUrl = AddressableManager::grayReleaseUrl;
    // The server is already running, because port 0 lets the system pick the port and the address
    // is known only after the start. The URL is static, so the old value is kept for TearDown(),
    // and it is set before the component exists so that no check can go to the old address.
    AddressableManager::grayReleaseUrl = m_server.baseUrl() + std::string(devserver::GrayReleaseService::kCheckPath);
    eng().surviveScene().CreateObject("Content").AddComponent<AddressableManager>();
    Step();
  }
  // The client side is taken down before the server stops, so the service is still there while the
  // fixture shuts down.
  void TearDown() override {
    AddressableManager::grayReleaseUrl = m_previousUrl;
    NetFixture::TearDown();
    m_server.Stop();
  }

  devserver::DevServer m_server;
  // Not owned: the service belongs to `m_server`, which received it as a unique_ptr.
  devserver::GrayReleaseService* m_gray = nullptr;
  std::string m_previousUrl;
};

TEST_F(GrayReleaseLuaTest, PlayerIdStoredFromLua_IsSentByTheCheck_AndTheRollOutSelectsByIt) {
  EXPECT_EQ(RunScript(eng(), "gray_release_lua_test.lua", {}, true, [this] {
              Step();
              std::this_thread::sleep_for(1ms);
            }),
            0);
  std::vector<std::uint64_t> users;
  for (const devserver::GrayReleaseCall& call : m_gray->calls()) users.push_back(call.userId);
  // Comparing the whole list fixes both the number of checks and their order. The return to 4242
  // after 4243 shows that each check sends the id stored at that moment and not one remembered
  // from an earlier check.
  EXPECT_EQ(users, (std::vector<std::uint64_t>{4242, 4243, 4242})) << "the user ids the backend received";
}

}  // namespace
}  // namespace harbor::content
