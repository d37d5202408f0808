/*
 * Tests the text table behind GameTextModel: key lookup, argument formatting, merging of packaged
 * and cached files, and refusal of malformed input. The fixture sets up one language with a small
 * packaged table and runs the language model's Init first, since that decides which table is
 * loaded. Tests then either load the packaged table through the asynchronous path, whose callback
 * reports success, or pass JSON straight to LoadText. The second argument of LoadText says whether
 * the new entries override those already present.
 */
#include <gtest/gtest.h>

#include "localization_fixture.h"
#include "util/path_helper.h"

namespace harbor::localization {
namespace {

// Counts the text-asset loads that reach the packaged content.
class CountingContent final : public ContentAccess {
 public:
  // The content access is handed over when it is installed, so the test keeps the counter itself
  // and passes a reference. The counter has to outlive the loads made through this object.
  explicit CountingContent(int& loads) : m_loads(loads) {}
  engine::Task<std::optional<std::string>> LoadTextAsset(std::string key) override {
    // This is a plain function that returns the packaged content's task, so the count goes up at
    // the call and not when the task runs.
    ++m_loads;
    return m_packaged.LoadTextAsset(std::move(key));
  }
  void ReleaseTextAsset(const std::string&) override {}
  engine::Task<std::optional<std::string>> LoadAsset(std::string reference) override {
    return m_packaged.LoadAsset(std::move(reference));
  }
  void ReleaseAsset(const std::string&) override {}
  std::optional<std::string> LoadCachedText(const std::string& path) override { return m_packaged.LoadCachedText(path); }

 private:
  int& m_loads;
  PackagedContent m_packaged;
};

class GameTextModelTest : public LocalizationFixture {
 protected:
  void SetUp() override {
    LocalizationFixture::SetUp();
    WriteResource(ConfigKey, R"({"m_config": [)" + ConfigEntry("EN_US", "game_text_en", false) + "]}");
    // The table holds the special cases the tests need: a key in mixed case, a placeholder, an
    // empty text and two scalars that are not strings.
    WriteLanguage("EN_US", "game_text_en", R"({"Btn_OK": "OK", "coin_count": "You have {0} coins", "empty": "",
                                              "count": 3, "flag": true})");
    CreateModels();
    Run(model().Init());
  }
  // Loads the shown language's packaged table and returns what the callback heard.
  std::optional<bool> LoadPackaged() {
    // Stays empty if the callback is not called, so a comparison with true or false also proves
    // that it was.
    std::optional<bool> result;
    Run(texts().LoadLocalTextAsync([&](bool ok) { result = ok; }));
    return result;
  }
};

// GetText trims the key and lowers its case, while HasText just lowers the case. So " btn_ok"
// finds a text with the first and nothing with the second.
TEST_F(GameTextModelTest, Keys_AreCaseInsensitiveForGetTextButHasTextDoesNotTrim) {
  ASSERT_EQ(LoadPackaged(), true);
  EXPECT_EQ(texts().GetText("btn_ok"), "OK");
  EXPECT_EQ(texts().GetText("  BTN_OK \t"), "OK");
  EXPECT_TRUE(texts().HasText("BTN_ok"));
  EXPECT_FALSE(texts().HasText(" btn_ok"));
  EXPECT_EQ(texts().GetText("count"), "3") << "scalars read as their text";
  EXPECT_EQ(texts().GetText("flag"), "true");
}

TEST_F(GameTextModelTest, TableOfThousandsThenACachedCopy_EveryKeyFoundAndOnlyTheCopyOverrides) {
  std::string table = "{";
  for (int i = 0; i < 5000; ++i) table += (i ? "," : "") + std::string("\"Key_") + std::to_string(i) + "\":\"text " + std::to_string(i) + "\"";
  texts().LoadText(table + "}", false, "packaged.json");
  texts().LoadText(std::string(R"({"key_7": "from the copy", "new_key": "new"})"), true, "cached.json");
  // KEY_8 meets the existing key_8 and is dropped because this load does not override; the unknown
  // key "other" is still added.
  texts().LoadText(std::string(R"({"KEY_8": "ignored", "other": "added"})"), false, "second.json");
  for (int i = 0; i < 5000; i += 1) {
    // The cached copy replaced this entry, which is checked after the loop.
    if (i == 7) continue;
    ASSERT_EQ(texts().GetText("KEY_" + std::to_string(i)), "text " + std::to_string(i));
  }
  EXPECT_EQ(texts().GetText("key_7"), "from the copy");
  EXPECT_EQ(texts().GetText("new_key"), "new");
  EXPECT_EQ(texts().GetText("other"), "added");
  EXPECT_FALSE(texts().HasText("key_5000"));
}

TEST_F(GameTextModelTest, MissingOrEmptyText_ReturnsTheNormalisedKey) {
  ASSERT_EQ(LoadPackaged(), true);
  EXPECT_EQ(texts().GetText("  No_Such_Key "), "no_such_key");
  // An empty text counts as missing: the result is the lowered key "empty", not the stored empty
  // string.
  EXPECT_EQ(texts().GetText("Empty"), "empty");
}

TEST_F(GameTextModelTest, Arguments_FormatTheTextAndWithoutThemBracesStay) {
  ASSERT_EQ(LoadPackaged(), true);
  // Without arguments the text is not formatted at all, so braces cannot raise an error here.
  EXPECT_EQ(texts().GetText("coin_count"), "You have {0} coins");
  EXPECT_EQ(texts().GetText("coin_count", std::vector<std::string>{"12"}), "You have 12 coins");
  // The number is written without group separators: 1500, not 1,500.
  EXPECT_EQ(texts().GetText("coin_count", {FormatArgument(std::int64_t{1500})}), "You have 1500 coins");
  texts().LoadText(R"({"two": "{0} of {1}"})", false, "inline");
  // One argument fills {0} but leaves {1} without a value, which is an error and not a blank.
  EXPECT_THROW(texts().GetText("two", std::vector<std::string>{"1"}), TextFormatError);
}

TEST_F(GameTextModelTest, CachedCopy_OverridesPackagedEntriesButPackagedNeverOverrides) {
  texts().LoadText(R"({"a": "cdn a", "b": "cdn b"})", true, "cdn");
  texts().LoadText(R"({"A": "packaged a", "c": "packaged c"})", false, "packaged");
  EXPECT_EQ(texts().GetText("a"), "cdn a");
  EXPECT_EQ(texts().GetText("c"), "packaged c");
  // The key differs in case from the packaged "c" yet replaces it, as keys are lowered before they
  // are merged.
  texts().LoadText(R"({"C": "cdn c"})", true, "cdn");
  EXPECT_EQ(texts().GetText("c"), "cdn c");
  texts().LoadText(R"({"d": "first", "D": "second"})", true, "cdn");
  EXPECT_EQ(texts().GetText("d"), "second") << "within a cached copy the later member wins";
}

TEST_F(GameTextModelTest, MalformedFileAfterALoadedTable_LeavesEveryEntryAsItWas) {
  texts().LoadText(R"({"a": "one", "b": "two"})", false, "packaged");
  // The good members "a" and "z" stand before the bad "b". Merging while reading would already
  // have changed the table when the error came, so the whole file has to be checked before the
  // first entry is stored.
  EXPECT_THROW(texts().LoadText(std::string(R"({"a": "changed", "z": "new", "b": [1]})"), true, "cdn"), GameTextError);
  EXPECT_EQ(texts().GetText("a"), "one");
  EXPECT_FALSE(texts().HasText("z"));
  // The closing brace is missing, so this one fails as JSON rather than on a value.
  EXPECT_THROW(texts().LoadText(std::string(R"({"z": "new")"), false, "packaged"), GameTextError);
  EXPECT_FALSE(texts().HasText("z"));
  EXPECT_EQ(texts().GetText("b"), "two");
}

TEST_F(GameTextModelTest, LoadCdnText_LaysTheCachedFileOverTheTable) {
  util::PathHelper::Init();
  ASSERT_EQ(LoadPackaged(), true);
  EXPECT_EQ(texts().GetCdnTextFileKey(), "Text/GameText/game_text_en.json");
  EXPECT_FALSE(texts().LoadCdnText()) << "no cached copy yet";
  // The cached file is found by joining the CDN path and the table's key, so PathHelper::Init has
  // to run before this.
  const std::string path = util::PathHelper::GetCdnPath() + texts().GetCdnTextFileKey();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << R"({"btn_ok": "Okay"})";
  EXPECT_TRUE(texts().LoadCdnText());
  EXPECT_EQ(texts().GetText("btn_ok"), "Okay");
}

TEST_F(GameTextModelTest, LoadLocalTextAsync_LoadsTheSameTableOnceUntilClear) {
  int loads = 0;
  ContentAccess::Install(std::make_unique<CountingContent>(loads));
  EXPECT_EQ(LoadPackaged(), true);
  EXPECT_EQ(LoadPackaged(), true) << "the second call reports true at once";
  // The model remembers the table's name after the first load, so the second call did not reach
  // the content.
  EXPECT_EQ(loads, 1);
  // Clear drops the entries as well as the remembered name: the key itself comes back as text, and
  // the next load reads the content again.
  texts().Clear();
  EXPECT_EQ(texts().GetText("btn_ok"), "btn_ok");
  EXPECT_EQ(LoadPackaged(), true);
  EXPECT_EQ(loads, 2);
  std::optional<bool> reloaded;
  texts().ReloadLocalText([&](bool ok) { reloaded = ok; });
  // The reload gives back no task to wait for, so a few frames are run for it. It loads again
  // without a Clear, which makes the third load.
  Step(3);
  EXPECT_EQ(reloaded, true);
  EXPECT_EQ(loads, 3);
}

TEST_F(GameTextModelTest, MalformedTables_AreRefusedWithALogLineAndReportFalse) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(["btn_ok", "OK"])", "Failed to load game texts 'Assets/Text/GameText/game_text_en.json': not a JSON object."},
      {R"("just text")", "Failed to load game texts 'Assets/Text/GameText/game_text_en.json': not a JSON object."},
      {R"({"btn_ok": {"nested": 1}})",
       "Failed to load game texts 'Assets/Text/GameText/game_text_en.json': the value of 'btn_ok' is not a scalar."},
      {R"({"btn_ok": "OK")", "Failed to load game texts 'Assets/Text/GameText/game_text_en.json': not valid JSON."},
  };
  for (const auto& [table, line] : cases) {
    WriteResource("Assets/Text/GameText/game_text_en.json", table);
    // Without this the remembered name would make the next load report true at once and leave the
    // new file unread.
    texts().Clear();
    // The first two cases expect the same line, so old lines must go or the second could pass on
    // the first one's.
    errors.clear();
    EXPECT_EQ(LoadPackaged(), false) << table;
    EXPECT_TRUE(Logged(line)) << table;
    // The direct call throws, whereas the asynchronous load turns the same error into a log line
    // and false.
    EXPECT_THROW(texts().LoadText(std::string(table), false, "direct"), GameTextError) << table;
  }
}

TEST_F(GameTextModelTest, MissingTable_ReportsFalseAndIsNotRetriedUntilReload) {
  std::filesystem::remove(std::filesystem::path(eng().resources().root()) / "Assets/Text/GameText/game_text_en.json");
  EXPECT_EQ(LoadPackaged(), false);
  EXPECT_TRUE(Logged("Failed to load game texts 'Assets/Text/GameText/game_text_en.json': the text asset did not load."));
  // A true from a repeated call therefore does not prove that the table is there.
  EXPECT_EQ(LoadPackaged(), true) << "the name was remembered before the load ended";
}

TEST_F(GameTextModelTest, TestMode_ShowsKeysWhenAskedAndReportsCaseDuplicates) {
  boot::ProjectConfig::IS_TEST_MODE = true;
  texts().LoadText(R"({"Btn_OK": "OK", "btn_ok": "again"})", false, "dup.json");
  // The two spellings collide once lowered to btn_ok. The first one stays, unlike in a cached
  // copy, where the later member wins.
  EXPECT_TRUE(Logged("[GameText] duplicate text key in 'dup.json', key:btn_ok"));
  EXPECT_EQ(texts().GetText("btn_ok"), "OK") << "a packaged file never overrides";
  eng().prefs().SetInt(GameTextModel::TestShowTextKey, 1);
  // With both the test mode and the preference on, the key comes back exactly as passed, with its
  // spaces and case, and the arguments are ignored.
  EXPECT_EQ(texts().GetText(" Btn_OK ", std::vector<std::string>{"x"}), " Btn_OK ");
  boot::ProjectConfig::IS_TEST_MODE = false;
  EXPECT_EQ(texts().GetText(" Btn_OK "), "OK") << "only test builds show keys";
}

}  // namespace
}  // namespace harbor::localization
