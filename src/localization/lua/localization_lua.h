// Lua bindings of localisation: Language, RichTextMaterialType, LocalizationModel and GameTextModel.
#pragma once

namespace harbor::luabind {
class Environment;
}

namespace harbor::localization {

void RegisterLocalizationLua(luabind::Environment& env);
// Adds RegisterLocalizationLua to the registrations every new Lua environment gets.
void AddLocalizationBindings();

}  // namespace harbor::localization
