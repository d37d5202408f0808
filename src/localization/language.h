// The game's languages and rich-text material styles: member names (the stored form), the
// language a phone's system language maps to, the CJK group and the title logo of each language.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace harbor::localization {

enum class Language : std::int32_t { ZH_CN = 0, ZH_TW = 1, EN_US = 2, ES = 3, FR = 4, DE = 5, RU = 6, KO = 7, JA = 8, PT = 9, IT = 10 };

enum class RichTextMaterialType : std::int32_t {
  Default = 0,
  OutlineWhite = 1,
  YellowArtText = 2,
  Shadow = 3,
  OutlineBlue = 4,
  OutlineSmallActivityWindow = 5,
  OutlineGreen = 6,
  OutlineBrown = 7,
  Alchemy = 8,
  OutlinePurple = 9,
};

constexpr int kLanguageCount = 11;

// "ZH_CN", "EN_US", ...; "" for a value outside the enumeration.
std::string_view LanguageName(Language language);
// The member with exactly this name; none otherwise.
std::optional<Language> ParseLanguageName(std::string_view name);
// The engine's system language ("ChineseSimplified", "French", ...) as a game language.
Language LanguageFromSystemLanguage(std::string_view systemLanguage);
bool IsCJK(Language language);
// The title logo resource of the loading screen.
std::string TitleLogoOf(Language language);

std::optional<RichTextMaterialType> ParseRichTextMaterialType(std::string_view name);

}  // namespace harbor::localization
