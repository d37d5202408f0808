/*
 * Opens scalable fonts through FreeType and draws their characters into a growing atlas texture.
 * CreateFont builds a font asset with an empty atlas and attaches a FaceAtlas as its glyph source.
 * AddCharacter then takes a bitmap from the first face that can draw the character, has Place
 * reserve a cell, copies the coverage in and appends to the font's tables. The shelf position
 * lives in the FaceAtlas while the pixels live in the font, so a FaceAtlas serves one font only.
 */
#include "engine/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cstring>

#include "engine/material.h"

namespace harbor::engine {

// Owns the FreeType objects. The face goes before the library that made it, and either may be null
// when Open gives up halfway.
struct FontFace::Handles {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Handles() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

FontFace::FontFace(std::string path, std::unique_ptr<Handles> handles)
    : m_path(std::move(path)), m_handles(std::move(handles)) {}

// Defined here because destroying the unique_ptr needs the complete Handles type.
FontFace::~FontFace() = default;

std::unique_ptr<FontFace> FontFace::Open(const std::string& path, std::string* error) {
  auto handles = std::make_unique<Handles>();
  if (FT_Init_FreeType(&handles->library) != 0) {
    if (error) *error = "Failed to open font face '" + path + "': FreeType did not start.";
    return nullptr;
  }
  const FT_Error opened = FT_New_Face(handles->library, path.c_str(), 0, &handles->face);
  if (opened != 0) {
    if (error)
      *error = "Failed to open font face '" + path + "': " +
               (opened == FT_Err_Cannot_Open_Resource ? "no such file" : "not a font FreeType reads") + ".";
    return nullptr;
  }
  // Measure and Rasterise divide by units_per_EM, so a face without a design size is refused here.
  if (!FT_IS_SCALABLE(handles->face) || handles->face->units_per_EM == 0) {
    if (error) *error = "Failed to open font face '" + path + "': not a scalable font.";
    return nullptr;
  }
  // The constructor is private, so make_unique cannot call it.
  return std::unique_ptr<FontFace>(new FontFace(path, std::move(handles)));
}

// FreeType returns glyph index 0 for a character the face does not map.
bool FontFace::HasCharacter(char32_t character) const {
  return FT_Get_Char_Index(m_handles->face, static_cast<FT_ULong>(character)) != 0;
}

FaceInfo FontFace::Measure(float pixelSize) const {
  const FT_Face face = m_handles->face;
  // At 64 pixels and 2048 units to the em the scale is 0.03125, so an ascender of 1900 units
  // becomes 59.375 pixels. The descender keeps its sign, negative below the baseline.
  const float scale = pixelSize / static_cast<float>(face->units_per_EM);
  return {pixelSize, static_cast<float>(face->height) * scale, static_cast<float>(face->ascender) * scale,
          static_cast<float>(face->descender) * scale};
}

std::optional<FontFace::Bitmap> FontFace::Rasterise(char32_t character, int pixelSize) {
  const FT_Face face = m_handles->face;
  const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(character));
  if (index == 0) return std::nullopt;
  FT_Fixed designAdvance = 0;
  // The size must be set before the glyph is loaded, as it governs the rendering. The advance is
  // asked for unscaled: 1229 units at 64 pixels and 2048 units to the em give 38.40625 pixels,
  // with the fraction kept.
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0 ||
      FT_Get_Advance(face, index, FT_LOAD_NO_SCALE, &designAdvance) != 0 ||
      FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0)
    return std::nullopt;
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& source = slot->bitmap;
  // A blank such as a space has no pixels and passes whatever its mode; it yields empty coverage
  // but still carries its advance.
  if (source.pixel_mode != FT_PIXEL_MODE_GRAY && source.width > 0) return std::nullopt;
  Bitmap bitmap;
  bitmap.width = static_cast<int>(source.width);
  bitmap.height = static_cast<int>(source.rows);
  bitmap.coverage.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height);
  // FreeType's rows may be padded to `pitch` bytes, while coverage is packed at exactly `width`
  // bytes a row, so rows are copied singly.
  for (int row = 0; row < bitmap.height; ++row)
    std::memcpy(&bitmap.coverage[static_cast<std::size_t>(row) * bitmap.width], source.buffer + row * source.pitch,
                static_cast<std::size_t>(bitmap.width));
  // The advance from the design units, so that layout does not depend on the rasteriser's rounding.
  const float advance = static_cast<float>(designAdvance) * static_cast<float>(pixelSize) /
                        static_cast<float>(face->units_per_EM);
  bitmap.metrics = {static_cast<float>(bitmap.width), static_cast<float>(bitmap.height),
                    static_cast<float>(slot->bitmap_left), static_cast<float>(slot->bitmap_top), advance};
  return bitmap;
}

FaceAtlas::FaceAtlas(std::vector<FontFace*> faces, int pixelSize) : m_faces(std::move(faces)), m_pixelSize(pixelSize) {}

std::shared_ptr<FontAsset> FaceAtlas::CreateFont(std::string name, std::vector<FontFace*> faces, int pixelSize) {
  auto font = std::make_shared<FontAsset>();
  font->name = std::move(name);
  // Without a face, fixed proportions stand in: 64 pixels give a line height of 80, an ascent of
  // 51.2 and a descent of -12.8.
  font->faceInfo = faces.empty() ? FaceInfo{static_cast<float>(pixelSize), pixelSize * 1.25f, pixelSize * 0.8f,
                                            -pixelSize * 0.2f}
                                 : faces.front()->Measure(static_cast<float>(pixelSize));
  auto atlas = std::make_shared<Texture2D>();
  atlas->name = font->name + " Atlas";
  atlas->width = kAtlasWidth;
  atlas->height = kInitialHeight;
  // Four bytes a texel, zero-filled, so unused space is transparent.
  atlas->pixels.resize(static_cast<std::size_t>(kAtlasWidth) * kInitialHeight * 4);
  font->atlasTexture = atlas;
  font->material = std::make_shared<Material>("TextMeshPro/Distance Field");
  font->material->SetTexture(Material::kMainTexture, atlas);
  // `faces` is moved only here, after its front was measured above.
  font->glyphSource = std::make_shared<FaceAtlas>(std::move(faces), pixelSize);
  return font;
}

// Call it only for a character the font's table lacks, since a second call packs another glyph.
// Failures are remembered in m_missing, so a character that no face draws or that does not fit is
// not tried again.
bool FaceAtlas::AddCharacter(FontAsset& font, char32_t character) {
  if (m_missing.contains(character)) return false;
  std::optional<FontFace::Bitmap> bitmap;
  // A face that has the character but fails to rasterise it hands over to the next one.
  for (FontFace* face : m_faces)
    if (face->HasCharacter(character) && (bitmap = face->Rasterise(character, m_pixelSize))) break;
  GlyphRect rect;
  if (!bitmap || !Place(font, bitmap->width, bitmap->height, rect)) {
    m_missing.insert(character);
    return false;
  }
  Texture2D& atlas = *font.atlasTexture;
  // In an atlas 128 high, a glyph 20 high at y 8 puts its row 0 in atlas row 100 and its row 19 in
  // row 119. The height is read after Place, which may have doubled it.
  for (int row = 0; row < bitmap->height; ++row) {
    // Glyph rectangles count rows from the bottom, the atlas's pixels from the top.
    const int atlasRow = atlas.height - 1 - (rect.y + rect.height - 1 - row);
    for (int column = 0; column < bitmap->width; ++column) {
      std::uint8_t* texel = &atlas.pixels[(static_cast<std::size_t>(atlasRow) * atlas.width + rect.x + column) * 4];
      texel[0] = texel[1] = texel[2] = 255;
      texel[3] = bitmap->coverage[static_cast<std::size_t>(row) * bitmap->width + column];
    }
  }
  Glyph glyph;
  glyph.index = m_nextGlyphIndex++;
  glyph.metrics = bitmap->metrics;
  glyph.glyphRect = rect;
  font.glyphTable.push_back(glyph);
  font.characterTable.push_back({static_cast<std::uint32_t>(character), glyph.index});
  // Comes after both tables have their new entry, so that it reads them complete.
  font.ReadFontAssetDefinition();
  return true;
}

// Fills the open shelf from left to right. A 40 by 50 glyph takes a 56 by 66 cell: its rectangle
// starts 8 in from the cell's corner, and the next cell starts 56 further right.
bool FaceAtlas::Place(FontAsset& font, int width, int height, GlyphRect& rect) {
  const int cellWidth = width + 2 * kMargin, cellHeight = height + 2 * kMargin;
  if (cellWidth > kAtlasWidth) return false;
  if (m_shelfX + cellWidth > kAtlasWidth) {
    m_shelfY += m_shelfHeight;
    m_shelfX = 0;
    m_shelfHeight = 0;
  }
  // A taller glyph may raise the open shelf, as nothing lies above it yet. With the shelf at 66
  // and a cell 70 high, 136 exceeds 128, so the atlas grows to 256. Growth ends at kMaxHeight.
  while (m_shelfY + std::max(m_shelfHeight, cellHeight) > font.atlasTexture->height) {
    if (font.atlasTexture->height * 2 > kMaxHeight) return false;
    Grow(font);
  }
  rect = {m_shelfX + kMargin, m_shelfY + kMargin, width, height};
  m_shelfX += cellWidth;
  m_shelfHeight = std::max(m_shelfHeight, cellHeight);
  return true;
}

void FaceAtlas::Grow(FontAsset& font) {
  Texture2D& atlas = *font.atlasTexture;
  // The old rows become the bottom half, so every glyph rectangle (counted from the bottom) holds.
  std::vector<std::uint8_t> pixels(atlas.pixels.size() * 2);
  // Pixel rows run from the top, so the bottom half is the second half of the buffer.
  std::copy(atlas.pixels.begin(), atlas.pixels.end(), pixels.begin() + static_cast<std::ptrdiff_t>(atlas.pixels.size()));
  atlas.pixels = std::move(pixels);
  atlas.height *= 2;
  // Raised last, when pixels and height agree again.
  font.NotifyTextureRebuilt();
}

}  // namespace harbor::engine
