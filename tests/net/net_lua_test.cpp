// The Lua-facing networking API: a Lua test file run by the script runner in the frame loop,
// against the dev backend's API service over loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "devserver/api_service.h"
#include "devserver/dev_server.h"
#include "lua/lua/lua_host_lua.h"
#include "lua/lua_bindings.h"
#include "lua/lua_script_runner.h"
#include "luabind/luabind.h"
#include "net/lua/net_lua.h"
#include "net_test_support.h"

namespace harbor::net::testing {
namespace {

class NetLuaTest : public NetFixture {
 protected:
  void OnEngineCreated(engine::Engine& engine) override {
    engine.SetActiveScene(engine.CreateScene("Main"));
    lua::AddLuaHostBindings();
    AddNetLuaBindings();
    // A second manager placed in a scene, as content could place one.
    lua::AddLuaBinding("net_test", [](luabind::Environment& env) {
      env.Namespace("NetTest").Static("AddManagerCopy", [] {
        return engine::Engine::Get().activeScene()->CreateObject("Copy").AddComponent<WireKitManager>();
      });
    });
  }
  void TearDown() override {
    lua::AddLuaBinding("net_test", [](luabind::Environment&) {});
    NetFixture::TearDown();
  }

  int RunScript(const std::string& name, std::vector<std::string> args) {
    lua::LuaScriptRunner runner(eng());
    const std::string file = std::string(HARBOR_SOURCE_DIR) + "/tests/net/scripts/" + name;
    return runner.Run({file, std::move(args), 20000, true}, [this] {
      Step();
      std::this_thread::sleep_for(1ms);
    });
  }

  // Members: the server stops after TearDown has closed the client's kept-alive connections.
  devserver::DevServer m_server;
};

TEST_F(NetLuaTest, NetworkApi_PassesItsLuaTests) {
  devserver::ApiService& api = m_server.Add(std::make_unique<devserver::ApiService>(TestKeys()));
  api.AddFile("lua.bin", std::string(5000, 'z'));
  ASSERT_TRUE(api.StartUdp());
  ASSERT_TRUE(m_server.Start());
  StartManager(m_server.baseUrl(), "udp://127.0.0.1:" + std::to_string(api.udpPort()));
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("harbor_net_lua_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);

  EXPECT_EQ(RunScript("net_api_test.lua", {std::to_string(api.Now()), folder.string()}), 0);
  std::filesystem::remove_all(folder);
}

TEST_F(NetLuaTest, NetworkObjectsMisusedFromLua_GiveLuaErrorsAndNoObjectHasTwoOwners) {
  devserver::ApiService& api = m_server.Add(std::make_unique<devserver::ApiService>(TestKeys()));
  api.AddFile("checked.bin", std::string(5000, 'c'));
  ASSERT_TRUE(m_server.Start());
  StartManager(m_server.baseUrl());
  EXPECT_EQ(RunScript("net_misuse_test.lua", {"checked.bin"}), 0);
}

// The fault shows as LeakSanitizer's report when this program exits.
TEST_F(NetLuaTest, RequestsAScriptStillReaches_AreFreedWhenTheManagerShutsDown) {
  devserver::ApiService& api = m_server.Add(std::make_unique<devserver::ApiService>(TestKeys()));
  api.AddFile("kept.bin", std::string(100, 'k'));
  ASSERT_TRUE(m_server.Start());
  StartManager(m_server.baseUrl());
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("harbor_net_shutdown_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  EXPECT_EQ(RunScript("net_shutdown_test.lua", {folder.string(), "kept.bin"}), 0);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace harbor::net::testing
