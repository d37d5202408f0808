/*
 * Turns marked-up text into positioned quads. Tokenize splits the text into characters, sprites
 * and state changes; Layout walks these tokens with a pen and fills TextInfo, and FillMesh copies
 * the resulting quads into a VertexHelper. A dirty flag decides whether a rebuild lays out again
 * or reuses the stored quads, which is what lets callers edit the mesh data in between. Fonts find
 * glyphs through lookup maps into their tables and may add missing ones during layout; an atlas
 * rebuild is announced through one shared event, which marks the enabled texts on that font for a
 * new layout.
 */
#include "engine/rich_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include <utf8.h>

#include "engine/engine.h"
#include "engine/font_library.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "engine/scene_object.h"

namespace harbor::engine {
namespace {

// Decodes the code point at `at` of a text that SetText made valid UTF-8, advancing `at`.
char32_t NextCodePoint(std::string_view text, std::size_t& at) {
  const char* position = text.data() + at;
  // The unchecked decoder tests neither validity nor the end of the text, so `at` must be below
  // the size and at the start of a code point. Tokenize keeps to this by moving only over whole
  // code points or past a '>'.
  const char32_t code = utf8::unchecked::next(position);
  at = static_cast<std::size_t>(position - text.data());
  return code;
}

std::string_view Unquote(std::string_view value) {
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

std::optional<VertexColor> ParseHexColor(std::string_view value) {
  value = Unquote(value);
  if (value.empty() || value.front() != '#' || (value.size() != 7 && value.size() != 9)) return std::nullopt;
  // Alpha starts opaque, so the six-digit form leaves it at 255.
  std::uint8_t bytes[4] = {0, 0, 0, 255};
  // Seven characters give three rounds and nine give four. "#FF8000" yields 255, 128, 0 and the
  // preset alpha 255; the 128 comes from the digits 8 and 0 as 8 * 16 + 0.
  for (std::size_t i = 0; i * 2 + 1 < value.size(); ++i) {
    int byte = 0;
    for (char digit : value.substr(1 + i * 2, 2)) {
      const int nibble = digit >= '0' && digit <= '9'   ? digit - '0'
                         : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                         : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                                                        : -1;
      if (nibble < 0) return std::nullopt;
      byte = byte * 16 + nibble;
    }
    bytes[i] = static_cast<std::uint8_t>(byte);
  }
  return VertexColor{bytes[0], bytes[1], bytes[2], bytes[3]};
}

// One element of the parsed text: a character, a sprite, or a tag that changes the state.
struct Token {
  enum class Kind { Character, Sprite, ColorOn, ColorOff, LinkOn, LinkOff } kind = Kind::Character;
  // Stays 0 for sprites and tags, so Layout's tests for a space or a line break match only real
  // characters.
  char32_t character = 0;
  // Byte offset in the source text, not a count of characters; for a tag, the offset of its '<'.
  int sourceIndex = 0;
  int spriteIndex = -1;
  VertexColor color;
  std::string link;
};

// A recognised tag at `at` (which holds '<'), or none: the '<' is then an ordinary character.
std::optional<Token> ParseTag(std::string_view text, std::size_t at, std::size_t& end, const SpriteAsset* sprites) {
  const std::size_t close = text.find('>', at);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view body = text.substr(at + 1, close - at - 1);
  // Written even if the body turns out not to be a tag, so the caller may use `end` only when a
  // token comes back.
  end = close + 1;
  Token token;
  if (body == "/color") {
    token.kind = Token::Kind::ColorOff;
  } else if (body == "/link") {
    token.kind = Token::Kind::LinkOff;
  } else if (body.starts_with("color=")) {
    const auto color = ParseHexColor(body.substr(6));
    if (!color) return std::nullopt;
    token.kind = Token::Kind::ColorOn;
    token.color = *color;
  } else if (body.starts_with("link=")) {
    token.kind = Token::Kind::LinkOn;
    token.link = std::string(Unquote(body.substr(5)));
  } else if (sprites && (body.starts_with("sprite=") || body.starts_with("sprite name="))) {
    const bool byName = body.starts_with("sprite name=");
    const std::string_view value = Unquote(body.substr(byName ? 12 : 7));
    int index = -1;
    if (byName) {
      index = sprites->FindSpriteIndexByName(std::string(value));
    } else if (!value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      // At most eight digits reach stoi, which keeps the value within int; longer numbers count as
      // no match.
      index = value.size() < 9 ? std::stoi(std::string(value)) : -1;
      // Layout indexes the sprite table with this number without a check of its own, so an index
      // past the table must be turned away here.
      if (index >= static_cast<int>(sprites->spriteCharacterTable.size())) index = -1;
    }
    // An unknown sprite makes the whole tag ordinary text, so it shows as written.
    if (index < 0) return std::nullopt;
    token.kind = Token::Kind::Sprite;
    token.spriteIndex = index;
  } else {
    return std::nullopt;
  }
  return token;
}

std::vector<Token> Tokenize(std::string_view text, const SpriteAsset* sprites) {
  std::vector<Token> tokens;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto sourceIndex = static_cast<int>(at);
    if (text[at] == '<') {
      std::size_t end = at;
      if (auto tag = ParseTag(text, at, end, sprites)) {
        tag->sourceIndex = sourceIndex;
        tokens.push_back(std::move(*tag));
        at = end;
        continue;
      }
    }
    // Also reached for a '<' that opens no known tag: it becomes a plain character and scanning
    // goes on right behind it, so a real tag later in the text is still found.
    Token token;
    token.character = NextCodePoint(text, at);
    token.sourceIndex = sourceIndex;
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// `u` and `v` run from 0 to 1 across the glyph's rectangle. With x 64, width 32 and a texture 256
// wide, u = 1 gives (64 + 32) / 256 = 0.375. Without a texture the divisor is 1, which avoids a
// division by zero.
TexCoord UvOf(const GlyphRect& rect, const Texture2D* texture, float u, float v) {
  const float width = texture && texture->width > 0 ? static_cast<float>(texture->width) : 1.0f;
  const float height = texture && texture->height > 0 ? static_cast<float>(texture->height) : 1.0f;
  return {(static_cast<float>(rect.x) + u * static_cast<float>(rect.width)) / width,
          (static_cast<float>(rect.y) + v * static_cast<float>(rect.height)) / height, 0, 0};
}

void AppendQuad(TextMeshInfo& mesh, CharacterInfo& info, const GlyphRect& rect, const Texture2D* texture) {
  // Taken before the insertion, so it names the first of the four new vertices. Positions,
  // coordinates and colours each grow by four in the same corner order; FillMesh reads them by one
  // common index.
  info.vertexIndex = static_cast<int>(mesh.vertices.size());
  mesh.vertices.insert(mesh.vertices.end(), {info.bottomLeft, info.topLeft, info.topRight, info.bottomRight});
  mesh.uvs0.insert(mesh.uvs0.end(), {UvOf(rect, texture, 0, 0), UvOf(rect, texture, 0, 1), UvOf(rect, texture, 1, 1),
                                     UvOf(rect, texture, 1, 0)});
  mesh.colors32.insert(mesh.colors32.end(), 4, info.color);
}

}  // namespace

void FontAsset::ReadFontAssetDefinition() {
  m_glyphByIndex.clear();
  m_glyphByCharacter.clear();
  // The maps hold positions in glyphTable rather than pointers, so they survive a reallocation
  // when the table grows. Reordering or removing entries makes them stale until this runs again.
  // If an index or character occurs twice, the later entry wins.
  for (std::size_t i = 0; i < glyphTable.size(); ++i) m_glyphByIndex[glyphTable[i].index] = i;
  for (const TextCharacter& character : characterTable) {
    auto glyph = m_glyphByIndex.find(character.glyphIndex);
    // A character whose glyph is missing gets no entry, so FindGlyph returns null for it.
    if (glyph != m_glyphByIndex.end()) m_glyphByCharacter[character.unicode] = glyph->second;
  }
}

const Glyph* FontAsset::FindGlyph(char32_t character) const {
  auto found = m_glyphByCharacter.find(static_cast<std::uint32_t>(character));
  // The pointer leads into glyphTable and is good only until that table changes; adding a glyph
  // may move the storage.
  return found == m_glyphByCharacter.end() ? nullptr : &glyphTable[found->second];
}

const Glyph* FontAsset::GlyphFor(char32_t character) {
  if (const Glyph* glyph = FindGlyph(character)) return glyph;
  if (!glyphSource || !glyphSource->AddCharacter(*this, character)) return nullptr;
  // The second lookup succeeds only if the source has called ReadFontAssetDefinition after
  // extending the tables, because the maps are filled nowhere else.
  return FindGlyph(character);
}

void FontAsset::NotifyTextureRebuilt() const { textureRebuilt().Raise(this); }

Event<const FontAsset*>& FontAsset::textureRebuilt() {
  // One event serves all fonts and is created on first use; listeners compare the raised pointer
  // with their own font.
  static Event<const FontAsset*> event;
  return event;
}

int SpriteAsset::FindSpriteIndexByName(const std::string& spriteName) const {
  for (std::size_t i = 0; i < spriteCharacterTable.size(); ++i)
    if (spriteCharacterTable[i].name == spriteName) return static_cast<int>(i);
  return -1;
}

const Glyph* SpriteAsset::GlyphOf(const SpriteCharacter& character) const {
  for (const Glyph& glyph : spriteGlyphTable)
    if (glyph.index == character.glyphIndex) return &glyph;
  // Layout still records a character for a sprite without a glyph, but gives it no quad and leaves
  // the pen where it was.
  return nullptr;
}

void RichText::SetText(std::string text) {
  // Malformed UTF-8 is replaced once here, so layout and source indexes work on one valid text.
  if (!utf8::is_valid(text)) text = utf8::replace_invalid(text);
  // Compared after the repair, so setting the same malformed text again also changes nothing. An
  // unchanged text keeps its layout and any edits made to the mesh data.
  if (text == m_text) return;
  m_text = std::move(text);
  SetLayoutDirty();
}

std::shared_ptr<Material> RichText::materialForRendering() const {
  if (material) return material;
  return font ? font->material : nullptr;
}

void RichText::SetLayoutDirty() {
  m_layoutDirty = true;
  SetVerticesDirty();
}

void RichText::ForceMeshUpdate() {
  // The flag makes OnPopulateMesh run Layout even if nothing was marked as changed, which replaces
  // any edits to the mesh data.
  m_layoutDirty = true;
  Rebuild();
}

void RichText::UpdateVertexData() {
  VertexHelper vh;
  // Goes straight to FillMesh, since OnPopulateMesh could run a pending layout and overwrite the
  // edits. A set dirty flag stays set, so a later rebuild still lays out again.
  FillMesh(vh);
  ApplyModifiersAndKeep(vh);
}

void RichText::OnEnable() {
  MeshGraphic::OnEnable();
  // A grown atlas moves every glyph's texture coordinates, so texts on that font lay out again.
  m_atlasToken = FontAsset::textureRebuilt().Add([this](const FontAsset* rebuilt) {
    // Only marks the text, because the event can be raised while this same text is inside Layout,
    // asking the font for glyphs.
    if (font && font.get() == rebuilt) SetLayoutDirty();
  });
}

void RichText::OnDisable() { FontAsset::textureRebuilt().Remove(m_atlasToken); }

void RichText::OnPopulateMesh(VertexHelper& vh) {
  if (m_layoutDirty) Layout();
  FillMesh(vh);
}

void RichText::FillMesh(VertexHelper& vh) const {
  vh.Clear();
  const TextMeshInfo& mesh = m_textInfo.meshInfo;
  // Adding 3 on the left avoids the unsigned underflow that "size - 3" would have on an empty
  // mesh, and leaves out an incomplete last group. Whoever edits the mesh data must keep the three
  // arrays equally long.
  for (std::size_t first = 0; first + 3 < mesh.vertices.size(); first += 4) {
    UIVertex quad[4];
    for (std::size_t corner = 0; corner < 4; ++corner) {
      quad[corner].position = mesh.vertices[first + corner];
      quad[corner].uv0 = mesh.uvs0[first + corner];
      quad[corner].color = mesh.colors32[first + corner];
    }
    vh.AddUIVertexQuad(quad);
  }
}

void RichText::Layout() {
  const std::vector<Token> tokens = font ? Tokenize(m_text, spriteAsset.get()) : std::vector<Token>{};
  // Glyphs first: adding one may grow the atlas, which changes the coordinates of all of them.
  for (const Token& token : tokens)
    if (token.kind == Token::Kind::Character && token.character != U'\n') font->GlyphFor(token.character);
  // Cleared after the glyph pass, because a rebuilt atlas may have set the flag again through this
  // text's own listener. The layout below reads the grown atlas anyway, so a second one is not
  // needed.
  m_layoutDirty = false;
  m_textInfo = TextInfo{};
  if (!font) {
    if (!m_text.empty() && !m_missingFontLogged) {
      m_missingFontLogged = true;
      Log::Error("[RichText] '" + sceneObject().name() + "' has no font, so its text is not drawn: " + m_text);
    }
    return;
  }
  m_missingFontLogged = false;
  // Converts the font's design pixels to the wanted size. Size 36 on a point size of 32 gives
  // 1.125, so an ascent of 30 becomes 33.75, a descent of -8 becomes -9 and a line height of 40
  // becomes 45.
  const float scale = fontSize / font->faceInfo.pointSize;
  const float ascender = font->faceInfo.ascentLine * scale;
  const float descender = font->faceInfo.descentLine * scale;
  const float lineAdvance = font->faceInfo.lineHeight * scale;
  // A characterSpacing of 5 at size 36 adds 1.8 after each glyph.
  const float spacing = characterSpacing * fontSize / 100.0f;
  const RectTransform* box = sceneObject().GetComponent<RectTransform>();
  const Rect area = box ? box->rect() : Rect{};
  const Texture2D* atlas = font->atlasTexture.get();
  const Texture2D* sheet = spriteAsset ? spriteAsset->spriteSheet.get() : nullptr;

  // The text's own colour sits at the bottom of the stack and is never popped, so surplus closing
  // tags do nothing and back() has an element to return.
  std::vector<VertexColor> colors{VertexColor::From(color)};
  std::optional<LinkInfo> openLink;
  float penX = area.x;
  float baseline = area.y + area.height - ascender;
  int line = 0;
  // Inverted extremes let the first visible glyph set both corners; they are replaced at the end
  // if no quad was made.
  m_textInfo.boundsMin = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  m_textInfo.boundsMax = {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};

  for (const Token& token : tokens) {
    switch (token.kind) {
      case Token::Kind::ColorOn: colors.push_back(token.color); continue;
      case Token::Kind::ColorOff: if (colors.size() > 1) colors.pop_back(); continue;
      case Token::Kind::LinkOn:
        // Links do not nest: a new opening tag ends the one before it.
        if (openLink) m_textInfo.linkInfo.push_back(std::move(*openLink));
        openLink = LinkInfo{token.link, {}, m_textInfo.characterCount, 0};
        continue;
      case Token::Kind::LinkOff:
        if (openLink) m_textInfo.linkInfo.push_back(std::move(*openLink));
        openLink.reset();
        continue;
      case Token::Kind::Character:
      case Token::Kind::Sprite: break;
    }
    CharacterInfo info;
    info.index = token.sourceIndex;
    info.lineNumber = line;
    info.origin = penX;
    info.baseLine = baseline;
    info.ascender = baseline + ascender;
    info.descender = baseline + descender;
    info.color = colors.back();
    const Glyph* glyph = nullptr;
    const Texture2D* texture = atlas;
    float glyphScale = scale;
    if (token.kind == Token::Kind::Sprite) {
      const SpriteCharacter& sprite = spriteAsset->spriteCharacterTable[static_cast<std::size_t>(token.spriteIndex)];
      info.elementType = TextElementType::Sprite;
      info.character = sprite.unicode;
      glyph = spriteAsset->GlyphOf(sprite);
      texture = sheet;
      glyphScale = scale * sprite.scale;
      info.color = {255, 255, 255, info.color.a};  // sprites keep their own colours
    } else {
      info.character = token.character;
      glyph = token.character == U'\n' ? nullptr : font->GlyphFor(token.character);
    }
    if (glyph) {
      const GlyphMetrics& m = glyph->metrics;
      const float left = penX + m.horizontalBearingX * glyphScale;
      // Y points up: with scale 1.125, a vertical bearing of 20 and a height of 24, the top lies
      // 22.5 above the baseline and the bottom 4.5 below it.
      const float top = baseline + m.horizontalBearingY * glyphScale;
      const float right = left + m.width * glyphScale;
      const float bottom = top - m.height * glyphScale;
      info.bottomLeft = {left, bottom, 0};
      info.topLeft = {left, top, 0};
      info.topRight = {right, top, 0};
      info.bottomRight = {right, bottom, 0};
      // A space moves the pen but gets no quad, so the vertex count follows the visible characters
      // and not characterCount.
      info.isVisible = m.width > 0 && m.height > 0 && token.character != U' ';
      info.xAdvance = penX + m.horizontalAdvance * glyphScale;
      // The spacing is added to the pen only, so xAdvance ends at the glyph's own advance and the
      // gap behind it belongs to no character.
      penX = info.xAdvance + spacing;
      if (info.isVisible) {
        // Has to come before `info` is copied into characterInfo, since it stores the vertex index
        // in it.
        AppendQuad(m_textInfo.meshInfo, info, glyph->glyphRect, texture);
        m_textInfo.boundsMin = {std::min(m_textInfo.boundsMin.x, left), std::min(m_textInfo.boundsMin.y, bottom)};
        m_textInfo.boundsMax = {std::max(m_textInfo.boundsMax.x, right), std::max(m_textInfo.boundsMax.y, top)};
      }
    }
    // Tests the token and not `info`, so a sprite's own code point cannot break the line. The
    // break itself is recorded as a character of the line it ends.
    if (token.character == U'\n') {
      ++line;
      penX = area.x;
      baseline -= lineAdvance;
    }
    if (openLink) {
      // Grows in step with characterInfo, which keeps FindIntersectingLink's indexes in range. An
      // inline sprite counts here but adds nothing to linkText, so the two lengths can differ.
      ++openLink->linkTextLength;
      if (token.kind == Token::Kind::Character) {
        std::size_t at = static_cast<std::size_t>(token.sourceIndex);
        const std::size_t start = at;
        // Decoded again only to find where the character ends: a two-byte character moves `at` by
        // 2, and exactly those bytes are copied.
        NextCodePoint(m_text, at);
        openLink->linkText.append(m_text, start, at - start);
      }
    }
    m_textInfo.characterInfo.push_back(info);
    ++m_textInfo.characterCount;
  }
  // A link that was never closed reaches to the end of the text.
  if (openLink) m_textInfo.linkInfo.push_back(std::move(*openLink));
  // A trailing line break opens a line that counts: "a\n" has two lines.
  m_textInfo.lineCount = m_textInfo.characterCount > 0 ? line + 1 : 0;
  if (m_textInfo.meshInfo.vertices.empty()) m_textInfo.boundsMin = m_textInfo.boundsMax = {area.x, area.y + area.height};
}

float RichText::preferredWidth() {
  // May lay out ahead of the next rebuild; the result is kept and the flag cleared, so that
  // rebuild reuses it.
  if (m_layoutDirty) Layout();
  if (!font) return 0;
  const RectTransform* box = sceneObject().GetComponent<RectTransform>();
  const float left = box ? box->rect().x : 0;
  float widest = 0;
  for (const CharacterInfo& info : m_textInfo.characterInfo) widest = std::max(widest, info.xAdvance - left);
  return widest;
}

float RichText::preferredHeight() {
  if (!font) {
    const RectTransform* box = sceneObject().GetComponent<RectTransform>();
    Engine* engine = Engine::Current();
    if (!box || !engine) return 0;
    // The text is handed over with its tags still in it, and the size loses its fraction: 36.7 is
    // measured as 36.
    return TextPreferredHeight(*engine->fonts().Font(FontLibrary::kBuiltinFont), m_text, static_cast<int>(fontSize),
                               box->rect().width);
  }
  if (m_layoutDirty) Layout();
  if (m_textInfo.lineCount == 0) return 0;
  const float scale = fontSize / font->faceInfo.pointSize;
  const FaceInfo& face = font->faceInfo;
  // The first line counts from ascent to descent and each further one adds a line height. At size
  // 36 with the default face, three lines need 38 * 1.125 + 2 * 45 = 132.75.
  return (face.ascentLine - face.descentLine) * scale + face.lineHeight * scale * static_cast<float>(m_textInfo.lineCount - 1);
}

int RichText::FindIntersectingLink(Vec2 screenPoint, const Camera* camera) {
  const RectTransform* box = sceneObject().GetComponent<RectTransform>();
  if (!box) return -1;
  Vec3 world;
  if (!box->ScreenPointToWorldPointInRectangle(screenPoint, camera, world)) return -1;
  // Character positions are stored in the object's local space, so the hit point has to be brought
  // there before comparing.
  const Vec3 local = transform().InverseTransformPoint(world);
  if (m_layoutDirty) Layout();
  for (std::size_t link = 0; link < m_textInfo.linkInfo.size(); ++link) {
    const LinkInfo& info = m_textInfo.linkInfo[link];
    for (int i = 0; i < info.linkTextLength; ++i) {
      const CharacterInfo& c = m_textInfo.characterInfo[static_cast<std::size_t>(info.linkTextfirstCharacterIndex + i)];
      // The whole line height of the character counts, so that small glyphs are easy to hit.
      if (local.x >= c.origin && local.x <= c.xAdvance && local.y >= c.descender && local.y <= c.ascender)
        return static_cast<int>(link);
    }
  }
  return -1;
}

void RegisterRichTextComponent(ComponentRegistry& registry) {
  registry.Register<RichText>()
      .FieldWith("text",
                 [](RichText& text, const rapidjson::Value& v, TemplateContext&) {
                   if (!v.IsString()) return false;
                   text.SetText(v.GetString());
                   return true;
                 })
      .FieldWith("font",
                 [](RichText& text, const rapidjson::Value& v, TemplateContext& ctx) {
                   if (!v.IsString()) return false;
                   Engine* engine = Engine::Current();
                   if (!engine) {
                     ctx.errors().push_back(std::string("Failed to set font '") + v.GetString() + "': no engine runs.");
                     return true;
                   }
                   text.font = engine->fonts().Font(v.GetString());
                   // `font` is a plain field, so assigning it marks nothing; without this call the
                   // old layout would stay.
                   text.SetLayoutDirty();
                   return true;
                 })
      .Field("fontSize", &RichText::fontSize)
      .Field("fontStyle", &RichText::fontStyle)
      .Field("characterSpacing", &RichText::characterSpacing)
      .Field("color", &RichText::color)
      .Field("raycastTarget", &RichText::raycastTarget);
}

}  // namespace harbor::engine
