/*
 * Checks how the shown language is chosen, loaded and changed, against a configuration of four
 * languages. A test prepares stored preferences, the phone's language or damaged assets first,
 * then boots the localisation model followed by the text model, and looks at the results, the
 * error lines and the collected reports. Assets have to be altered before Boot, because Init is
 * what reads them.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "localization_fixture.h"
#include "platform/support/ai_help_manager.h"
#include "sdk/simulated_services.h"

namespace harbor::localization {
namespace {

class LocalizationModelTest : public LocalizationFixture {
 protected:
  void SetUp() override {
    LocalizationFixture::SetUp();
    // The order of these entries is the order in which the language options are later expected.
    // German and Italian are left out, and tests use them as languages that have no configuration.
    WriteResource(ConfigKey, R"({"m_config": [)" + ConfigEntry("EN_US", "game_text_en", false) + "," +
                                 ConfigEntry("FR", "game_text_fr", true) + "," + ConfigEntry("KO", "game_text_ko", false) +
                                 "," + ConfigEntry("ZH_CN", "game_text_cn", false) + "]}");
    WriteLanguage("EN_US", "game_text_en", R"({"hello": "Hello"})");
    WriteLanguage("FR", "game_text_fr", R"({"hello": "Bonjour"})");
    WriteLanguage("KO", "game_text_ko", R"({"hello": "안녕하세요"})");
    WriteLanguage("ZH_CN", "game_text_cn", R"({"hello": "你好"})");
    // Installed after the base SetUp, which removes any reporter. The base TearDown drops this one
    // again, and with it the captured this.
    testing::CallbackReporter::Install([this](const std::string& e, const std::string& a, const std::string& s,
                                              const std::string& m) { reports.push_back({e, a, s, m}); });
  }
  // The text model comes second, because the name of its table comes from the configuration that
  // the first Init loads.
  void Boot() {
    CreateModels();
    Run(model().Init());
    Run(texts().Init());
  }
  // Starts a new engine over the same resources folder, so the assets written in SetUp are still
  // there, and creates fresh models in it.
  void Relaunch(const std::string& system) {
    systemLanguage = system;
    StartEngine();
    Boot();
  }

  // One entry for each report, with the strings in the order the reporter passes them.
  std::vector<std::tuple<std::string, std::string, std::string, std::string>> reports;
};

TEST_F(LocalizationModelTest, NoStoredChoice_FollowsThePhoneAndLoadsItsConfiguration) {
  // Plain "Chinese" and "Dutch" match no configured language here and fall to English. Korean
  // stays last, because the text check after the loop reads the table of the last launch.
  const std::pair<const char*, Language> cases[] = {
      {"ChineseSimplified", Language::ZH_CN}, {"Chinese", Language::EN_US}, {"Dutch", Language::EN_US},
      {"Korean", Language::KO}};
  for (const auto& [system, expected] : cases) {
    Relaunch(system);
    EXPECT_EQ(model().GetCurLanguage(), expected) << system;
    EXPECT_EQ(model().m_curRealShowLanguage, expected) << system;
    EXPECT_TRUE(model().Isloaded) << system;
    EXPECT_EQ(model().font(), std::string(LanguageName(expected))) << system;
    EXPECT_EQ(model().richTextFont(), std::string(LanguageName(expected)) + "Rich") << system;
  }
  EXPECT_EQ(texts().GetText("hello"), "안녕하세요");
}

// The stored "KO" beats the phone's English. "Klingon" names no language, so the phone's French
// decides instead.
TEST_F(LocalizationModelTest, StoredChoice_WinsAndAnUnknownOneGivesTheDefault) {
  eng().prefs().SetString(LocalizationModel::LANGUAGE_KEY, "KO");
  Boot();
  EXPECT_EQ(model().GetCurLanguage(), Language::KO);
  EXPECT_EQ(LocalizationModel::GetTitleLogo(), "Loading/loading_logo_ko");
  EXPECT_EQ(texts().GetText("hello"), "안녕하세요");

  eng().prefs().SetString(LocalizationModel::LANGUAGE_KEY, "Klingon");
  // The preference has to be saved, as Relaunch replaces the engine that holds it.
  eng().prefs().Save();
  Relaunch("French");
  EXPECT_EQ(LocalizationModel::CachedLanguage(), Language::FR);
  EXPECT_EQ(model().GetCurLanguageInString(), "FR");
  // The list covers both launches. The message is evaluated only on failure, when there is a first
  // line to show.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// With no configuration the accessors return empty values, and GetText falls back to the key
// itself.
TEST_F(LocalizationModelTest, MissingConfigurationAsset_LogsAndLeavesNothingLoaded) {
  std::filesystem::remove(std::filesystem::path(eng().resources().root()) / ConfigKey);
  Boot();
  EXPECT_TRUE(Logged("[Addressable]Load LocalizationConfig error."));
  EXPECT_FALSE(model().Isloaded);
  EXPECT_FALSE(model().font());
  EXPECT_FALSE(model().GetTextShortName());
  EXPECT_TRUE(model().GetLanguageOptions().empty());
  EXPECT_EQ(texts().GetText("hello"), "hello");
}

// An unreadable asset logs its own reason and then the same general line as a missing one.
TEST_F(LocalizationModelTest, MalformedConfigurationAsset_IsAFailedLoad) {
  WriteResource(ConfigKey, R"({"m_config": [{"language": "XX"}]})");
  Boot();
  EXPECT_TRUE(Logged("Failed to read LocalizationConfig 'Assets/Config/LocalizationConfig.json': unknown language."));
  EXPECT_TRUE(Logged("[Addressable]Load LocalizationConfig error."));
  EXPECT_FALSE(model().Isloaded);
}

// "DE" is a known language, so it is accepted as the choice, but no entry exists for it. ZH_CN is
// the value the model held before, since the failed load does not touch it.
TEST_F(LocalizationModelTest, LanguageWithoutConfig_LogsReportsAndKeepsFontsUnloaded) {
  eng().prefs().SetString(LocalizationModel::LANGUAGE_KEY, "DE");
  Boot();
  EXPECT_TRUE(Logged("no config for language DE"));
  // An assertion, because the next line indexes the first report.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], std::make_tuple("project", "l_c_nil", "", "curLanguage: DE, default: EN_US"));
  EXPECT_FALSE(model().Isloaded);
  EXPECT_FALSE(model().font());
  EXPECT_EQ(model().m_curRealShowLanguage, Language::ZH_CN) << "the shown language is unchanged";
}

// One missing font does not fail the whole load: Isloaded is true, and the other font and the
// materials are there.
TEST_F(LocalizationModelTest, FontThatFailsToLoad_IsLoggedAndReadsAsNone) {
  std::filesystem::remove(std::filesystem::path(eng().resources().root()) / "Assets/Fonts/EN_US.json");
  Boot();
  EXPECT_TRUE(Logged("[Localization] load font failed"));
  EXPECT_TRUE(model().Isloaded);
  EXPECT_FALSE(model().font());
  EXPECT_EQ(model().richTextFont(), "EN_USRich");
  EXPECT_EQ(model().GetRichTextMaterial(RichTextMaterialType::Shadow), "EN_USShadow");
}

TEST_F(LocalizationModelTest, ChangeLanguage_IsStoredAtOnceAndTakesEffectThroughTryUpdateLanguage) {
  Boot();
  // The services are installed only around the change of language, so the recorder holds just that
  // one call.
  auto services = sdk::InstallSimulatedServices(sdk::DeviceProfile{});
  model().ChangeLanguage(Language::FR);
  EXPECT_EQ(services->aiHelp->recorder().calls(), std::vector<std::string>{"UpdateLanguage(fr)"})
      << "the support bridge hears the new language";
  // The manager goes before the services it was talking to are uninstalled.
  platform::AiHelpManager::DestroyInstance();
  sdk::UninstallSimulatedServices(services);
  EXPECT_EQ(eng().prefs().GetString(LocalizationModel::LANGUAGE_KEY), "FR");
  EXPECT_EQ(model().font(), "EN_US") << "fonts stay until the update";
  EXPECT_EQ(texts().GetText("hello"), "Hello");

  std::vector<bool> outcomes;
  // The callback refers to a local list, which is fine because Run waits for the task to end
  // before returning.
  Run(model().TryUpdateLanguage([&](bool ok) { outcomes.push_back(ok); }));
  EXPECT_EQ(outcomes, std::vector<bool>{true});
  EXPECT_EQ(model().font(), "FR");
  EXPECT_TRUE(model().bold);
  EXPECT_EQ(model().m_curRealShowLanguage, Language::FR);
  EXPECT_EQ(texts().GetText("hello"), "Bonjour");
  EXPECT_FALSE(texts().HasText("missing"));

  // The shown language already matches the chosen one, so the list keeps its single entry.
  Run(model().TryUpdateLanguage([&](bool ok) { outcomes.push_back(ok); }));
  EXPECT_EQ(outcomes.size(), 1u) << "a second update does nothing and calls nothing";

  // The fallback is the phone's English, not the French that was current until now.
  model().ChangeLanguageWithString("nonsense");
  EXPECT_EQ(model().GetCurLanguage(), Language::EN_US) << "unknown text gives the phone's language";
}

// "Klingon" cannot be parsed and is read as English, which gives "EN_US_abbr". "IT" can be parsed
// but has no entry, so it gives nothing. Alchemy is likewise a valid material type that the entry
// does not list.
TEST_F(LocalizationModelTest, Options_AbbreviationsAndMaterials_ComeFromTheConfiguration) {
  Boot();
  EXPECT_EQ(model().GetLanguageOptions(),
            (std::vector<Language>{Language::EN_US, Language::FR, Language::KO, Language::ZH_CN}));
  EXPECT_EQ(model().GetLanguageAbbreviation("KO"), "KO_abbr");
  EXPECT_EQ(model().GetLanguageAbbreviation("Klingon"), "EN_US_abbr") << "parsed as the default";
  EXPECT_FALSE(model().GetLanguageAbbreviation("IT"));
  EXPECT_EQ(model().GetRichTextMaterial(RichTextMaterialType::Default), "EN_USDefault");
  EXPECT_FALSE(model().GetRichTextMaterial(RichTextMaterialType::Alchemy));
  EXPECT_EQ(model().GetTextShortName(), "game_text_en");
  EXPECT_FALSE(model().IsLanguageCJK());
}

}  // namespace
}  // namespace harbor::localization
