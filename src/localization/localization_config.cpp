/*
 * Reads the per-language settings from JSON and loads the fonts and materials they name. FromJson
 * builds one Config per entry and throws on the first malformed one; GetConfig finds one by
 * language, and its Load and Unload pass through all its references. Each AssetReference keeps a
 * state that lets overlapping loads share one request, and a generation number that lets a release
 * overtake a running load.
 */
#include "localization/localization_config.h"

#include <stdexcept>

#include <rapidjson/document.h>

#include "engine/log.h"
#include "localization/content_access.h"

namespace harbor::localization {
namespace {

// Accepts the name or the number: "DE" and 5 both give Language::DE, while "5", -1 and 11 throw.
// `count` must match the number of enumerators.
template <typename E>
E ReadEnum(const rapidjson::Value& v, std::optional<E> (*parse)(std::string_view), int count, const char* what) {
  if (v.IsString())
    if (auto parsed = parse(v.GetString())) return *parsed;
  if (v.IsInt() && v.GetInt() >= 0 && v.GetInt() < count) return static_cast<E>(v.GetInt());
  throw std::runtime_error(std::string("unknown ") + what);
}

// A missing or null member counts as empty, but one of another type is an error.
std::string ReadString(const rapidjson::Value& entry, const char* name) {
  auto it = entry.FindMember(name);
  if (it == entry.MemberEnd() || it->value.IsNull()) return {};
  if (!it->value.IsString()) throw std::runtime_error(std::string("'") + name + "' is not a string");
  return it->value.GetString();
}

LocalizationConfig::Config ReadConfig(const rapidjson::Value& entry) {
  if (!entry.IsObject()) throw std::runtime_error("a config entry is not an object");
  LocalizationConfig::Config config;
  auto language = entry.FindMember("language");
  if (language == entry.MemberEnd()) throw std::runtime_error("a config entry has no 'language'");
  config.language = ReadEnum<Language>(language->value, &ParseLanguageName, kLanguageCount, "language");
  config.abbreviation = ReadString(entry, "abbreviation");
  config.font = AssetReference(ReadString(entry, "font"));
  config.richTextFont = AssetReference(ReadString(entry, "richTextFont"));
  config.textShortName = ReadString(entry, "textShortName");
  if (auto bold = entry.FindMember("bold"); bold != entry.MemberEnd()) {
    if (!bold->value.IsBool()) throw std::runtime_error("'bold' is not a boolean");
    config.bold = bold->value.GetBool();
  }
  if (auto materials = entry.FindMember("richTextMaterials"); materials != entry.MemberEnd()) {
    if (!materials->value.IsArray()) throw std::runtime_error("'richTextMaterials' is not an array");
    for (const auto& m : materials->value.GetArray()) {
      if (!m.IsObject() || !m.HasMember("type")) throw std::runtime_error("a rich-text material has no 'type'");
      LocalizationConfig::RichTextMaterialConfig material;
      material.type = ReadEnum<RichTextMaterialType>(m["type"], &ParseRichTextMaterialType, 10, "material type");
      material.material = AssetReference(ReadString(m, "material"));
      config.richTextMaterials.push_back(std::move(material));
    }
  }
  return config;
}

}  // namespace

// A failed load may be repeated. The object must not move or be destroyed while a load is
// suspended, as the coroutine goes on using its members.
engine::Task<bool> AssetReference::Load() {
  if (m_state == State::Loaded) co_return true;
  if (m_key.empty()) co_return true;  // no asset named: nothing to load
  // Another call is already loading this asset, so wait until that ends and share its outcome
  // instead of requesting it twice.
  if (m_state == State::Loading) {
    engine::WaitUntil ended([this] { return m_state != State::Loading; });
    co_await ended;
    co_return m_state == State::Loaded;
  }
  m_state = State::Loading;
  const unsigned generation = m_generation;
  auto load = ContentAccess::Instance().LoadAsset(m_key);
  std::optional<std::string> asset = co_await load;
  // If this load began at generation 3, a Release() has made it 4: the asset goes straight back,
  // and the state is left alone because a newer load may own it.
  if (generation != m_generation) {  // released meanwhile
    if (asset) ContentAccess::Instance().ReleaseAsset(m_key);
    co_return false;
  }
  m_asset = std::move(asset);
  m_state = m_asset ? State::Loaded : State::Failed;
  co_return m_asset.has_value();
}

void AssetReference::Release() {
  if (m_state == State::Loaded) ContentAccess::Instance().ReleaseAsset(m_key);
  // There is nothing to give back yet, so the new generation tells the suspended Load() to do that
  // when it resumes.
  if (m_state == State::Loading) ++m_generation;
  m_state = State::None;
  m_asset.reset();
}

engine::Task<bool> LocalizationConfig::Config::Load() {
  auto fontLoad = font.Load();
  bool ok = co_await fontLoad;
  auto richFontLoad = richTextFont.Load();
  // The co_await stands left of the &&, so a failed font does not keep the other assets from being
  // loaded; the result is true only if all succeed.
  ok = co_await richFontLoad && ok;
  for (auto& material : richTextMaterials) {
    auto materialLoad = material.material.Load();
    ok = co_await materialLoad && ok;
  }
  co_return ok;
}

void LocalizationConfig::Config::Unload() {
  font.Release();
  richTextFont.Release();
  for (auto& material : richTextMaterials) material.material.Release();
}

LocalizationConfig LocalizationConfig::FromJson(const std::string& text) {
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) throw std::runtime_error("not a JSON object");
  auto entries = doc.FindMember("m_config");
  if (entries == doc.MemberEnd() || !entries->value.IsArray()) throw std::runtime_error("no 'm_config' array");
  LocalizationConfig config;
  for (const auto& entry : entries->value.GetArray()) config.m_config.push_back(ReadConfig(entry));
  return config;
}

// The pointer leads into m_config and holds until that vector changes. Of two entries for one
// language the first is found.
LocalizationConfig::Config* LocalizationConfig::GetConfig(Language language) {
  for (auto& config : m_config)
    if (config.language == language) return &config;
  engine::Log::Error("no config for language " + std::string(LanguageName(language)));
  return nullptr;
}

std::vector<Language> LocalizationConfig::GetLanguages() const {
  std::vector<Language> languages;
  for (const auto& config : m_config) languages.push_back(config.language);
  return languages;
}

}  // namespace harbor::localization
