/*
 * Forwards boot steps to whichever model exists when the step runs, and awaits the model's task so
 * that the caller resumes only after that work has ended.
 */
#include "localization/localization_services.h"

#include "localization/game_text_model.h"
#include "localization/localization_model.h"
#include "platform/support/ai_help_manager.h"

namespace harbor::localization {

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

void InstallLanguageSource() {
  // The instance is looked up on every call rather than captured, so the function can be installed
  // before the model exists and stays usable after it is destroyed.
  platform::LanguageSource::CurrentLanguageName() = [] {
    const LocalizationModel* model = LocalizationModel::Instance.get();
    return std::string(LanguageName(model ? model->GetCurLanguage() : LocalizationModel::CachedLanguage()));
  };
}

}  // namespace harbor::localization
