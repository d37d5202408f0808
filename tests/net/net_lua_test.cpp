// The Lua-facing networking API: a Lua test file run by the script runner in the frame loop,
// against the dev backend's API service over loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "devserver/api_service.h"
#include "devserver/dev_server.h"
#include "lua/lua/lua_host_lua.h"
#include "lua/lua_script_runner.h"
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

  lua::LuaScriptRunner runner(eng());
  const std::string file = std::string(HARBOR_SOURCE_DIR) + "/tests/net/scripts/net_api_test.lua";
  const int code = runner.Run({file, {std::to_string(api.Now()), folder.string()}, 20000, true}, [this] {
    Step();
    std::this_thread::sleep_for(1ms);
  });
  EXPECT_EQ(code, 0);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace harbor::net::testing
