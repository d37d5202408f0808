// The rich-text UI element: a text laid out from a font asset's glyph and character tables, with
// inline sprites from a sprite asset, colour and link tags, and per-character quads for mesh edits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/camera.h"
#include "engine/event.h"
#include "engine/material.h"
#include "engine/math.h"
#include "engine/texture.h"
#include "engine/ui_mesh.h"

namespace harbor::engine {

// Glyph measures in the font's design pixels at its point size.
struct GlyphMetrics {
  float width = 0;
  float height = 0;
  float horizontalBearingX = 0;  // pen position to the glyph's left edge
  float horizontalBearingY = 0;  // baseline to the glyph's top edge
  float horizontalAdvance = 0;
};

// Where the glyph lies in the atlas texture, in pixels from the bottom left.
struct GlyphRect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct Glyph {
  std::uint32_t index = 0;
  GlyphMetrics metrics;
  GlyphRect glyphRect;
  float scale = 1;
};

struct TextCharacter {
  std::uint32_t unicode = 0;
  std::uint32_t glyphIndex = 0;
};

struct FaceInfo {
  float pointSize = 32;
  float lineHeight = 40;
  float ascentLine = 30;
  float descentLine = -8;
};

class FontAsset {
 public:
  // Adds characters to the tables (and their glyphs to the atlas) when they are first asked for.
  struct GlyphSource {
    virtual ~GlyphSource() = default;
    // False when no glyph can be made for the character.
    virtual bool AddCharacter(FontAsset& font, char32_t character) = 0;
  };

  std::string name;
  FaceInfo faceInfo;
  std::shared_ptr<Texture2D> atlasTexture;
  std::shared_ptr<Material> material;
  std::vector<Glyph> glyphTable;
  std::vector<TextCharacter> characterTable;
  // Null for a font whose tables are fixed.
  std::shared_ptr<GlyphSource> glyphSource;

  // Refreshes the lookups after the tables changed.
  void ReadFontAssetDefinition();
  // Null when the font has no glyph for the character.
  const Glyph* FindGlyph(char32_t character) const;
  // FindGlyph, asking the glyph source for a character the tables lack.
  const Glyph* GlyphFor(char32_t character);
  // Call after the atlas was rebuilt (glyphs added or moved): raises textureRebuilt.
  void NotifyTextureRebuilt() const;
  // Raised with the font whenever any font's atlas texture is rebuilt.
  static Event<const FontAsset*>& textureRebuilt();

 private:
  std::unordered_map<std::uint32_t, std::size_t> m_glyphByIndex;
  std::unordered_map<std::uint32_t, std::size_t> m_glyphByCharacter;
};

struct SpriteCharacter {
  std::uint32_t unicode = 0;
  std::string name;
  std::uint32_t glyphIndex = 0;
  float scale = 1;
};

class SpriteAsset {
 public:
  std::string name;
  std::shared_ptr<Texture2D> spriteSheet;
  std::shared_ptr<Material> material;
  std::vector<Glyph> spriteGlyphTable;
  std::vector<SpriteCharacter> spriteCharacterTable;

  // -1 when there is none.
  int FindSpriteIndexByName(const std::string& spriteName) const;
  const Glyph* GlyphOf(const SpriteCharacter& character) const;
};

enum class TextElementType { Character, Sprite };

// One laid-out character: its quad (local space of the text object) and where its four vertices
// are in the text's mesh data.
struct CharacterInfo {
  char32_t character = 0;
  TextElementType elementType = TextElementType::Character;
  int index = 0;  // position in the source text
  bool isVisible = false;
  float origin = 0;
  float xAdvance = 0;
  float baseLine = 0;
  float ascender = 0;
  float descender = 0;
  int lineNumber = 0;
  Vec3 bottomLeft, topLeft, topRight, bottomRight;
  int vertexIndex = 0;  // first of four in TextMeshInfo
  VertexColor color;
};

struct LinkInfo {
  std::string linkId;
  std::string linkText;
  int linkTextfirstCharacterIndex = 0;
  int linkTextLength = 0;
};

// The text's vertex data, four vertices per visible character (bottom left, top left, top right,
// bottom right). Edit it, then call RichText::UpdateVertexData to show the edits.
struct TextMeshInfo {
  std::vector<Vec3> vertices;
  std::vector<TexCoord> uvs0;
  std::vector<VertexColor> colors32;
};

struct TextInfo {
  int characterCount = 0;
  int lineCount = 0;
  std::vector<CharacterInfo> characterInfo;
  std::vector<LinkInfo> linkInfo;
  TextMeshInfo meshInfo;
  // The visible characters' extent, in local space.
  Vec2 boundsMin;
  Vec2 boundsMax;
};

// Markup: <color=#RRGGBB> or <color=#RRGGBBAA> ... </color>, <link="id"> ... </link>,
// <sprite name="x"> or <sprite=N>, "\n" for a line break. Anything else shows as written. Lines
// start at the left of the object's rectangle, the first baseline one ascent below its top.
class RichText : public MeshGraphic {
  HARBOR_COMPONENT(RichText)
 public:
  std::shared_ptr<FontAsset> font;
  std::shared_ptr<SpriteAsset> spriteAsset;
  float fontSize = 36;
  FontStyle fontStyle = FontStyle::Normal;
  // Extra advance after each character, in hundredths of the font size.
  float characterSpacing = 0;

  const std::string& text() const { return m_text; }
  void SetText(std::string text);
  // The font's material when none was given.
  std::shared_ptr<Material> materialForRendering() const;

  // Lays the text out again at the next rebuild; call after changing the font, size, style,
  // spacing or sprite asset.
  void SetLayoutDirty();
  // Lays the text out again and rebuilds the mesh now.
  void ForceMeshUpdate();
  // Rebuilds the mesh from textInfo().meshInfo as edited, without a new layout.
  void UpdateVertexData();
  const TextInfo& textInfo() const { return m_textInfo; }
  TextInfo& textInfo() { return m_textInfo; }

  // The size the laid-out text needs (0 wide without a font asset).
  float preferredWidth();
  // Without a font asset, the plain-text metric (TextPreferredHeight) in the engine's built-in font
  // and the rectangle's width.
  float preferredHeight();

  // The index in textInfo().linkInfo of the link whose characters the screen point hits through
  // `camera` (null: screen-space overlay), or -1.
  int FindIntersectingLink(Vec2 screenPoint, const Camera* camera);

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  void Layout();
  void FillMesh(VertexHelper& vh) const;

  std::string m_text;
  TextInfo m_textInfo;
  bool m_layoutDirty = true;
  bool m_missingFontLogged = false;  // once per text until it gets a font
  Event<const FontAsset*>::Token m_atlasToken = 0;
};

class ComponentRegistry;

// Registers RichText: "text", "font" (a name of the engine's font library), "fontSize",
// "fontStyle", "characterSpacing", "color", "raycastTarget".
void RegisterRichTextComponent(ComponentRegistry& registry);

}  // namespace harbor::engine
