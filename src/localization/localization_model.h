// LocalizationModel: the chosen language (stored choice, else the phone's), its configuration
// with fonts and materials, and the language change that takes effect through a restart.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/task.h"
#include "localization/language.h"
#include "localization/localization_config.h"
#include "util/singleton.h"

namespace harbor::localization {

// Main thread only; the asset loads resume on the main thread.
class LocalizationModel : public util::SingletonInSceneDontDestroy<LocalizationModel> {
  HARBOR_COMPONENT(LocalizationModel)
 public:
  static inline const std::string LANGUAGE_KEY = "LanguageKey";
  // Called after a changed language is stored (the loading view drops its texts); set by the client.
  static inline std::function<void()> languageSaved;

  std::string m_localizationConfigAddr;  // content key of the LocalizationConfig asset
  std::optional<LocalizationConfig> m_localizationConfig;
  Language m_curLanguage = Language::ZH_CN;
  Language m_curRealShowLanguage = Language::ZH_CN;
  LocalizationConfig::Config* m_curLanguageConfig = nullptr;  // inside m_localizationConfig
  bool bold = false;
  bool Isloaded = false;

  engine::Task<void> Init();
  engine::Task<void> InitLanguage();
  engine::Task<void> UpdateConfig();
  // When the chosen language differs from the shown one: swaps the configuration, clears the
  // game texts and loads the new table; the callback (may be empty) hears that load's outcome.
  engine::Task<void> TryUpdateLanguage(std::function<void(bool)> callback);

  static Language CachedLanguage();
  static Language GetDefaultLanguage();
  // A member name; empty or unknown text gives GetDefaultLanguage().
  static Language FromString(const std::string& text);
  static std::string GetTitleLogo();

  void ChangeLanguage(Language language);
  void ChangeLanguageWithString(const std::string& language) { ChangeLanguage(FromString(language)); }
  Language GetCurLanguage() const { return m_curLanguage; }
  std::string GetCurLanguageInString() const { return std::string(LanguageName(m_curLanguage)); }
  std::vector<Language> GetLanguageOptions() const;
  std::optional<std::string> GetLanguageAbbreviation(const std::string& language);
  std::optional<std::string> GetTextShortName() const;
  // Names of the loaded assets of the shown configuration; none when not loaded.
  std::optional<std::string> font() const;
  std::optional<std::string> richTextFont() const;
  std::optional<std::string> GetRichTextMaterial(RichTextMaterialType type) const;
  bool IsLanguageCJK() const { return IsCJK(m_curLanguage); }

 private:
  void OnSingletonDestroy() override;
};

}  // namespace harbor::localization
