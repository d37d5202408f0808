#include "localization/localization_services.h"

#include "boot/boot_services.h"
#include "localization/game_text_model.h"
#include "localization/localization_model.h"
#include "platform/support/ai_help_manager.h"

namespace harbor::localization {
namespace {

engine::Task<void> InitLanguage() {
  if (LocalizationModel* model = LocalizationModel::Instance.get()) {
    auto init = model->Init();
    co_await init;
  }
}

engine::Task<void> UpdateLanguage() {
  if (LocalizationModel* model = LocalizationModel::Instance.get()) {
    auto update = model->TryUpdateLanguage(nullptr);
    co_await update;
  }
}

engine::Task<void> InitTexts() {
  if (GameTextModel* texts = GameTextModel::Instance.get()) {
    auto init = texts->Init();
    co_await init;
  }
}

std::optional<std::string> BootText(const std::string& key) {
  const GameTextModel* texts = GameTextModel::Instance.get();
  if (!texts) return std::nullopt;
  return texts->GetText(key);
}

}  // namespace

void InstallLocalizationServices(boot::BootServices& services) {
  services.localizationInit = &InitLanguage;
  services.tryUpdateLanguage = &UpdateLanguage;
  services.gameTextInit = &InitTexts;
  services.cachedLanguage = [] { return static_cast<int>(LocalizationModel::CachedLanguage()); };
  services.titleLogo = &LocalizationModel::GetTitleLogo;
  services.gameText = &BootText;
  platform::LanguageSource::CurrentLanguageName() = [] {
    const LocalizationModel* model = LocalizationModel::Instance.get();
    return std::string(LanguageName(model ? model->GetCurLanguage() : LocalizationModel::CachedLanguage()));
  };
}

}  // namespace harbor::localization
