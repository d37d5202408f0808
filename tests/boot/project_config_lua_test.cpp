// ProjectConfig and the stored preferences from Lua, run by the script runner in the frame loop
// on the simulated Amazon phone.
#include <gtest/gtest.h>

#include <string>

#include "boot/lua/boot_lua.h"
#include "boot_fixture.h"
#include "lua/lua/lua_host_lua.h"
#include "lua/lua_script_runner.h"

namespace harbor::boot {
namespace {

class ProjectConfigLuaTest : public BootFixture {
 protected:
  void SetUp() override {
    BootFixture::SetUp();
    sdk::DeviceProfile profile = UsAmazonPhone();
    profile.metaData["orchard.log.enable"] = "true";
    InstallPlatform(profile);
    lua::AddLuaHostBindings();
    AddBootLuaBindings();
  }
  void TearDown() override {
    ProjectConfig::SetCLIENT_CODE_VERSION("");
    BootFixture::TearDown();
  }

  int RunScript(const std::string& phase) {
    lua::LuaScriptRunner runner(eng());
    return runner.Run({std::string(HARBOR_SOURCE_DIR) + "/tests/boot/scripts/project_config_test.lua", {phase}, 600, true},
                      [this] { Step(); });
  }
};

TEST_F(ProjectConfigLuaTest, ConfigAndPreferences_PassTheirLuaTests_AndThePlayerIdOutlivesARestart) {
  EXPECT_EQ(RunScript("store"), 0);
  StartEngine();
  EXPECT_EQ(RunScript("relaunch"), 0);
}

}  // namespace
}  // namespace harbor::boot
