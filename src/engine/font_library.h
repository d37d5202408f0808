// Fonts and their material presets by name, one library per engine. Content names its fonts
// only and nothing rasterises glyphs headless, so each name stands for a fixed-width font.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "engine/material.h"
#include "engine/rich_text.h"

namespace harbor::engine {

class FontLibrary {
 public:
  static constexpr float kPointSize = 32;
  static constexpr float kAdvance = 16;

  // The font of that name, made on first use; null for an empty name.
  std::shared_ptr<FontAsset> Font(const std::string& name);
  // The font's material under another name: a copy of it that draws the same atlas, made once per
  // font and name, so every text asking for the preset shares one material.
  std::shared_ptr<Material> MaterialPreset(const FontAsset& font, const std::string& materialName);

 private:
  std::map<std::string, std::shared_ptr<FontAsset>, std::less<>> m_fonts;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<Material>> m_presets;
};

}  // namespace harbor::engine
