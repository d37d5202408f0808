/*
 * Checks glyph measuring, atlas growth and font loading by laying out real texts and looking at
 * the pixels they would sample. The fixture puts each text on an object in a scene of its own, and
 * a frame step or a forced mesh update then builds its mesh. The atlas test reads the alpha under
 * each quad through the mesh's UVs, so a mesh left over from a smaller atlas shows up as wrong
 * pixels. The remaining tests cover a font file that cannot be opened and the characters the
 * default faces must supply.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/font_face.h"
#include "engine/font_library.h"
#include "engine/rich_text.h"
#include "engine/scene_object.h"
#include "engine/ui.h"
#include "support/engine_fixture.h"

namespace harbor::engine {
namespace {

class FontTest : public testing::EngineFixture {
 protected:
  // Gives the text a scene named after the counter, so several texts can live in one test. The
  // rectangle is far wider than the longest text here: 256 boxes of 40 units take 10240 of the
  // 100000.
  RichText& AddText(std::shared_ptr<FontAsset> font, const std::string& text) {
    SceneObject& object = eng().CreateScene("Texts" + std::to_string(m_count++)).CreateObject("Text");
    object.AddComponent<RectTransform>()->sizeDelta = {100000, 100};
    auto* rich = object.AddComponent<RichText>();
    rich->font = std::move(font);
    rich->fontSize = 40;
    rich->SetText(text);
    return *rich;
  }

  // The atlas alpha under the middle of each visible character's quad, as its UVs say.
  static std::vector<int> AlphaUnderQuads(const RichText& text) {
    // Fetched on every call, so after a growth the UVs are checked against the present texture and
    // its present height.
    const Texture2D& atlas = *text.font->atlasTexture;
    const TextMeshInfo& mesh = text.textInfo().meshInfo;
    std::vector<int> alphas;
    // Each character has four UVs in a row; the first and third are opposite corners, so their
    // mean is the middle of the quad.
    for (std::size_t first = 0; first + 3 < mesh.uvs0.size(); first += 4) {
      const float u = (mesh.uvs0[first].x + mesh.uvs0[first + 2].x) / 2;
      const float v = (mesh.uvs0[first].y + mesh.uvs0[first + 2].y) / 2;
      const int x = static_cast<int>(u * static_cast<float>(atlas.width));
      // V counts up from the bottom while pixel rows are stored from the top, hence the flip. With
      // a height of 512 and v = 0.25 the row is 512 - 1 - 128 = 383.
      const int row = atlas.height - 1 - static_cast<int>(v * static_cast<float>(atlas.height));
      // Pixels take four bytes each, and the alpha is the last of them.
      alphas.push_back(atlas.pixels[(static_cast<std::size_t>(row) * atlas.width + x) * 4 + 3]);
    }
    return alphas;
  }

  int m_count = 0;
};

TEST_F(FontTest, BoxFace_GlyphsMeasureAsTheirDesignUnitsSay) {
  std::string error;
  auto face = FontFace::Open(testing::BoxFontFile(), &error);
  ASSERT_TRUE(face) << error;
  // At size 40 the ascent is 0.8 em (32) and the descent 0.2 em (-8); the line height of 1.25 em
  // (50) leaves a gap of 10 between lines.
  const FaceInfo info = face->Measure(40);
  EXPECT_FLOAT_EQ(info.ascentLine, 32);
  EXPECT_FLOAT_EQ(info.descentLine, -8);
  EXPECT_FLOAT_EQ(info.lineHeight, 50);
  struct Case {
    char32_t character;
    float width, height, advance;
  };
  for (const Case& c : {Case{U'A', 20, 40, 20}, Case{U' ', 0, 0, 20}, Case{U'\u3042', 40, 40, 40}}) {
    const auto glyph = face->Rasterise(c.character, 40);
    ASSERT_TRUE(glyph) << static_cast<unsigned>(c.character);
    EXPECT_FLOAT_EQ(glyph->metrics.width, c.width) << static_cast<unsigned>(c.character);
    EXPECT_FLOAT_EQ(glyph->metrics.height, c.height) << static_cast<unsigned>(c.character);
    EXPECT_FLOAT_EQ(glyph->metrics.horizontalAdvance, c.advance) << static_cast<unsigned>(c.character);
    // The space has an advance but no box, so it has no top edge to check.
    if (c.width > 0) {
      EXPECT_FLOAT_EQ(glyph->metrics.horizontalBearingY, 32);
    }
  }
  EXPECT_FALSE(face->Rasterise(U'\u4e2d', 40)) << "the box face has no Han characters";
}

TEST_F(FontTest, AtlasGrowingDuringLayout_EveryTextStillSamplesItsOwnGlyphs) {
  std::string error;
  auto face = FontFace::Open(testing::BoxFontFile(), &error);
  ASSERT_TRUE(face) << error;
  auto font = FaceAtlas::CreateFont("Boxes", {face.get()}, 40);
  RichText& early = AddText(font, "AB");
  Step();
  ASSERT_EQ(AlphaUnderQuads(early), (std::vector<int>{255, 255}));
  const int heightBefore = font->atlasTexture->height;

  // 256 whole-em boxes with their margins do not fit the first atlas.
  std::string utf8;
  // For U+3042 the three steps give the bytes E3, 81 and 82.
  for (char32_t c = 0x3000; c < 0x3100; ++c) {  // three bytes each in UTF-8
    utf8 += static_cast<char>(0xE0 | (c >> 12));
    utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  }
  RichText& late = AddText(font, utf8);
  Step();
  // Stops here if the atlas did not grow, since the two checks below would then prove nothing
  // about growth.
  ASSERT_GT(font->atlasTexture->height, heightBefore) << "the atlas grew";
  EXPECT_EQ(AlphaUnderQuads(late), std::vector<int>(256, 255)) << "laid out against the grown atlas";
  // UVs are fractions of the atlas size, so the ones computed before the growth would now point at
  // other rows. The early text was not touched by the test, yet its mesh has to be rebuilt.
  EXPECT_EQ(AlphaUnderQuads(early), (std::vector<int>{255, 255})) << "the earlier text was laid out again";
}

TEST_F(FontTest, MissingFaceFile_IsAnErrorNamingTheFileAndTextsShowNothing) {
  FontLibrary fonts({"/nonexistent/harbor/Missing.ttf"});
  EXPECT_EQ(fonts.OpenFaces(), "Failed to open font face '/nonexistent/harbor/Missing.ttf': no such file.");
  auto font = fonts.Font("Body");
  // A font is still handed out after the failed open, so texts can be set up and laid out without
  // a face.
  ASSERT_TRUE(font);
  RichText& text = AddText(font, "Hello");
  // Builds the mesh at once, without a frame step.
  text.ForceMeshUpdate();
  // The characters are counted even though none of them produces a quad.
  EXPECT_EQ(text.textInfo().characterCount, 5);
  EXPECT_TRUE(text.textInfo().meshInfo.vertices.empty());
}

TEST_F(FontTest, DefaultFaces_HaveAGlyphForTheTextsOfEveryLanguage) {
  FontLibrary fonts;
  ASSERT_EQ(fonts.OpenFaces(), "") << "the fonts of scripts/setup.sh";
  auto font = fonts.Font("Body");
  // UTF-32 strings make each element one whole character, so the loop needs no decoding.
  const std::pair<const char*, std::u32string> languages[] = {
      {"ZH_CN", U"港口开放"},   {"ZH_TW", U"港灣開放"},     {"EN_US", U"Harbor"}, {"ES", U"Puerto añejo"},
      {"FR", U"Port été"},      {"DE", U"Hafen größer"}, {"RU", U"Гавань"},    {"KO", U"항구 열림"},
      {"JA", U"みなとカタカナ"}, {"PT", U"Porto ação"},    {"IT", U"Porto città"}};
  for (const auto& [language, text] : languages)
    for (char32_t c : text)
      if (c != U' ') {
        EXPECT_TRUE(font->GlyphFor(c)) << language << " U+" << std::hex << static_cast<unsigned>(c);
      }
}

}  // namespace
}  // namespace harbor::engine
