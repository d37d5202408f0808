/*
 * Drives the localisation and text models from Lua scripts, with an English and a French
 * configuration behind them. Set-up runs both models' Init to the end before binding them to the
 * Lua environment, so scripts find loaded data. Each script checks itself with asserts, and C++
 * steps frames between scripts when work needs time to finish.
 */
#include <gtest/gtest.h>

#include "localization/lua/localization_lua.h"
#include "localization_fixture.h"
#include "lua/lua/engine_lua.h"
#include "luabind/luabind.h"
#include "support/lua_snippet.h"

namespace harbor::localization {
namespace {

class LocalizationLuaTest : public LocalizationFixture {
 protected:
  void SetUp() override {
    LocalizationFixture::SetUp();
    WriteResource(ConfigKey, R"({"m_config": [)" + ConfigEntry("EN_US", "game_text_en", false) + "," +
                                 ConfigEntry("FR", "game_text_fr", true) + "]}");
    // The key is stored in mixed case but read as " BTN_OK " and "btn_ok", so case must not matter
    // on either side.
    WriteLanguage("EN_US", "game_text_en", R"({"Btn_OK": "OK", "coins": "{0:N0} coins for {1}"})");
    WriteLanguage("FR", "game_text_fr", R"({"btn_ok": "D'accord"})");
    CreateModels();
    Run(model().Init());
    Run(texts().Init());
    lua::RegisterEngineLua(env);
    RegisterLocalizationLua(env);
  }
  luabind::Environment env;
};

// GetText ignores surrounding spaces, while HasText does not: " btn_ok" is not found. Without
// arguments the pattern comes back unformatted; with 1500 and "Ann", {0:N0} becomes 1,500.
TEST_F(LocalizationLuaTest, LuaReadsTextsWithNumberAndStringArguments) {
  EXPECT_TRUE(testing::RunsInLua(env, R"(
    local texts = GameTextModel.Instance
    assert(texts:GetText(" BTN_OK ") == "OK")
    assert(texts:GetText("coins", {1500, "Ann"}) == "1,500 coins for Ann", texts:GetText("coins", {1500, "Ann"}))
    assert(texts:GetText("coins") == "{0:N0} coins for {1}")
    assert(texts:HasText("btn_ok") and not texts:HasText(" btn_ok"))
    assert(texts:GetCdnTextFileKey() == "Text/GameText/game_text_en.json")
    texts:LoadText('{"extra": "more"}', true, "lua")
    assert(texts:GetText("extra") == "more")
  )"));
  EXPECT_NE(testing::LuaErrorOf(env, R"(GameTextModel.Instance:LoadText("[1]", false, "bad.json"))").find("not a JSON object"),
            std::string::npos);
  // One argument fills {0} but leaves {1} empty, and the formatting error surfaces as a Lua error.
  EXPECT_NE(testing::LuaErrorOf(env, R"(GameTextModel.Instance:GetText("coins", {1}))").find("has no argument"),
            std::string::npos);
}

TEST_F(LocalizationLuaTest, LuaChangesTheLanguageAndTheUpdateCallsBack) {
  ASSERT_TRUE(testing::RunsInLua(env, R"(
    local model = LocalizationModel.Instance
    assert(model:GetCurLanguage() == Language.EN_US and model:GetCurLanguageInString() == "EN_US")
    assert(#model:GetLanguageOptions() == 2 and model:GetLanguageAbbreviation("FR") == "FR_abbr")
    assert(not model:IsLanguageCJK() and model.Isloaded and model.font == "EN_US")
    assert(LocalizationModel.FromString("KO") == Language.KO)
    model:ChangeLanguageWithString("FR")
    model:TryUpdateLanguage(function(ok) updated = ok end)
  )"));
  // The update runs over frames, after the script has returned. Its callback writes the global
  // updated, which the next script can read because it runs in the same environment.
  Step(10);
  EXPECT_TRUE(testing::RunsInLua(env, R"(
    assert(updated == true)
    assert(LocalizationModel.Instance.font == "FR" and LocalizationModel.Instance.bold)
    assert(GameTextModel.Instance:GetText("btn_ok") == "D'accord")
    assert(LocalizationModel.GetTitleLogo() == "Loading/loading_logo_en")
  )"));
}

}  // namespace
}  // namespace harbor::localization
