// Wrong calls from Lua to the client's own bindings, in the Lua environment that the client builds
// for the game: the same message form as for any bound class.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/client.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/file_io.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/settings.h"
#include "lua/lua_environment_thread.h"
#include "luabind/luabind.h"
#include "support/engine_fixture.h"
#include "support/lua_snippet.h"

namespace harbor::luabind {
namespace {

using harbor::testing::LuaErrorOf;

class ClientBindingErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    m_folder = harbor::testing::MakeTempFolder("harbor-binding-errors");
    m_client = std::make_unique<app::Client>(DevSettings(), std::make_unique<engine::ManualClock>());
    env = lua::CreateHarborLuaEnvironment();
  }
  void TearDown() override {
    env->Dispose();
    env.reset();
    m_client.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }

  // The development settings with every folder in the test's own.
  engine::Settings DevSettings() const {
    const std::string json =
        engine::ReadWholeFile(std::string(HARBOR_SOURCE_DIR) + "/config/dev.json").value_or("{}");
    engine::Settings settings = engine::Settings::FromJson(json);
    for (const char* path : {"paths.writable", "paths.data", "paths.resources", "content.packagedFolder"}) {
      const std::string inside = m_folder + "/" + std::string(path).substr(std::string(path).find('.') + 1);
      std::filesystem::create_directories(inside);
      settings.SetString(path, inside);
    }
    return settings;
  }

  engine::Engine& engine() { return m_client->engine(); }

  std::shared_ptr<Environment> env;

 private:
  std::string m_folder;
  std::unique_ptr<app::Client> m_client;
};

TEST_F(ClientBindingErrors, WrongCallsToClientClasses_NameClassMemberAndArgument) {
  engine::Scene& scene = engine().CreateScene("Errors");
  engine().SetActiveScene(scene);
  engine::SceneObject& gone = scene.CreateObject("Gone");
  env->SetGlobal("gone", &gone);
  engine().Destroy(&gone);
  engine().Frame();

  struct Case {
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"ProjectConfig.IsVersionNewerThan(nil, '1.0')",
       "test:1: ProjectConfig.IsVersionNewerThan: argument 1: string expected, got nil"},
      {"ProjectConfig.IsVersionNewerThan('1.0')",
       "test:1: ProjectConfig.IsVersionNewerThan: argument 2: string expected, got no value"},
      {"ProjectConfig.APP_ID = {}", "test:1: ProjectConfig.APP_ID: string expected, got table"},
      {"ProjectConfig.UserIdKey = 'id'", "test:1: ProjectConfig.UserIdKey: read-only"},
      {"PlayerPrefs.SetInt('count', 1.5)", "test:1: PlayerPrefs.SetInt: argument 2: integer expected, got number"},
      {"WireKit.BufferBlock(-1)", "test:1: BufferBlock: argument 1: integer from 0 to 67108864 expected, got -1"},
      {"return gone.name", "test:1: SceneObject.name: self: SceneObject expected, got destroyed SceneObject"},
      {"Crypt.CryptStringWithKey('abc', '')",
       "test:1: Crypt.CryptStringWithKey: Failed to apply a string cipher: the key is empty."},
  };
  for (const Case& c : cases) EXPECT_EQ(LuaErrorOf(*env, c.code), c.message) << c.code;
}

}  // namespace
}  // namespace harbor::luabind
