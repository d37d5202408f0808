#include <gtest/gtest.h>

#include <filesystem>

#include "app/client.h"
#include "boot/application_manager.h"
#include "boot/pre_init_localization.h"
#include "engine/log.h"
#include "localization/game_text_model.h"
#include "localization/localization_model.h"
#include "support/engine_fixture.h"

namespace harbor::localization {
namespace {

class ClientLanguageTest : public ::testing::Test {
 protected:
  void SetUp() override { m_folder = testing::MakeTempFolder("harbor-client-language"); }
  void TearDown() override {
    engine::Log::SetFilter(engine::LogType::Log);
    boot::PreInitLocalization::Clear();
    std::filesystem::remove_all(m_folder);
  }
  engine::Settings DevSettings() {
    engine::Settings settings = engine::Settings::LoadFile(std::string(HARBOR_SOURCE_DIR) + "/config/dev.json");
    settings.SetString("paths.writable", m_folder + "/writable");
    return settings;
  }
  static void Frames(app::Client& client, engine::ManualClock& clock, int count) {
    for (int i = 0; i < count; ++i) {
      clock.Advance(1.0 / 60);
      client.engine().Frame();
    }
  }

  std::string m_folder;
};

// The boot flow runs the language and text steps on the packaged content, and a language change
// followed by the localisation restart shows the new language's fonts and texts.
TEST_F(ClientLanguageTest, Boot_LoadsTheLanguageAndTextsAndTheRestartSwitchesThem) {
  auto owned = std::make_unique<engine::ManualClock>();
  engine::ManualClock& clock = *owned;
  app::Client client(DevSettings(), std::move(owned));
  client.Boot();
  Frames(client, clock, 60);
  ASSERT_TRUE(boot::ApplicationManager::Instance && boot::ApplicationManager::Instance->initSceneLoaded());
  ASSERT_TRUE(LocalizationModel::Instance && GameTextModel::Instance);
  LocalizationModel& model = *LocalizationModel::Instance;
  EXPECT_TRUE(model.Isloaded);
  EXPECT_EQ(model.m_curRealShowLanguage, Language::EN_US);
  EXPECT_EQ(model.font(), "NotoSans");
  EXPECT_EQ(GameTextModel::Instance->GetText("force_restart_btn"), "Restart");

  model.ChangeLanguage(Language::JA);
  boot::ApplicationManager::Instance->LocalizationRestart();
  Frames(client, clock, 60);
  EXPECT_TRUE(boot::ApplicationManager::Instance->initSceneLoaded());
  EXPECT_EQ(LocalizationModel::Instance->m_curRealShowLanguage, Language::JA);
  EXPECT_EQ(LocalizationModel::Instance->font(), "NotoSansJP");
  EXPECT_EQ(GameTextModel::Instance->GetText("force_restart_btn"), "再起動");
  EXPECT_EQ(LocalizationModel::GetTitleLogo(), "Loading/loading_logo_jp");
}

}  // namespace
}  // namespace harbor::localization
