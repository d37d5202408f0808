/*
 * Turns languages and rich-text material styles into names, resources and groups, and names back
 * into values. The two name tables are indexed by enumerator value, so their order must follow the
 * enums in the header. The parse functions compare names exactly and turn the position of a match
 * back into the value.
 */
#include "localization/language.h"

#include <array>
#include <utility>

namespace harbor::localization {
namespace {

// Position is value: "DE" stands at index 5, as Language::DE is 5. A name put in the middle shifts
// those after it.
constexpr std::array<std::string_view, kLanguageCount> kNames{"ZH_CN", "ZH_TW", "EN_US", "ES", "FR", "DE",
                                                               "RU",    "KO",    "JA",    "PT", "IT"};

// The size is written out, so a new style needs both a larger size and its name at the matching
// position.
constexpr std::array<std::string_view, 10> kMaterialNames{
    "Default",    "OutlineWhite", "YellowArtText", "Shadow", "OutlineBlue", "OutlineSmallActivityWindow",
    "OutlineGreen", "OutlineBrown", "Alchemy",     "OutlinePurple"};

}  // namespace

std::string_view LanguageName(Language language) {
  const auto index = static_cast<std::int32_t>(language);
  // The check comes before the cast to an unsigned index, as an integer cast to Language can hold
  // values such as -1 or 11.
  if (index < 0 || index >= kLanguageCount) return {};
  return kNames[static_cast<std::size_t>(index)];
}

std::optional<Language> ParseLanguageName(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<Language>(i);
  return std::nullopt;
}

Language LanguageFromSystemLanguage(std::string_view systemLanguage) {
  static constexpr std::pair<std::string_view, Language> kMap[] = {
      {"ChineseTraditional", Language::ZH_TW}, {"ChineseSimplified", Language::ZH_CN},
      {"French", Language::FR},                {"German", Language::DE},
      {"Spanish", Language::ES},               {"Russian", Language::RU},
      {"Korean", Language::KO},                {"Japanese", Language::JA},
      {"Portuguese", Language::PT},            {"Italian", Language::IT},
  };
  for (const auto& [name, language] : kMap)
    if (name == systemLanguage) return language;
  return Language::EN_US;  // also plain "Chinese", which names no script
}

bool IsCJK(Language language) {
  return language == Language::ZH_CN || language == Language::ZH_TW || language == Language::KO ||
         language == Language::JA;
}

std::string TitleLogoOf(Language language) {
  switch (language) {
    case Language::ZH_CN: return "Loading/loading_logo_cn";
    case Language::ZH_TW: return "Loading/loading_logo_tw";
    case Language::KO: return "Loading/loading_logo_ko";
    case Language::JA: return "Loading/loading_logo_jp";
    // The remaining languages, such as ES and FR, share the English logo.
    default: return "Loading/loading_logo_en";
  }
}

std::optional<RichTextMaterialType> ParseRichTextMaterialType(std::string_view name) {
  for (std::size_t i = 0; i < kMaterialNames.size(); ++i)
    if (kMaterialNames[i] == name) return static_cast<RichTextMaterialType>(i);
  return std::nullopt;
}

}  // namespace harbor::localization
