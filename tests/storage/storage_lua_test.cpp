// The Lua-facing API of local storage: a Lua test file run by the script runner in the frame loop,
// over the storage fixture's writable folder and test secrets.
#include <gtest/gtest.h>

#include "lua/lua/lua_host_lua.h"
#include "lua/lua_script_runner.h"
#include "storage/lua/storage_lua.h"
#include "storage_fixture.h"

namespace harbor::storage {
namespace {

class StorageLuaTest : public testing::StorageFixture {
 protected:
  void OnEngineCreated(engine::Engine& engine) override {
    StorageFixture::OnEngineCreated(engine);
    engine.SetActiveScene(engine.CreateScene("Main"));
    lua::AddLuaHostBindings();
    AddStorageLuaBindings();
  }

  int RunScript(const std::string& name) {
    lua::LuaScriptRunner runner(eng());
    const std::string file = std::string(HARBOR_SOURCE_DIR) + "/tests/storage/scripts/" + name;
    return runner.Run({file, {}, 600, true}, [this] { Step(); });
  }
};

TEST_F(StorageLuaTest, StorageApi_PassesItsLuaTests) { EXPECT_EQ(RunScript("storage_api_test.lua"), 0); }

TEST_F(StorageLuaTest, DeeplyNestedJsonFromLua_IsRefusedWithoutExhaustingTheStack) {
  EXPECT_EQ(RunScript("storage_deep_json_test.lua"), 0);
}

}  // namespace
}  // namespace harbor::storage
