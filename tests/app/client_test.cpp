#include <gtest/gtest.h>

#include <filesystem>

#include "app/client.h"
#include "boot/application_manager.h"
#include "boot/pre_init_view.h"
#include "boot/project_config.h"
#include "engine/log.h"
#include "support/engine_fixture.h"
#include "util/time_stamp.h"

namespace harbor::app {
namespace {

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override { m_folder = testing::MakeTempFolder("harbor-client"); }
  void TearDown() override {
    engine::Log::SetFilter(engine::LogType::Log);
    std::filesystem::remove_all(m_folder);
  }

  // The development settings with the writable folder moved into the test's folder.
  engine::Settings DevSettings() {
    engine::Settings settings = engine::Settings::LoadFile(std::string(HARBOR_SOURCE_DIR) + "/config/dev.json");
    settings.SetString("paths.writable", m_folder + "/writable");
    return settings;
  }

  std::string m_folder;
};

TEST_F(ClientTest, DevSettings_BootToTheInitSceneThroughEveryState) {
  std::vector<boot::PreInitState> states;
  auto token = boot::PreInitView::StateChanged().Add([&](boot::PreInitState s) { states.push_back(s); });
  auto clock = std::make_unique<engine::ManualClock>();
  engine::ManualClock* time = clock.get();
  {
    Client client(DevSettings(), std::move(clock));
    client.Boot();
    for (int frame = 0; frame < 50; ++frame) {
      time->Advance(1.0 / 60);
      client.engine().Frame();
    }
    ASSERT_TRUE(boot::ApplicationManager::Instance);
    EXPECT_TRUE(boot::ApplicationManager::Instance->initSceneLoaded());
    EXPECT_EQ(client.engine().activeScene()->name(), "Init");
    EXPECT_TRUE(std::filesystem::exists(m_folder + "/writable/harbor.log"));
    EXPECT_TRUE(std::filesystem::exists(m_folder + "/writable/prefs.json")) << "first-open time is stored";
  }
  boot::PreInitView::StateChanged().Remove(token);
  using S = boot::PreInitState;
  EXPECT_EQ(states, (std::vector<S>{S::BeginInit, S::CheckGrayRelease, S::CheckUpdate, S::HotfixFinish, S::SwitchScene}));
  EXPECT_TRUE(util::TimeStamp::Get("Preinit"));
}

TEST_F(ClientTest, SettingsWithoutWritableFolder_AreRefusedClearly) {
  engine::Settings settings = engine::Settings::FromJson(R"({"paths": {"resources": "/tmp"}})");
  try {
    Client client(settings);
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to start client: settings lack 'paths.writable'.");
  }
}

}  // namespace
}  // namespace harbor::app
