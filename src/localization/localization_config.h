// LocalizationConfig: the configuration asset listing, per supported language, its fonts,
// rich-text materials, text table name and bold flag; and the asset references it loads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/task.h"
#include "localization/language.h"

namespace harbor::localization {

// A font or material named by content key, loaded through ContentAccess. Main thread only.
class AssetReference {
 public:
  AssetReference() = default;
  explicit AssetReference(std::string key) : m_key(std::move(key)) {}

  const std::string& key() const { return m_key; }
  bool isLoaded() const { return m_state == State::Loaded; }
  bool isLoading() const { return m_state == State::Loading; }
  // The loaded asset's name; none until loaded, or when the load failed.
  const std::optional<std::string>& asset() const { return m_asset; }

  // Task: true once loaded (or when no key is set). Skips a loaded asset, awaits a load in
  // flight, else begins one.
  engine::Task<bool> Load();
  // Releases a loaded asset; a load in flight is released when it ends.
  void Release();

 private:
  enum class State { None, Loading, Loaded, Failed };
  std::string m_key;
  State m_state = State::None;
  unsigned m_generation = 0;  // advanced by Release, so a load that ends later drops its asset
  std::optional<std::string> m_asset;
};

class LocalizationConfig {
 public:
  struct RichTextMaterialConfig {
    RichTextMaterialType type = RichTextMaterialType::Default;
    AssetReference material;
  };

  struct Config {
    Language language = Language::EN_US;
    std::string abbreviation;
    AssetReference font;
    AssetReference richTextFont;
    std::vector<RichTextMaterialConfig> richTextMaterials;
    std::string textShortName;
    bool bold = false;

    // Task: loads the font, the rich-text font, then each material in order; false when any failed.
    engine::Task<bool> Load();
    void Unload();
  };

  std::vector<Config> m_config;

  // Parses the asset's JSON text: {"m_config": [{"language": "EN_US", "abbreviation": "en",
  // "font": key, "richTextFont": key, "richTextMaterials": [{"type": "Shadow", "material": key}],
  // "textShortName": "game_text_en", "bold": false}, ...]}. Languages and material types are
  // member names or values. Throws std::runtime_error naming what is malformed.
  static LocalizationConfig FromJson(const std::string& text);

  // The first Config of that language; logs "no config for language <name>" and gives null otherwise.
  Config* GetConfig(Language language);
  std::vector<Language> GetLanguages() const;
};

}  // namespace harbor::localization
