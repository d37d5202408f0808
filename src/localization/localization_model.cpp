/*
 * Holds the chosen language, the parsed configuration and a pointer to the entry now in use.
 * InitLanguage reads the configuration asset, takes the stored language and hands over to
 * UpdateConfig, which unloads the old entry, picks the new one and loads its fonts and materials.
 * ChangeLanguage only records and stores a choice; the fonts and texts follow when
 * TryUpdateLanguage finds m_curLanguage and m_curRealShowLanguage apart. The getters read through
 * m_curLanguageConfig, which points into m_localizationConfig and so has to be cleared before that
 * is replaced.
 */
#include "localization/localization_model.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "localization/content_access.h"
#include "localization/game_text_model.h"
#include "monitor/reporting/reporter.h"
#include "platform/support/ai_help_manager.h"

namespace harbor::localization {

engine::Task<void> LocalizationModel::Init() {
  auto init = InitLanguage();
  co_await init;
}

engine::Task<void> LocalizationModel::InitLanguage() {
  // The component can be destroyed while the load is awaited, so self is tested after the await
  // before any member is touched.
  engine::Ref<LocalizationModel> self(this);
  auto load = ContentAccess::Instance().LoadTextAsset(m_localizationConfigAddr);
  const std::optional<std::string> text = co_await load;
  if (!self) co_return;
  std::optional<LocalizationConfig> config;
  if (text) {
    try {
      config = LocalizationConfig::FromJson(*text);
    } catch (const std::exception& e) {
      engine::Log::Error("Failed to read LocalizationConfig '" + m_localizationConfigAddr + "': " + e.what() + ".");
    }
    // The text was received as a local value, so the asset can go back here whether or not parsing
    // succeeded.
    ContentAccess::Instance().ReleaseTextAsset(m_localizationConfigAddr);
  }
  if (!config) {
    engine::Log::Error("[Addressable]Load LocalizationConfig error.");
    co_return;
  }
  // Unload and clear while the old list still exists: the assignment below frees the entries this
  // pointer refers to, and UpdateConfig would otherwise unload through a dangling pointer.
  if (m_curLanguageConfig) m_curLanguageConfig->Unload();
  m_curLanguageConfig = nullptr;
  m_localizationConfig = std::move(config);
  m_curLanguage = CachedLanguage();
  auto update = UpdateConfig();
  co_await update;
}

engine::Task<void> LocalizationModel::UpdateConfig() {
  Isloaded = false;
  if (m_curLanguageConfig) m_curLanguageConfig->Unload();
  m_curLanguageConfig = m_localizationConfig ? m_localizationConfig->GetConfig(m_curLanguage) : nullptr;
  // Without an entry, Isloaded stays false and m_curRealShowLanguage keeps its old value, so a
  // later TryUpdateLanguage can still see a difference.
  if (!m_curLanguageConfig) {
    monitor::SendBIInfo("project", "l_c_nil", "",
                        "curLanguage: " + std::string(LanguageName(m_curLanguage)) + ", default: " +
                            std::string(LanguageName(GetDefaultLanguage())));
    co_return;
  }
  bold = m_curLanguageConfig->bold;
  engine::Ref<LocalizationModel> self(this);
  auto load = m_curLanguageConfig->Load();
  const bool ok = co_await load;
  if (!self) co_return;
  if (!ok) engine::Log::Error("[Localization] load font failed");
  Isloaded = true;
  m_curRealShowLanguage = m_curLanguage;
}

engine::Task<void> LocalizationModel::TryUpdateLanguage(std::function<void(bool)> callback) {
  if (m_curLanguage == m_curRealShowLanguage) co_return;
  engine::Ref<LocalizationModel> self(this);
  auto update = UpdateConfig();
  co_await update;
  GameTextModel* texts = GameTextModel::Instance.get();
  // The callback lives in the coroutine's own frame, so it can report false even when the model
  // itself is gone.
  if (!self || !texts) {
    if (callback) callback(false);
    co_return;
  }
  texts->Clear();
  auto load = texts->LoadLocalTextAsync(std::move(callback));
  co_await load;
}

// Without a running engine the text is empty, FromString falls back to GetDefaultLanguage, and
// that gives EN_US.
Language LocalizationModel::CachedLanguage() {
  engine::Engine* engine = engine::Engine::Current();
  return FromString(engine ? engine->prefs().GetString(LANGUAGE_KEY) : std::string());
}

Language LocalizationModel::GetDefaultLanguage() {
  engine::Engine* engine = engine::Engine::Current();
  return engine ? LanguageFromSystemLanguage(engine->app().systemLanguage) : Language::EN_US;
}

Language LocalizationModel::FromString(const std::string& text) {
  return ParseLanguageName(text).value_or(GetDefaultLanguage());
}

std::string LocalizationModel::GetTitleLogo() { return TitleLogoOf(CachedLanguage()); }

// Fonts, bold and m_curRealShowLanguage stay as they are here. The choice is saved before
// languageSaved runs, so a listener that calls CachedLanguage reads the new value.
void LocalizationModel::ChangeLanguage(Language language) {
  m_curLanguage = language;
  engine::Preferences& prefs = engine::Engine::Get().prefs();
  prefs.SetString(LANGUAGE_KEY, std::string(LanguageName(language)));
  prefs.Save();
  if (languageSaved) languageSaved();
  platform::AiHelpManager::Instance().UpdateLang(LanguageName(language));
}

std::vector<Language> LocalizationModel::GetLanguageOptions() const {
  return m_localizationConfig ? m_localizationConfig->GetLanguages() : std::vector<Language>{};
}

std::optional<std::string> LocalizationModel::GetLanguageAbbreviation(const std::string& language) {
  if (!m_localizationConfig) return std::nullopt;
  const LocalizationConfig::Config* config = m_localizationConfig->GetConfig(FromString(language));
  if (!config) return std::nullopt;
  return config->abbreviation;
}

std::optional<std::string> LocalizationModel::GetTextShortName() const {
  if (!m_curLanguageConfig) return std::nullopt;
  return m_curLanguageConfig->textShortName;
}

std::optional<std::string> LocalizationModel::font() const {
  return m_curLanguageConfig ? m_curLanguageConfig->font.asset() : std::nullopt;
}

std::optional<std::string> LocalizationModel::richTextFont() const {
  return m_curLanguageConfig ? m_curLanguageConfig->richTextFont.asset() : std::nullopt;
}

// The first entry of the type wins. None can mean no configuration, no such type, or a material
// that has not loaded.
std::optional<std::string> LocalizationModel::GetRichTextMaterial(RichTextMaterialType type) const {
  if (!m_curLanguageConfig) return std::nullopt;
  for (const auto& material : m_curLanguageConfig->richTextMaterials)
    if (material.type == type) return material.material.asset();
  return std::nullopt;
}

void LocalizationModel::OnSingletonDestroy() {
  if (m_curLanguageConfig) m_curLanguageConfig->Unload();
  m_curLanguageConfig = nullptr;
}

}  // namespace harbor::localization
