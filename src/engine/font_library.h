// Fonts and their material presets by name, one library per engine. Content names its fonts; each
// name is a font over the library's chain of faces (font files read by FreeType), whose glyphs are
// rasterised into the font's atlas as texts ask for them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/material.h"
#include "engine/rich_text.h"

namespace harbor::engine {

class FontFace;

class FontLibrary {
 public:
  // Pixels to the em at which glyphs are rasterised; texts scale them to their font size.
  static constexpr int kPointSize = 48;
  // The name a plain text without a font of its own is drawn in.
  static constexpr const char* kBuiltinFont = "Builtin";

  // Where the Debian packages of scripts/setup.sh install the product's faces: DejaVu Sans for the
  // Latin and Cyrillic languages, WenQuanYi Micro Hei for Chinese, Japanese and Korean.
  static std::vector<std::string> DefaultFaceFiles();

  // `faceFiles` in fallback order (a character comes from the first face that has it); empty: the
  // default faces.
  explicit FontLibrary(std::vector<std::string> faceFiles = {});
  ~FontLibrary();

  // Opens the faces if not yet done; an empty text when all open, else the first failure, naming
  // its file. A face that does not open is left out of every font (and logged once).
  const std::string& OpenFaces();
  const std::vector<std::string>& faceFiles() const { return m_faceFiles; }

  // The font of that name, made on first use; null for an empty name.
  std::shared_ptr<FontAsset> Font(const std::string& name);
  // The font's material under another name: a copy of it that draws the same atlas, made once per
  // font and name, so every text asking for the preset shares one material.
  std::shared_ptr<Material> MaterialPreset(const FontAsset& font, const std::string& materialName);

 private:
  std::vector<std::string> m_faceFiles;
  bool m_opened = false;
  std::string m_openError;
  std::vector<std::unique_ptr<FontFace>> m_faces;
  std::map<std::string, std::shared_ptr<FontAsset>, std::less<>> m_fonts;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<Material>> m_presets;
};

}  // namespace harbor::engine
