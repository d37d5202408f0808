// The text effects on a real rich text laid out from the box font: the outline's enlarged
// quads and their texture rectangles, the warp's curve and letter-by-letter fade, the best fit,
// links, and the rich text's own markup.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/font_library.h"
#include "engine/material.h"
#include "engine/software_renderer.h"
#include "engine/template.h"
#include "support/texture_pixels.h"
#include "ui/hyper_link_text.h"
#include "ui/text_best_fitter.h"
#include "ui/ui_outline.h"
#include "ui/warp_text.h"
#include "ui_views_fixture.h"

namespace harbor::ui {
namespace {

using engine::Vec3;

// The quad of character `i` in a mesh of two triangles per character, as (left, bottom, right, top).
struct Box {
  // Measured in the mesh's own units with y growing upwards, so top is the larger value.
  float left, bottom, right, top;
};
// Takes the extremes of the character's six indices, so the corners may come in any order and a
// tilted quad gives its enclosing box. Character 1, for example, reads indices 6 to 11.
Box QuadBox(const engine::VertexHelper& mesh, int i) {
  // The box starts inside out. If the mesh has no indices for the character, it comes back that
  // way and cannot pass for a real quad.
  Box box{1e9f, 1e9f, -1e9f, -1e9f};
  for (int index = i * 6; index < i * 6 + 6 && index < mesh.currentIndexCount(); ++index) {
    const Vec3& p = mesh.vertices()[static_cast<std::size_t>(mesh.indices()[static_cast<std::size_t>(index)])].position;
    box = {std::min(box.left, p.x), std::min(box.bottom, p.y), std::max(box.right, p.x), std::max(box.top, p.y)};
  }
  return box;
}

class TextEffectsTest : public testing::UiViewsFixture {
 protected:
  // Builds a template under the canvas, as content places it.
  engine::SceneObject* Instantiate(const std::string& json) {
    std::string error;
    auto source = engine::Template::Parse(json, "Test", &error);
    // A fatal assertion needs a function returning void, so a parse error is reported here and
    // null returned. Callers must check the result before using it.
    EXPECT_NE(source, nullptr) << error;
    return source ? eng().Instantiate(*source, &canvas().sceneObject().transform()) : nullptr;
  }
};

TEST_F(TextEffectsTest, Outline_EnlargesEachGlyphQuadAndKeepsItsTextureRectangle) {
  engine::RichText& text = AddText("AB");
  // The text gets an ordinary shader before the outline is added, so that there is something for
  // the outline to replace.
  text.material = std::make_shared<engine::Material>("UI/Default");
  auto* outline = text.sceneObject().AddComponent<UIOutline>();
  Step();
  ASSERT_EQ(text.material->shader, "UI/Outline") << "another shader is replaced at set-up";
  // Masking with the two flags checks that both are set and ignores whatever other channels are
  // on. These channels carry uv1 and uv2, where the glyph's rectangle is stored.
  EXPECT_EQ(canvas().additionalShaderChannels & (engine::kShaderChannelTexCoord1 | engine::kShaderChannelTexCoord2),
            engine::kShaderChannelTexCoord1 | engine::kShaderChannelTexCoord2);
  // The rectangle is 400 x 100 around its centre, so text starts at x -200 and y 50. The first
  // glyph covers -200 to -180 and 10 to 50.
  const Box plain = QuadBox(text.mesh(), 0);
  EXPECT_FLOAT_EQ(plain.left, -200);
  EXPECT_FLOAT_EQ(plain.top, 50);

  // Widths outside the accepted range are dropped, not clamped: 9 does not become the largest
  // width but leaves 0 in place.
  for (int ignored : {9, -1}) {
    outline->SetWidth(ignored);
    EXPECT_EQ(outline->OutlineWidth, 0) << ignored;
  }
  outline->SetWidth(2);
  outline->SetColor({1, 0, 0, 1});
  Step();
  EXPECT_FLOAT_EQ(text.material->GetFloat("_OutlineWidth"), 2);
  EXPECT_EQ(text.material->GetColor("_OutlineColor"), (engine::Color{1, 0, 0, 1}));
  for (int i = 0; i < 2; ++i) {
    const Box grown = QuadBox(text.mesh(), i);
    // The second glyph starts at -180, so its quad spans -182 to -158. It overlaps the first,
    // which now ends at -178, because each quad grows on its own.
    const float left = -200.0f + 20.0f * static_cast<float>(i);
    EXPECT_FLOAT_EQ(grown.left, left - 2);
    EXPECT_FLOAT_EQ(grown.right, left + 22);
    EXPECT_FLOAT_EQ(grown.bottom, 8);
    EXPECT_FLOAT_EQ(grown.top, 52);
  }
  // 'A' keeps its texture rectangle in the atlas: it grows by two atlas pixels a side (one glyph
  // pixel is one atlas pixel at this size), and every vertex carries the unenlarged rectangle in
  // its second and third channels.
  const engine::GlyphRect a = font()->FindGlyph(U'A')->glyphRect;
  const float width = static_cast<float>(font()->atlasTexture->width);
  const float height = static_cast<float>(font()->atlasTexture->height);
  for (int index = 0; index < 6; ++index) {
    const engine::UIVertex& v = text.mesh().vertices()[static_cast<std::size_t>(text.mesh().indices()[static_cast<std::size_t>(index)])];
    // The thresholds are the middle of the plain glyph, -190 between -200 and -180 and 30 between
    // 10 and 50. They tell which corner a vertex is without relying on the order of the indices.
    const bool right = v.position.x > -190;
    const bool top = v.position.y > 30;
    // The atlas coordinates must grow by the same two pixels as the quad. Otherwise the glyph
    // would be stretched over the larger area instead of gaining a margin.
    EXPECT_NEAR(v.uv0.x, (right ? a.x + a.width + 2.0f : a.x - 2.0f) / width, 1e-6);
    EXPECT_NEAR(v.uv0.y, (top ? a.y + a.height + 2.0f : a.y - 2.0f) / height, 1e-6);
    EXPECT_NEAR(v.uv1.x, a.x / width, 1e-6);
    EXPECT_NEAR(v.uv1.y, a.y / height, 1e-6);
    EXPECT_NEAR(v.uv2.x, (a.x + a.width) / width, 1e-6);
    EXPECT_NEAR(v.uv2.y, (a.y + a.height) / height, 1e-6);
  }

  outline->SetEnabled(false);  // switched off, the quads are the glyphs' own again
  Step();
  EXPECT_FLOAT_EQ(QuadBox(text.mesh(), 0).left, -200);
}

TEST_F(TextEffectsTest, Outline_IsDrawnInTheMarginAroundEachGlyph) {
  engine::RichText& text = AddText("A");
  // The rectangle's top is at 150, so the box spans columns 100..119 and rows 110..149 from the bottom.
  text.transform().SetPosition({300, 100, 0});
  text.color = {1, 1, 1, 1};
  text.SetLayoutDirty();
  auto* outline = text.sceneObject().AddComponent<UIOutline>();
  Step();
  outline->SetWidth(2);
  outline->SetColor({1, 0, 0, 1});
  Step();
  engine::Texture2D frame;
  engine::SoftwareRenderer::RenderFrame(eng(), frame);
  // The frame is captured by reference, so the same lambda reads the new picture after the second
  // render below.
  const auto at = [&frame](int x, int y) { return harbor::testing::PixelAt(frame, x, y); };
  using Rgba = harbor::testing::Rgba;
  EXPECT_EQ(at(110, 130), (Rgba{255, 255, 255, 255})) << "the glyph";
  // The glyph fills columns 100 to 119, so a width of 2 colours 98, 99, 120 and 121, while 97 and
  // 122 stay background. Row 130 and column 110 run through the middle of the glyph, away from the
  // corners.
  for (int x : {98, 99, 120, 121}) EXPECT_EQ(at(x, 130), (Rgba{255, 0, 0, 255})) << "the outline at column " << x;
  for (int y : {108, 109, 150, 151}) EXPECT_EQ(at(110, y), (Rgba{255, 0, 0, 255})) << "the outline at row " << y;
  for (int x : {97, 122}) EXPECT_EQ(at(x, 130), (Rgba{0, 0, 0, 255})) << "beyond the outline at column " << x;

  outline->SetEnabled(false);
  Step();
  engine::SoftwareRenderer::RenderFrame(eng(), frame);
  EXPECT_EQ(at(99, 130), (Rgba{0, 0, 0, 255})) << "no outline once it is off";
  EXPECT_EQ(at(110, 130), (Rgba{255, 255, 255, 255})) << "the glyph still";
}

TEST_F(TextEffectsTest, Outline_AFontRebuildRebuildsTheTextBeforeTheNextRender) {
  engine::RichText& text = AddText("A");
  auto* outline = text.sceneObject().AddComponent<UIOutline>();
  outline->SetWidth(1);
  // The mesh settles first, so that the count taken next is a stable base.
  Step(2);
  const int rebuilds = text.rebuildCount();
  // An idle step must leave the count alone. Without this check, the single extra rebuild expected
  // below would prove nothing about the font.
  Step();
  EXPECT_EQ(text.rebuildCount(), rebuilds) << "nothing changed";

  // The notification only raises a flag. The following step does the rebuild and clears the flag,
  // and it must do so exactly once.
  font()->NotifyTextureRebuilt();
  EXPECT_TRUE(outline->m_bTextureChanged);
  Step();
  EXPECT_FALSE(outline->m_bTextureChanged);
  EXPECT_EQ(text.rebuildCount(), rebuilds + 1);
  EXPECT_TRUE(text.sceneObject().activeInHierarchy());
  EXPECT_FLOAT_EQ(QuadBox(text.mesh(), 0).left, -201) << "the rebuilt mesh is outlined again";
}

TEST_F(TextEffectsTest, WarpText_LetterByLetter_FadesEachLetterInTurn) {
  // A curve scale of 0 keeps the letters level, so the fade is the only effect in play.
  engine::SceneObject* object = Instantiate(R"({"name": "Text", "components": [
      {"type": "RectTransform", "fields": {"sizeDelta": [400, 100]}},
      {"type": "RichText", "fields": {"font": "Mono", "fontSize": 40, "text": "ABCDE"}},
      {"type": "WarpText", "fields": {"m_bShowLetterByLetter": true, "m_fCurveScale": 0}}]})");
  ASSERT_NE(object, nullptr);
  engine::RichText& text = *object->GetComponent<engine::RichText>();
  auto* warp = object->GetComponent<WarpText>();
  Step(4, 0.05);  // 0.2 s: the first letter is due, nothing shows yet
  for (const engine::UIVertex& v : text.mesh().vertices()) EXPECT_EQ(v.color.a, 0);
  Step(5, 0.05);  // 0.45 s
  EXPECT_NEAR(warp->m_fDuration, 0.45, 1e-5);
  // At 0.45 s the letters stand at 1, 0.6 and 0.2 of full alpha, each 102 behind the one before.
  // The fourth would be at -51 and is held at 0.
  const std::vector<int> expected{255, 153, 51, 0, 0};
  for (int i = 0; i < 5; ++i) {
    // A character has four vertices, though six indices, so letter 2 owns vertices 8 to 11.
    for (int corner = 0; corner < 4; ++corner)
      EXPECT_NEAR(text.mesh().vertices()[static_cast<std::size_t>(i * 4 + corner)].color.a, expected[static_cast<std::size_t>(i)], 1)
          << "letter " << i;
  }
}

TEST_F(TextEffectsTest, WarpText_BendsCharactersAlongTheCurve) {
  engine::RichText& text = AddText("ABCDEF");
  auto* warp = text.sceneObject().AddComponent<WarpText>();
  Step();
  // Six 20-pixel letters: letters 1 and 4 sit at 0.25 and 0.75 of the width, where the default
  // curve peaks at 2 with a flat tangent: they rise by 2 x 33 without turning.
  for (int i : {1, 4}) {
    const Box box = QuadBox(text.mesh(), i);
    // A flat tangent means no turn, so the left edge stays where plain layout put it: letter 1
    // remains at -180 while its bottom goes from 10 to 76.
    const float left = -200.0f + 20.0f * static_cast<float>(i);
    EXPECT_NEAR(box.left, left, 0.05) << i;
    EXPECT_NEAR(box.bottom, 10 + 66, 0.05) << i;
    EXPECT_NEAR(box.top, 50 + 66, 0.05) << i;
  }
  // Letter 0 sits on the rising part of the curve: it is tilted, so its box is wider than 20.
  const Box first = QuadBox(text.mesh(), 0);
  // An upright letter is exactly 20 wide, so anything clearly above that shows the tilt.
  EXPECT_GT(first.right - first.left, 21);

  warp->m_fCurveScale = 0;
  Step();
  // Setting the scale to 0 does not undo the bend. Letter 1 stays at the raised 76 and does not
  // drop back to 10.
  EXPECT_NEAR(QuadBox(text.mesh(), 1).bottom, 76, 0.05) << "a zero scale without reveal leaves the text as it was";
}

// A text object of content: a rectangle and a rich text on a library font.
std::string TextNode(const std::string& name, const std::string& extra = "", float width = 400, float height = 100) {
  // The extra text is spliced in straight after the rich text component, so it must begin with a
  // comma. std::to_string writes 400 as 400.000000, which is still a valid JSON number.
  return R"({"name": ")" + name + R"(", "components": [
    {"type": "RectTransform", "fields": {"sizeDelta": [)" + std::to_string(width) + ", " + std::to_string(height) + R"(]}},
    {"type": "RichText", "fields": {"font": "Mono", "fontSize": 40}})" + extra + "]}";
}

TEST_F(TextEffectsTest, ArtText_FromATemplate_SetsBothTextsAndUpdatesTheWarpWithItsCurve) {
  // The content's warp has a flat curve raised to 1 (so every letter rises by the scale) and
  // reveals nothing letter by letter.
  engine::SceneObject* art = Instantiate(R"({"name": "Art", "children": [)" + TextNode("Shadow") + ", " +
                                         TextNode("Content", R"(, {"type": "WarpText", "fields": {
      "m_text": {"ref": ""}, "m_fCurveScale": 10,
      "m_vertexCurve": {"keys": [{"time": 0, "value": 1}, {"time": 1, "value": 1}], "postWrapMode": 1}}})") +
                                         R"(], "components": [{"type": "ArtText", "fields": {
      "m_shadowText": {"ref": "Shadow"}, "m_contentText": {"ref": "Content"},
      "m_contentWarpText": {"ref": "Content"}}}]})");
  ASSERT_NE(art, nullptr);
  auto* artText = art->GetComponent<ArtText>();
  ASSERT_NE(artText, nullptr);
  auto* warp = art->transform().Find("Content")->sceneObject().GetComponent<WarpText>();
  ASSERT_NE(warp, nullptr);
  // The wrap mode is given as a number in the template, and 1 arrives as Loop. Both keys have the
  // value 1, so the wrap does not change the height.
  EXPECT_EQ(warp->m_vertexCurve.postWrapMode, WrapMode::Loop);
  Step();
  // No step runs between this call and the comparison, so the content's mesh has to be laid out
  // and warped within SetText itself.
  artText->SetText("ABCDEF");
  engine::RichText& shadow = *art->transform().Find("Shadow")->sceneObject().GetComponent<engine::RichText>();
  engine::RichText& content = *art->transform().Find("Content")->sceneObject().GetComponent<engine::RichText>();
  EXPECT_EQ(shadow.text(), "ABCDEF");
  EXPECT_EQ(content.text(), "ABCDEF");
  // The shadow has no warp to refresh its mesh, so it is laid out by hand to give the unwarped
  // positions.
  shadow.ForceMeshUpdate();
  // The curve is 1 everywhere and the scale is 10, so the first, middle and last letters must all
  // rise by 1 x 10.
  for (int i : {0, 3, 5})
    EXPECT_NEAR(QuadBox(content.mesh(), i).bottom, QuadBox(shadow.mesh(), i).bottom + 10, 0.05)
        << "letter " << i << " rose by the configured curve at once";
}

TEST_F(TextEffectsTest, TextBestFitter_FromATemplate_ScalesAWideTextIntoItsContainer) {
  engine::SceneObject* box = Instantiate(R"({"name": "Box", "children": [{"name": "Text", "components": [
      {"type": "RectTransform", "fields": {"anchorMin": [0, 0.5], "anchorMax": [1, 0.5], "sizeDelta": [200, 50]}},
      {"type": "RichText", "fields": {"font": "Mono", "text": "ABCDEFGHIJKLMNOPQRST"}}]}],
    "components": [{"type": "RectTransform", "fields": {"sizeDelta": [200, 50]}},
      {"type": "TextBestFitter", "fields": {"rectTransform": {"ref": ""}, "textRectTransform": {"ref": "Text"}}}]})");
  ASSERT_NE(box, nullptr);
  auto* container = box->GetComponent<engine::RectTransform>();
  engine::Transform& text = box->transform().Find("Text")->sceneObject().transform();
  auto* textRect = text.sceneObject().GetComponent<engine::RectTransform>();

  Step();  // 400 x 50 inside the 200-wide box
  // The text overflows by a factor of two, 400 against 200, and the scale is the square root of
  // 200 / 400. The width then becomes 200 / 0.7071 = 282.84, which between stretched anchors is a
  // sizeDelta of 82.84.
  const float s = std::sqrt(0.5f);
  EXPECT_NEAR(text.localScale().x, 0.707, 0.001);
  EXPECT_NEAR(text.localScale().y, 0.707, 0.001);
  EXPECT_NEAR(textRect->sizeDelta.x, 200 / s - 200, 0.01);
  EXPECT_NEAR(textRect->rect().width * s, 200, 0.01) << "the scaled text is as wide as its container";

  // The scale is put back by hand as a marker: a refit in the next step would overwrite the 1.
  text.SetLocalScale({1, 1, 1});
  Step();
  EXPECT_EQ(text.localScale().x, 1) << "nothing changed: no refit";
  // Before the refit the text is 300 + 82.84 = 382.84 wide, which is more than its container, so
  // it has to shrink again.
  container->sizeDelta = {300, 50};  // the stretched text grows with the box, and is refitted
  Step();
  const float refit = text.localScale().x;
  EXPECT_LT(refit, 1);
  EXPECT_NEAR(textRect->rect().width * refit, 300, 0.01);

  // With both anchors at one point the rectangle is sizeDelta itself, 100 x 20, and fits inside
  // 300 x 50. The scale stays 1, and sizeDelta follows the same formula as before: 300 / 1 - 300 =
  // 0.
  textRect->anchorMin = textRect->anchorMax = {0.5f, 0.5f};
  textRect->sizeDelta = {100, 20};  // a small text is never scaled up
  Step();
  EXPECT_EQ(text.localScale().x, 1);
  EXPECT_NEAR(textRect->sizeDelta.x, 0, 0.01);
}

TEST_F(TextEffectsTest, WarpCurve_BadContent_IsRefusedAndTheDefaultCurveStays) {
  // The cases are keys out of time order, a key without a value, a wrap mode of 7 with an empty
  // key list, and an array in place of an object.
  for (const char* curve : {R"({"keys": [{"time": 1, "value": 0}, {"time": 0, "value": 1}]})",
                            R"({"keys": [{"time": 0}]})", R"({"keys": [], "preWrapMode": 7})", R"([0, 1])"}) {
    engine::SceneObject* object = Instantiate(TextNode("Warped", std::string(R"(, {"type": "WarpText", "fields": {"m_vertexCurve": )") + curve + "}}"));
    // A bad curve costs only the curve. The object is still made, and its warp keeps the five keys
    // of the default.
    ASSERT_NE(object, nullptr) << curve;
    EXPECT_EQ(object->GetComponent<WarpText>()->m_vertexCurve.keys().size(), 5u) << curve;
  }
}

TEST_F(TextEffectsTest, HyperLinkText_OpensTheLinkUnderThePointer) {
  engine::RichText& text = AddText(R"(Go <link="https://harbor.example/help">here</link> now)");
  text.transform().SetPosition({500, 300, 0});
  auto* links = text.sceneObject().AddComponent<HyperLinkText>();
  Step();
  ASSERT_EQ(text.textInfo().linkInfo.size(), 1u);
  EXPECT_EQ(text.textInfo().linkInfo[0].linkText, "here");

  std::vector<std::string> opened;
  // The event outlives this test and the handler refers to a local vector, so the handler must be
  // removed before the vector goes out of scope.
  const auto token = engine::urlOpened().Add([&](const std::string& url) { opened.push_back(url); });
  engine::PointerEventData click;
  click.position = {250, 330};  // on "Go"
  links->OnPointerClick(click);
  // The rectangle starts at 500 - 200 = 300. "Go " takes three 20-pixel characters and the tags
  // take no room, so the link begins at 360 and its four letters end at 440.
  click.position = {400, 330};  // "here" spans 360..440 on screen
  links->OnPointerClick(click);
  engine::urlOpened().Remove(token);
  // Comparing the whole list also proves that the first click opened nothing.
  EXPECT_EQ(opened, std::vector<std::string>{"https://harbor.example/help"});
}

TEST_F(TextEffectsTest, RichText_MarkupColoursSpritesAndSpacing) {
  auto sprites = std::make_shared<engine::SpriteAsset>();
  sprites->spriteSheet = std::make_shared<engine::Texture2D>();
  sprites->spriteSheet->width = 128;
  sprites->spriteSheet->height = 64;
  // The 7 ties this glyph to the entry named "coin" below. The sprite is 40 wide but moves the pen
  // by 44, and its picture is the right half of the 128 x 64 sheet.
  sprites->spriteGlyphTable.push_back({7, {40, 40, 0, 32, 44}, {64, 0, 64, 64}, 1});
  sprites->spriteCharacterTable.push_back({0xE000, "coin", 7, 1});
  engine::RichText& text = AddText(R"(<color=#FF000080>A</color>B<sprite name="coin"><b>)");
  text.spriteAsset = sprites;
  text.ForceMeshUpdate();

  const engine::TextInfo& info = text.textInfo();
  ASSERT_EQ(info.characterCount, 6) << "A, B, the sprite, and the unknown tag as three characters";
  // The last two hex digits are the alpha, 80 in hex being 128. The closing tag brings back opaque
  // white for B.
  EXPECT_EQ(info.characterInfo[0].color, (engine::VertexColor{255, 0, 0, 128}));
  EXPECT_EQ(info.characterInfo[1].color, (engine::VertexColor{255, 255, 255, 255}));
  EXPECT_EQ(info.characterInfo[2].elementType, engine::TextElementType::Sprite);
  // A and B take 20 each, so the pen stands at -200 + 40 = -160 when the sprite is placed.
  EXPECT_FLOAT_EQ(info.characterInfo[2].topRight.x, -160 + 40);
  EXPECT_FLOAT_EQ(info.characterInfo[3].origin, -160 + 44) << "the sprite advances the pen by its own advance";
  EXPECT_EQ(info.characterInfo[3].character, U'<');
  // The third of the character's four vertices is its top right corner. The picture ends at 64 +
  // 64 = 128 of 128 across and 64 of 64 up, hence 1 and 1.
  const engine::TexCoord spriteTopRight = info.meshInfo.uvs0[static_cast<std::size_t>(info.characterInfo[2].vertexIndex + 2)];
  EXPECT_FLOAT_EQ(spriteTopRight.x, 1);
  EXPECT_FLOAT_EQ(spriteTopRight.y, 1);

  text.characterSpacing = 50;  // half the font size after each character
  text.SetText("AB\nC");
  text.ForceMeshUpdate();
  EXPECT_FLOAT_EQ(text.textInfo().characterInfo[1].origin, -200 + 20 + 20);
  EXPECT_EQ(text.textInfo().lineCount, 2);
  // The line break counts as character 2, so C is character 3. Its baseline is the first line's 18
  // less a line height of 50.
  EXPECT_FLOAT_EQ(text.textInfo().characterInfo[3].baseLine, 18 - 50) << "one line height lower";
  EXPECT_FLOAT_EQ(text.preferredHeight(), 40 + 50);

  text.font = nullptr;  // no font asset: the plain-text metric in the engine's built-in font
  // The last two arguments are the text's own font size and the width of its rectangle, so both
  // sides measure the same layout.
  EXPECT_FLOAT_EQ(text.preferredHeight(),
                  engine::TextPreferredHeight(*eng().fonts().Font(engine::FontLibrary::kBuiltinFont), "AB\nC", 40, 400));
}

}  // namespace
}  // namespace harbor::ui
