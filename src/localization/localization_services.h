// Localisation's boot steps (the language and text initialisation, the language update of the
// localisation restart) and the current language for the customer-support bridge.
#pragma once

#include "engine/task.h"

namespace harbor::localization {

// Each acts on the model placed in the boot scene and does nothing without it.
engine::Task<void> InitLanguage();
engine::Task<void> UpdateLanguage();
engine::Task<void> InitTexts();
// The bridge asks the model's current language, else the stored one.
void InstallLanguageSource();

}  // namespace harbor::localization
