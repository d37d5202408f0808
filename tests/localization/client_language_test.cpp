/*
 * Boots the whole client on the sample backend and follows a language change through a
 * localisation restart. Frames run on a manual clock until the init scene is loaded, and the
 * checks then read the model singletons for language, font and texts. The singletons can be absent
 * while scenes change, so they are tested before use.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/client.h"
#include "boot/application_manager.h"
#include "boot/pre_init_localization.h"
#include "engine/log.h"
#include "localization/game_text_model.h"
#include "localization/localization_model.h"
#include "support/engine_fixture.h"
#include "support/sample_backend.h"

namespace harbor::localization {
namespace {

class ClientLanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_folder = testing::MakeTempFolder("harbor-client-language");
    m_backend = std::make_unique<testing::SampleBackend>(m_folder);
  }
  // The backend goes before the folder it was built on is deleted. The log filter and the pre-init
  // texts are process-wide, so they are put back for the next test.
  void TearDown() override {
    m_backend.reset();
    engine::Log::SetFilter(engine::LogType::Log);
    boot::PreInitLocalization::Clear();
    std::filesystem::remove_all(m_folder);
  }
  engine::Settings DevSettings() { return m_backend->Settings(m_folder + "/writable"); }
  static bool InitSceneLoaded() {
    return boot::ApplicationManager::Instance && boot::ApplicationManager::Instance->initSceneLoaded();
  }

  std::string m_folder;
  std::unique_ptr<testing::SampleBackend> m_backend;
};

// The boot flow runs the language and text steps on the sample content, and a language change
// followed by the localisation restart shows the new language's fonts and texts.
TEST_F(ClientLanguageTest, Boot_LoadsTheLanguageAndTextsAndTheRestartSwitchesThem) {
  auto owned = std::make_unique<engine::ManualClock>();
  // The client takes ownership of the clock; this reference lets the test go on driving it and is
  // valid as long as the client lives.
  engine::ManualClock& clock = *owned;
  app::Client client(DevSettings(), std::move(owned));
  client.Boot();
  ASSERT_TRUE(testing::RunFramesUntil(client.engine(), clock, InitSceneLoaded));
  ASSERT_TRUE(LocalizationModel::Instance && GameTextModel::Instance);
  LocalizationModel& model = *LocalizationModel::Instance;
  EXPECT_TRUE(model.Isloaded);
  EXPECT_EQ(model.m_curRealShowLanguage, Language::EN_US);
  EXPECT_EQ(model.font(), "NotoSans");
  EXPECT_EQ(GameTextModel::Instance->GetText("force_restart_btn"), "Restart");

  model.ChangeLanguage(Language::JA);
  boot::ApplicationManager::Instance->LocalizationRestart();
  // The restart is done once the init scene is back with the new language's texts.
  EXPECT_TRUE(testing::RunFramesUntil(client.engine(), clock, [] {
    // The loaded flag alone could still be true from the scene before the restart, so the Japanese
    // text is awaited too. From here on the models are looked up again through Instance instead of
    // the earlier reference, as a restart may replace them.
    return InitSceneLoaded() && LocalizationModel::Instance && GameTextModel::Instance &&
           GameTextModel::Instance->GetText("force_restart_btn") == "再起動";
  }));
  ASSERT_TRUE(LocalizationModel::Instance && GameTextModel::Instance);
  EXPECT_EQ(LocalizationModel::Instance->m_curRealShowLanguage, Language::JA);
  EXPECT_EQ(LocalizationModel::Instance->font(), "NotoSansJP");
  EXPECT_EQ(GameTextModel::Instance->GetText("force_restart_btn"), "再起動");
  EXPECT_EQ(LocalizationModel::GetTitleLogo(), "Loading/loading_logo_jp");
}

}  // namespace
}  // namespace harbor::localization
