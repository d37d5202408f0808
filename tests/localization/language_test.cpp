/*
 * Table-driven checks of the language helpers: mapping the system language, turning names into
 * values and back, the CJK group, the title logos and the rich text material names. The helpers
 * are called directly with values, so no engine or fixture is needed.
 */
#include <gtest/gtest.h>

#include "localization/language.h"

namespace harbor::localization {
namespace {

// Unknown input falls back to English instead of failing. That covers an unlisted language such as
// Dutch, the empty name, and plain "Chinese", which does not say which script is meant.
TEST(Language, SystemLanguage_MapsToTheGameLanguageAndEverythingElseToEnglish) {
  const std::pair<const char*, Language> cases[] = {
      {"ChineseTraditional", Language::ZH_TW}, {"ChineseSimplified", Language::ZH_CN}, {"French", Language::FR},
      {"German", Language::DE},                {"Spanish", Language::ES},              {"Russian", Language::RU},
      {"Korean", Language::KO},                {"Japanese", Language::JA},             {"Portuguese", Language::PT},
      {"Italian", Language::IT},               {"Chinese", Language::EN_US},           {"Dutch", Language::EN_US},
      {"English", Language::EN_US},            {"", Language::EN_US},
  };
  for (const auto& [system, expected] : cases) EXPECT_EQ(LanguageFromSystemLanguage(system), expected) << system;
}

TEST(Language, MemberNames_ParseBackExactlyAndNothingElseParses) {
  // The loop relies on the enum running from 0 without gaps. A new language is covered here only
  // once kLanguageCount includes it.
  for (int value = 0; value < kLanguageCount; ++value) {
    const auto language = static_cast<Language>(value);
    EXPECT_EQ(ParseLanguageName(LanguageName(language)), language);
  }
  EXPECT_EQ(LanguageName(Language::ZH_CN), "ZH_CN");
  EXPECT_EQ(LanguageName(Language::IT), "IT");
  // Parsing wants the exact member name: other case, a trailing space, a part of a name and a
  // number are refused.
  for (const char* bad : {"", "ko", "KO ", "EN", "Klingon", "11"}) EXPECT_FALSE(ParseLanguageName(bad)) << bad;
  // The language table has eleven entries, so 11 is the first value past the end and has no name.
  EXPECT_EQ(LanguageName(static_cast<Language>(11)), "");
}

TEST(Language, CJKGroupAndTitleLogos_FollowTheLanguageTable) {
  // The four CJK languages have logos of their own and the other seven share the English one. The
  // Japanese file ends in "jp", unlike the member name JA.
  const std::tuple<Language, bool, const char*> cases[] = {
      {Language::ZH_CN, true, "Loading/loading_logo_cn"},  {Language::ZH_TW, true, "Loading/loading_logo_tw"},
      {Language::EN_US, false, "Loading/loading_logo_en"}, {Language::ES, false, "Loading/loading_logo_en"},
      {Language::FR, false, "Loading/loading_logo_en"},    {Language::DE, false, "Loading/loading_logo_en"},
      {Language::RU, false, "Loading/loading_logo_en"},    {Language::KO, true, "Loading/loading_logo_ko"},
      {Language::JA, true, "Loading/loading_logo_jp"},     {Language::PT, false, "Loading/loading_logo_en"},
      {Language::IT, false, "Loading/loading_logo_en"},
  };
  for (const auto& [language, cjk, logo] : cases) {
    EXPECT_EQ(IsCJK(language), cjk) << LanguageName(language);
    EXPECT_EQ(TitleLogoOf(language), logo) << LanguageName(language);
  }
}

TEST(Language, RichTextMaterialTypes_ParseByName) {
  EXPECT_EQ(ParseRichTextMaterialType("Default"), RichTextMaterialType::Default);
  EXPECT_EQ(ParseRichTextMaterialType("OutlinePurple"), RichTextMaterialType::OutlinePurple);
  EXPECT_EQ(ParseRichTextMaterialType("OutlineSmallActivityWindow"), RichTextMaterialType::OutlineSmallActivityWindow);
  // The match is case-sensitive, although the member Shadow exists.
  EXPECT_FALSE(ParseRichTextMaterialType("shadow"));
}

}  // namespace
}  // namespace harbor::localization
