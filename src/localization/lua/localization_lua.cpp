/*
 * Exposes the two localisation models and their enums to Lua, and teaches the binding layer to
 * convert format arguments. Methods that are coroutines in C++ are wrapped by StartOn, so a Lua
 * call starts the task and returns without waiting; where a callback is accepted, it carries the
 * outcome. Optional parameters are turned into empty functions or lists before they reach the
 * models.
 */
#include "localization/lua/localization_lua.h"

#include "engine/engine.h"
#include "localization/game_text_model.h"
#include "localization/localization_model.h"
#include "lua/lua_bindings.h"
#include "luabind/luabind.h"

namespace harbor::luabind::detail {

// A format argument from Lua: an integer, a number or a string (anything else is refused).
template <>
struct Type<localization::FormatArgument> {
  static constexpr bool kValue = true;
  static std::string Name(lua_State*) { return "string or number"; }
  // Tests the actual Lua type rather than convertibility, so nil, booleans and tables are refused
  // and the string "12" is not mistaken for a number.
  static bool Accepts(lua_State* L, int index) {
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
  }
  static localization::FormatArgument Get(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TNUMBER) {
      // Keeps Lua's integer and float subtypes apart because FormatText treats them differently:
      // with {0:D2}, 3 gives "03", while 3.0 arrives as a double and throws TextFormatError.
      if (lua_isinteger(L, index)) return static_cast<std::int64_t>(lua_tointeger(L, index));
      return static_cast<double>(lua_tonumber(L, index));
    }
    // Copied into an owned string, since Lua may collect its own string once the value leaves the
    // stack.
    return std::string(GetStringView(L, index));
  }
  static void Push(lua_State* L, const localization::FormatArgument& value) {
    // Pushes whichever alternative the variant holds through that type's own converter, so an
    // integer goes back as an integer and not as a double.
    std::visit([L](const auto& v) { Type<std::decay_t<decltype(v)>>::Push(L, v); }, value);
  }
};

}  // namespace harbor::luabind::detail

namespace harbor::localization {
namespace {

using Callback = std::function<void(bool)>;

// Lua cannot co_await a C++ task, so the engine runs it, with the component passed as its owner
// and the name as its label.
void StartOn(engine::Component& owner, engine::Task<void> task, const char* name) {
  engine::Engine::Get().StartTask(std::move(task), &owner, name);
}

void RegisterEnums(luabind::Environment& env) {
  // The numbers are written out by hand, so a change to the C++ enumerators has to be repeated
  // here, or scripts and C++ will disagree about a value.
  env.Enum("Language", {{"ZH_CN", 0}, {"ZH_TW", 1}, {"EN_US", 2}, {"ES", 3}, {"FR", 4}, {"DE", 5},
                        {"RU", 6}, {"KO", 7}, {"JA", 8}, {"PT", 9}, {"IT", 10}});
  env.Enum("RichTextMaterialType", {{"Default", 0}, {"OutlineWhite", 1}, {"YellowArtText", 2}, {"Shadow", 3},
                                    {"OutlineBlue", 4}, {"OutlineSmallActivityWindow", 5}, {"OutlineGreen", 6},
                                    {"OutlineBrown", 7}, {"Alchemy", 8}, {"OutlinePurple", 9}});
}

void RegisterLocalizationModel(luabind::Environment& env) {
  // CachedLanguage is a property in Lua, read without a call, although it is a function in C++.
  // Properties such as bold and font are given a getter and no setter, so scripts change the
  // language through the methods. Instance is fetched at each access and may be null.
  env.Class<LocalizationModel, engine::Component>("LocalizationModel")
      .StaticProperty("Instance", [] { return LocalizationModel::Instance.get(); })
      .StaticProperty("CachedLanguage", [] { return LocalizationModel::CachedLanguage(); })
      .StaticProperty("LANGUAGE_KEY", [] { return LocalizationModel::LANGUAGE_KEY; })
      .Static("GetDefaultLanguage", &LocalizationModel::GetDefaultLanguage)
      .Static("FromString", &LocalizationModel::FromString)
      .Static("GetTitleLogo", &LocalizationModel::GetTitleLogo)
      .Property("bold", [](const LocalizationModel& m) { return m.bold; })
      .Property("Isloaded", [](const LocalizationModel& m) { return m.Isloaded; })
      .Property("font", &LocalizationModel::font)
      .Property("richTextFont", &LocalizationModel::richTextFont)
      .Method("Init", [](LocalizationModel& m) { StartOn(m, m.Init(), "LocalizationModel.Init"); })
      .Method("TryUpdateLanguage",
              [](LocalizationModel& m, std::optional<Callback> callback) {
                // A callback left out becomes an empty std::function, which TryUpdateLanguage
                // tests before calling.
                StartOn(m, m.TryUpdateLanguage(callback.value_or(nullptr)), "TryUpdateLanguage");
              })
      .Method("ChangeLanguage", &LocalizationModel::ChangeLanguage)
      .Method("ChangeLanguageWithString", &LocalizationModel::ChangeLanguageWithString)
      .Method("GetCurLanguage", &LocalizationModel::GetCurLanguage)
      .Method("GetCurLanguageInString", &LocalizationModel::GetCurLanguageInString)
      .Method("GetLanguageOptions", &LocalizationModel::GetLanguageOptions)
      .Method("GetLanguageAbbreviation", &LocalizationModel::GetLanguageAbbreviation)
      .Method("GetTextShortName", &LocalizationModel::GetTextShortName)
      .Method("GetRichTextMaterial", &LocalizationModel::GetRichTextMaterial)
      .Method("IsLanguageCJK", &LocalizationModel::IsLanguageCJK);
}

void RegisterGameTextModel(luabind::Environment& env) {
  // LoadLocalTextAsync and Init return tasks and need StartOn; ReloadLocalText is called directly.
  // A new binding for a coroutine has to follow the first form, as a bare call would not hand its
  // task to the engine.
  env.Class<GameTextModel, engine::Component>("GameTextModel")
      .StaticProperty("Instance", [] { return GameTextModel::Instance.get(); })
      .Method("Init", [](GameTextModel& t) { StartOn(t, t.Init(), "GameTextModel.Init"); })
      .Method("LoadLocalTextAsync",
              [](GameTextModel& t, std::optional<Callback> callback) {
                StartOn(t, t.LoadLocalTextAsync(callback.value_or(nullptr)), "LoadLocalTextAsync");
              })
      .Method("ReloadLocalText",
              [](GameTextModel& t, std::optional<Callback> callback) { t.ReloadLocalText(callback.value_or(nullptr)); })
      .Method("GetCdnTextFileKey", &GameTextModel::GetCdnTextFileKey)
      .Method("LoadCdnText", &GameTextModel::LoadCdnText)
      .Method("LoadText",
              [](GameTextModel& t, std::optional<std::string> text, bool bCdnText, const std::string& textPath) {
                // The text is optional, so a script can pass on the nil of a failed read; the
                // lambda returns nothing to Lua.
                t.LoadText(text, bCdnText, textPath);
              })
      .Method("Clear", &GameTextModel::Clear)
      .Method("HasText", &GameTextModel::HasText)
      .Method("GetText", [](const GameTextModel& t, const std::string& key, std::optional<std::vector<FormatArgument>> args) {
        // Without an argument table the text is requested with an empty list, so C++ sees the same
        // call shape in both cases.
        return t.GetText(key, args.value_or(std::vector<FormatArgument>{}));
      });
}

}  // namespace

void RegisterLocalizationLua(luabind::Environment& env) {
  RegisterEnums(env);
  RegisterLocalizationModel(env);
  RegisterGameTextModel(env);
}

void AddLocalizationBindings() { lua::AddLuaBinding("localization", RegisterLocalizationLua); }

}  // namespace harbor::localization
