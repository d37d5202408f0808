// Font faces read by FreeType and the glyph atlases drawn from them: a font asset made over a
// chain of faces rasterises each character into its atlas on first use, from the first face that
// has it, and measures it with that face's real metrics.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/rich_text.h"

namespace harbor::engine {

// One face of a font file (the first of a collection). Main thread only.
class FontFace {
 public:
  // Null with `error` naming the file when it cannot be read as a font.
  static std::unique_ptr<FontFace> Open(const std::string& path, std::string* error);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const std::string& path() const { return m_path; }
  bool HasCharacter(char32_t character) const;
  // Ascent, descent and line height at `pixelSize` pixels to the em, from the design units.
  FaceInfo Measure(float pixelSize) const;

  struct Bitmap {
    GlyphMetrics metrics;  // pixels; width and height are the bitmap's
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> coverage;  // rows from the top
  };
  // The character drawn without hinting at `pixelSize`; none when the face lacks it or fails.
  std::optional<Bitmap> Rasterise(char32_t character, int pixelSize);

 private:
  struct Handles;
  FontFace(std::string path, std::unique_ptr<Handles> handles);
  std::string m_path;
  std::unique_ptr<Handles> m_handles;
};

// A font asset's glyph source: packs rasterised characters into the font's atlas in shelves, with a
// margin around each glyph that outlines can draw into. A full atlas doubles its height, keeping
// every glyph's pixel rectangle, and raises the font's texture rebuild so texts lay out again.
class FaceAtlas : public FontAsset::GlyphSource {
 public:
  static constexpr int kAtlasWidth = 1024;
  // One shelf of glyphs: a font starts small (a screen uses few characters) and grows as they come.
  static constexpr int kInitialHeight = 128;
  static constexpr int kMaxHeight = 8192;
  static constexpr int kMargin = 8;

  // `faces` in fallback order; they outlive the atlas.
  FaceAtlas(std::vector<FontFace*> faces, int pixelSize);
  bool AddCharacter(FontAsset& font, char32_t character) override;

  // A font over the faces, its face metrics from the first face, its atlas empty.
  static std::shared_ptr<FontAsset> CreateFont(std::string name, std::vector<FontFace*> faces, int pixelSize);

 private:
  bool Place(FontAsset& font, int width, int height, GlyphRect& rect);
  void Grow(FontAsset& font);

  std::vector<FontFace*> m_faces;
  int m_pixelSize;
  std::unordered_set<char32_t> m_missing;
  int m_shelfX = 0;
  int m_shelfY = 0;  // bottom of the open shelf, from the atlas's bottom
  int m_shelfHeight = 0;
  std::uint32_t m_nextGlyphIndex = 1;
};

}  // namespace harbor::engine
