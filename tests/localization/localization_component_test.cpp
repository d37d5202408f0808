/*
 * Tests how LocalizationComponent fills plain, rich and 3D text elements with text, font, material
 * and style, and how it fits overflowing text in CJK languages. The fixture writes two languages,
 * English marked bold and Japanese not, and Boot selects one and loads it. Place then builds an
 * element from a template together with its component, and Step runs the frames in which fitting
 * happens. The last test measures text height directly, using the same box font rules as the
 * worked sizes in the fitting tests.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/font_face.h"
#include "engine/font_library.h"
#include "engine/rich_text.h"
#include "engine/template.h"
#include "engine/ui.h"
#include "localization/rich_text_3d.h"
#include "localization_fixture.h"

namespace harbor::localization {
namespace {

class LocalizationComponentTest : public LocalizationFixture {
 protected:
  void SetUp() override {
    LocalizationFixture::SetUp();
    WriteResource(ConfigKey, R"({"m_config": [)" + ConfigEntry("EN_US", "game_text_en", true) + "," +
                                 ConfigEntry("JA", "game_text_jp", false) + "]}");
    WriteLanguage("EN_US", "game_text_en", R"({"greet": "Hello {0}", "long": "aaaaaaaaaa"})");
    WriteLanguage("JA", "game_text_jp", R"({"long": "あいうえおかきくけこさしすせそ"})");
  }
  void Boot(const std::string& language) {
    // The preference must be set before the model's Init, which picks the language from it. The
    // texts come last because their table depends on that language.
    eng().prefs().SetString(LocalizationModel::LANGUAGE_KEY, language);
    CreateModels();
    Run(model().Init());
    Run(texts().Init());
  }
  // Builds a text element from a template: a box of the given size holding `element`.
  engine::SceneObject& Place(const std::string& element, const std::string& localization, float width = 200,
                             float height = 100) {
    // The two fragments are inserted as they are, so they must be complete JSON objects. The text
    // element is placed before the component that works on it.
    const std::string json = R"({"name": "Label", "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [)" + std::to_string(width) + "," + std::to_string(height) +
                             R"(]}}, )" + element + R"(,
        {"type": "LocalizationComponent", "fields": )" + localization + "}]}";
    std::string error;
    auto source = engine::Template::Parse(json, "Label", &error);
    EXPECT_TRUE(source) << error;
    return *eng().Instantiate(*source);
  }
};

TEST_F(LocalizationComponentTest, PlainText_GetsItsTextWithArgumentsAndTheBoldLanguageFont) {
  Boot("EN_US");
  auto& object = Place(R"({"type": "Text"})",
                       R"({"m_text": {"ref": ""}, "m_key": " GREET ", "m_params": ["Ann"]})");
  auto* text = object.GetComponent<engine::Text>();
  // The key is trimmed and lowered to "greet", and the one parameter fills {0}.
  EXPECT_EQ(text->text, "Hello Ann");
  EXPECT_EQ(text->font, "EN_US");
  // Bold comes from the language's configuration entry, since the template sets no style.
  EXPECT_EQ(text->fontStyle, engine::FontStyle::Bold);
}

TEST_F(LocalizationComponentTest, RichText_BoldOnlyForTheDefaultMaterialUnlessAllowed) {
  Boot("EN_US");
  struct Case {
    int materialType;
    bool autoBold;
    engine::FontStyle style;
    float spacing;
    const char* material;
  };
  // Bold brings a spacing of -10 and a normal style brings 0. Both replace the template's 5, so
  // the component sets the spacing in either case.
  const Case cases[] = {
      {static_cast<int>(RichTextMaterialType::Default), false, engine::FontStyle::Bold, -10, "EN_USDefault"},
      {static_cast<int>(RichTextMaterialType::Shadow), false, engine::FontStyle::Normal, 0, "EN_USShadow"},
      {static_cast<int>(RichTextMaterialType::Shadow), true, engine::FontStyle::Bold, -10, "EN_USShadow"},
  };
  for (const Case& c : cases) {
    auto& object = Place(R"({"type": "RichText", "fields": {"characterSpacing": 5}})",
                         R"({"m_richText": {"ref": ""}, "m_key": "greet", "m_richTextMaterialType": )" +
                             std::to_string(c.materialType) + R"(, "m_setAutoRichTextBold": )" +
                             (c.autoBold ? "true" : "false") + "}");
    auto* rich = object.GetComponent<engine::RichText>();
    EXPECT_EQ(rich->text(), "Hello {0}") << "no arguments: braces stay";
    ASSERT_TRUE(rich->font);
    // Pointer equality shows that the library hands out one shared font instead of making a copy
    // for the element.
    EXPECT_EQ(rich->font, eng().fonts().Font("EN_USRich")) << "one font per name";
    ASSERT_TRUE(rich->material);
    EXPECT_EQ(rich->material->name, c.material);
    EXPECT_EQ(rich->material, eng().fonts().MaterialPreset(*rich->font, c.material)) << "one preset per name";
    EXPECT_EQ(rich->material->mainTexture(), rich->font->atlasTexture) << "the preset draws the font's atlas";
    EXPECT_EQ(rich->material->shader, rich->font->material->shader);
    // "Hello {0}": nine half-em boxes of the tests' font with the spacing after the first eight.
    const float advance = rich->fontSize / 2;
    // In units of the font size, the bold cases give 9 * 0.5 - 8 * 0.1 = 3.7 and the normal case
    // gives 4.5. A layout left over from the old spacing of 5 would give 4.9.
    EXPECT_FLOAT_EQ(rich->preferredWidth(), 9 * advance + 8 * c.spacing * rich->fontSize / 100)
        << "laid out again in the language's font and spacing";
    EXPECT_EQ(rich->fontStyle, c.style) << c.materialType << c.autoBold;
    EXPECT_EQ(rich->characterSpacing, c.spacing) << c.materialType << c.autoBold;
  }
}

TEST_F(LocalizationComponentTest, RichText3D_GetsFontAndMaterialButKeepsStyle) {
  Boot("EN_US");
  // Material type 3 leads to the Shadow preset, as the check below shows.
  auto& object = Place(R"({"type": "RichText3D", "fields": {"characterSpacing": 3}})",
                       R"({"m_richText3D": {"ref": ""}, "m_key": "long", "m_richTextMaterialType": 3})");
  auto* rich = object.GetComponent<RichText3D>();
  EXPECT_EQ(rich->text, "aaaaaaaaaa");
  EXPECT_EQ(rich->font, "EN_USRich");
  EXPECT_EQ(rich->material, "EN_USShadow");
  // English is a bold language, yet the style stays normal and the template's spacing of 3 is
  // kept: the bold rule for RichText does not reach this type.
  EXPECT_EQ(rich->fontStyle, engine::FontStyle::Normal);
  EXPECT_EQ(rich->characterSpacing, 3);
}

TEST_F(LocalizationComponentTest, JapaneseOverflowingText_ShrinksOnePointAtATimeToItsMinimum) {
  Boot("JA");
  // 15 whole-em boxes at 30 points in 200 wide: 6 per line, 3 lines, 105 high in a 60 high box.
  auto& object = Place(R"({"type": "Text", "fields": {"fontSize": 30, "resizeTextForBestFit": true,
                           "resizeTextMinSize": 26, "resizeTextMaxSize": 40}})",
                       R"({"m_text": {"ref": ""}, "m_key": "long"})", 200, 60);
  auto* text = object.GetComponent<engine::Text>();
  auto* component = object.GetComponent<LocalizationComponent>();
  // The component takes the best-fit wish over from the text element and does the fitting itself.
  EXPECT_TRUE(component->m_bBestFit);
  Step();
  // At 26 points 7 characters fit in a line, so 15 still need 3 lines: 26 + 2 * 32.5 = 91, more
  // than the box's 60.
  EXPECT_EQ(text->fontSize, 26) << "no size down to the minimum fits, so it stops there";
  EXPECT_FALSE(text->resizeTextForBestFit) << "the engine's own fitting is switched off";
  // The box height is remembered, so a later step can tell whether the box has changed.
  EXPECT_EQ(component->m_fHeight, 60);

  text->fontSize = 12;  // unchanged text and box: no fitting
  Step();
  // A changed font size alone does not start a new fitting; the new box height set next does.
  EXPECT_EQ(text->fontSize, 12);
  object.GetComponent<engine::RectTransform>()->sizeDelta = {200, 300};
  Step();
  // Grows while the preferred height stays below 300, up to the maximum of 40 (5 per line,
  // 3 lines = 140).
  EXPECT_EQ(text->fontSize, 40);
}

TEST_F(LocalizationComponentTest, FittingStopsAtTheFirstSizeThatFits) {
  Boot("JA");
  // At 30 points: 3 lines (105); 26 to 29 still need 3. At 25 (8 per line): 2 lines = 56.25 fits a
  // 61 high box.
  auto& object = Place(R"({"type": "Text", "fields": {"fontSize": 30, "resizeTextForBestFit": true,
                           "resizeTextMinSize": 10, "resizeTextMaxSize": 30}})",
                       R"({"m_text": {"ref": ""}, "m_key": "long"})", 200, 61);
  Step();
  // At 26 points there are 7 per line, so 3 lines and a height of 91. One point less allows 8 per
  // line and 2 lines: 25 + 31.25 = 56.25, and the search ends well above the minimum of 10.
  EXPECT_EQ(object.GetComponent<engine::Text>()->fontSize, 25);
}

TEST_F(LocalizationComponentTest, NonCJKLanguageOrEngineBestFit_LeavesTheSizeAlone) {
  Boot("EN_US");
  // Ten letters of 15 points in a box 20 wide and 10 high overflow by far, so a fitting run would
  // surely have changed the size.
  auto& english = Place(R"({"type": "Text", "fields": {"fontSize": 30, "resizeTextForBestFit": true}})",
                        R"({"m_text": {"ref": ""}, "m_key": "long"})", 20, 10);
  // The template asks for best fit, but the component takes it over just for CJK languages.
  EXPECT_FALSE(english.GetComponent<LocalizationComponent>()->m_bBestFit);
  Step();
  EXPECT_EQ(english.GetComponent<engine::Text>()->fontSize, 30);
}

TEST(TextLayout, PreferredHeight_WrapsByGlyphAdvanceAndLineBreaks) {
  // The box font at 10 pixels to the em: ASCII 5 wide, kana 10; a line 10 high, the next 12.5 lower.
  std::string error;
  auto face = engine::FontFace::Open(harbor::testing::BoxFontFile(), &error);
  ASSERT_TRUE(face) << error;
  // The font is built from a raw pointer to the face, which stays owned by this test until its
  // end.
  auto font = engine::FaceAtlas::CreateFont("Boxes", {face.get()}, 10);
  struct Case {
    const char* text;
    float width;
    float height;
    const char* why;
  };
  // The height is 10 for the first line plus 12.5 for each further one: 22.5 for two and 35 for
  // three. A width that is filled exactly does not wrap. The kana in a width of 1 must still take
  // its line, or wrapping would make no progress.
  const Case cases[] = {
      {"", 100, 10, "an empty text is one line"},
      {"aaaa", 20, 10, "four half-em advances fill 20"},
      {"aaaaa", 20, 22.5f, "the fifth wraps"},
      {"あい", 20, 10, "two whole-em advances fill 20"},
      {"あいう", 20, 22.5f, "the third wraps"},
      {"a\nb", 100, 22.5f, "a line break"},
      {"あ", 1, 10, "a line holds at least one code point"},
      {"a\n\nb", 100, 35, "an empty line counts"},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(engine::TextPreferredHeight(*font, c.text, 10, c.width), c.height) << c.why;
}

}  // namespace
}  // namespace harbor::localization
