// The element icon sheet: shelf packing, the pixels the blit puts into the sheet (read back from
// its PNG), the repack of a full sheet with only the icons in use, and texts holding their icons.
#include <gtest/gtest.h>

#include <array>

#include "engine/font_library.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/software_renderer.h"
#include "engine/sprite.h"
#include "engine/ui.h"
#include "support/engine_fixture.h"
#include "support/texture_pixels.h"
#include "ui/element_text_manager.h"

namespace harbor::ui {
namespace {

using testing::PixelAt;
using testing::Rgba;

// Every pixel gets the same colour and the sprite covers the whole texture, so one pixel read from
// the sheet is enough to tell which icon lies there, and the sprite's size is exactly width by
// height.
std::shared_ptr<engine::Sprite> SolidIcon(int width, int height, Rgba color) {
  auto texture = std::make_shared<engine::Texture2D>();
  texture->width = width;
  texture->height = height;
  for (int i = 0; i < width * height; ++i) texture->pixels.insert(texture->pixels.end(), color.begin(), color.end());
  return engine::Sprite::Create(texture, {0, 0, static_cast<float>(width), static_cast<float>(height)});
}

// Each test calls Manager() first, because Loaded and SheetFromPng work on m_manager directly and
// SetUp only adds the component without choosing a sheet size.
class ElementTextTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    engine::Scene& scene = eng().CreateScene("Main");
    eng().SetActiveScene(scene);
    m_manager = scene.CreateObject("ElementTextManager").AddComponent<ElementTextManager>();
    // The hook captures this fixture, so the token is kept for TearDown; a hook left in place
    // would write into a destroyed object when the next test logs.
    m_logToken = engine::Log::mainThreadHook().Add(
        [this](const std::string& m, const std::string&, engine::LogType type) {
          if (type == engine::LogType::Error) errors.push_back(m);
        });
  }
  void TearDown() override {
    engine::Log::mainThreadHook().Remove(m_logToken);
    EngineFixture::TearDown();
  }

  // The size is stored before Init runs, so the manager starts with the sheet the test asked for.
  // A small sheet lets a handful of icons fill it.
  ElementTextManager& Manager(int sheetSize = 512) {
    m_manager->m_maxSize = sheetSize;
    m_manager->Init();
    return *m_manager;
  }
  // An element in use whose icon is already loaded.
  ElementTextManager::ElementReferenceCount& Loaded(const std::string& name, std::shared_ptr<engine::Sprite> icon) {
    // The sprite is put straight into the element, so no image has to be loaded. The count of 1 is
    // what carries the element through a repack; tests that count a text's references set it back
    // to 0 through the returned reference.
    auto& element = m_manager->GetOrCreateElement(name);
    element.sprite = std::move(icon);
    element.refCount = 1;
    return element;
  }
  // The sheet as a viewer sees it: encoded to PNG and decoded again.
  std::shared_ptr<engine::Texture2D> SheetFromPng() {
    // EXPECT is used because the fatal ASSERT macros need a function returning void. After a
    // failed encode the decoder is handed an empty string and the failure is already recorded.
    const auto png = m_manager->spriteSheet()->texture->EncodePng();
    EXPECT_TRUE(png);
    return engine::Texture2D::DecodePng(png.value_or(""), "sheet");
  }

  // Only messages of type Error are kept, in the order they were logged; warnings and plain
  // messages are dropped by the hook.
  std::vector<std::string> errors;

 private:
  ElementTextManager* m_manager = nullptr;
  std::size_t m_logToken = 0;
};

// The expected places follow from a 512-pixel sheet. The tall icon is halved from 100 by 250 to 50
// by 125 and starts at 250 + 1. The recorded edge is then 250 + 50 = 300, so the next icon starts
// at 301. The last one is 200 wide and would pass 512 from there, so it opens a shelf at 125 + 1 =
// 126.
TEST_F(ElementTextTest, Packing_FitsTallIconsTo125AndFillsShelvesLeftToRightThenUpwards) {
  ElementTextManager& manager = Manager();
  struct Case {
    const char* name;
    int width, height;
    PixelRect expected;
  } cases[] = {
      {"wide", 250, 100, {0, 0, 250, 100}},   // first shelf, 100 high
      {"tall", 100, 250, {251, 0, 50, 125}},  // fitted to 125, beside it; the shelf grows to 125
      {"next", 100, 125, {301, 0, 100, 125}},  // at the shelf's recorded right edge + 1
      {"full", 200, 125, {0, 126, 200, 125}},  // no room beside the last shelf: a new one above
  };
  // The expected rectangles hold for this loading order only: an icon's place depends on the shelf
  // left by the icons before it.
  for (const auto& c : cases) Loaded(c.name, SolidIcon(c.width, c.height, {1, 2, 3, 255}));
  ASSERT_TRUE(manager.PackAll(false));
  for (const auto& c : cases) {
    const auto* element = manager.GetElement(c.name);
    ASSERT_TRUE(element && element->packed) << c.name;
    EXPECT_EQ(element->rect, c.expected) << c.name;
    // The element keeps the icon's own height even when its rectangle was fitted: the tall icon
    // has a rectangle 125 high and a size of 250.
    EXPECT_FLOAT_EQ(element->size.y, static_cast<float>(c.height)) << c.name;
  }
  // One character per icon after the placeholder, scaled from the icon's own height.
  const auto& characters = manager.GlobalSpriteAsset()->spriteCharacterTable;
  // The four icons follow the placeholder at index 0, so the icon loaded second is found at index
  // 2.
  ASSERT_EQ(characters.size(), 5u);
  EXPECT_EQ(characters[0].name, "undefined");
  EXPECT_EQ(characters[2].name, "tall");
  // The factor uses the icon's own 250, giving about 4.64; taking the fitted 125 would give half
  // of that.
  EXPECT_FLOAT_EQ(characters[2].scale, 250.0f / 70 * 1.3f);
  // The bearing goes by the fitted rectangle instead: 125 - 20 = 105, where the icon's own height
  // would give 230.
  EXPECT_EQ(manager.GlobalSpriteAsset()->spriteGlyphTable[2].metrics.horizontalBearingY, 125 - 20);
}

// The starts are not evenly spaced. The first icon leaves the edge at 100, so the second starts at
// 101; the edge then grows by the width alone to 200, so the third starts at 201. The second
// covers 101 to 200, so the two touch without sharing a column.
TEST_F(ElementTextTest, EqualIcons_LandAtZero101And201OfTheFirstShelf) {
  ElementTextManager& manager = Manager();
  for (const char* name : {"a", "b", "c"}) Loaded(name, SolidIcon(100, 125, {9, 9, 9, 255}));
  ASSERT_TRUE(manager.PackAll(false));
  EXPECT_EQ(manager.GetElement("a")->rect.x, 0);
  EXPECT_EQ(manager.GetElement("b")->rect.x, 101);
  EXPECT_EQ(manager.GetElement("c")->rect.x, 201);
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(manager.GetElement(name)->rect.y, 0);
}

TEST_F(ElementTextTest, SheetPng_HoldsEachIconAtItsRectangleAndNothingElse) {
  ElementTextManager& manager = Manager(128);
  // The third colour is half transparent on purpose: a blit that blended or premultiplied instead
  // of copying the bytes would change it.
  const std::pair<const char*, Rgba> icons[] = {
      {"apple", {220, 30, 30, 255}}, {"leaf", {30, 200, 60, 255}}, {"drop", {40, 80, 230, 128}}};
  Loaded("apple", SolidIcon(40, 30, icons[0].second));
  Loaded("leaf", SolidIcon(20, 50, icons[1].second));
  // The three widths add up to 150, more than the 128-pixel sheet, so the icons cannot all stand
  // on one shelf and the blit is checked on more than one row.
  Loaded("drop", SolidIcon(90, 20, icons[2].second));
  ASSERT_TRUE(manager.PackAll(false));
  const auto sheet = SheetFromPng();
  ASSERT_TRUE(sheet);
  ASSERT_EQ(sheet->width, 128);
  int covered = 0;
  for (int y = 0; y < sheet->height; ++y) {
    for (int x = 0; x < sheet->width; ++x) {
      // A pixel outside all the rectangles has to be transparent black, which covers the gaps
      // between icons as well as the free part of the sheet.
      Rgba expected{0, 0, 0, 0};
      for (const auto& [name, color] : icons) {
        const PixelRect r = manager.GetElement(name)->rect;
        if (x >= r.x && x < r.xMax() && y >= r.y && y < r.yMax()) {
          expected = color;
          ++covered;
        }
      }
      ASSERT_EQ(PixelAt(*sheet, x, y), expected) << "at " << x << "," << y;
    }
  }
  EXPECT_EQ(covered, 40 * 30 + 20 * 50 + 90 * 20) << "the rectangles do not overlap";
}

TEST_F(ElementTextTest, FullSheet_RepacksOnlyTheIconsStillInUse) {
  ElementTextManager& manager = Manager(64);
  // Only the two icons released later have this colour, so finding it after the repack means that
  // something of them is left on the sheet.
  const Rgba unused{250, 0, 250, 255};
  for (const char* name : {"a", "b"}) Loaded(name, SolidIcon(30, 30, unused));
  Loaded("c", SolidIcon(30, 30, {0, 120, 0, 255}));
  ASSERT_TRUE(manager.PackAll(false));
  // Releasing lowers both counts from 1 to 0 but frees no space by itself; their rectangles stay
  // taken until a repack.
  manager.ReleaseSprites({"a", "b"});
  Loaded("d", SolidIcon(30, 30, {0, 120, 0, 255}));
  Loaded("e", SolidIcon(30, 30, {0, 0, 200, 255}));

  EXPECT_FALSE(manager.PackAll(false)) << "a fourth 30-pixel icon finds no room on a 64-pixel sheet";
  // The argument true allows the repack: elements without a reference are removed from the manager
  // and the rest are placed again from an empty sheet.
  ASSERT_TRUE(manager.PackAll(true));
  EXPECT_EQ(manager.GetElement("a"), nullptr);
  EXPECT_EQ(manager.GetElement("b"), nullptr);
  for (const char* name : {"c", "d", "e"}) EXPECT_TRUE(manager.GetElement(name)->packed) << name;
  // After the repack c lies at 0 and d at 31 on the first shelf. A third icon would reach 61 + 30
  // = 91, past 64, so e opens the shelf at y 31.
  EXPECT_EQ(manager.GetElement("e")->rect, (PixelRect{0, 31, 30, 30}));
  const auto sheet = SheetFromPng();
  for (int y = 0; y < sheet->height; ++y)
    for (int x = 0; x < sheet->width; ++x) ASSERT_NE(PixelAt(*sheet, x, y), unused) << "at " << x << "," << y;
  // The point lies inside e's new rectangle, which covers x 0 to 29 and y 31 to 60.
  EXPECT_EQ(PixelAt(*sheet, 5, 40), (Rgba{0, 0, 200, 255}));
}

TEST_F(ElementTextTest, Text_HoldsOneReferencePerTagWhileEnabled) {
  ElementTextManager& manager = Manager();
  // The count starts at 0 so that every reference seen below comes from the label.
  Loaded("apple", SolidIcon(10, 10, {1, 1, 1, 255})).refCount = 0;
  ASSERT_TRUE(manager.PackAll(false));
  // A name is found with or without quotes and loses its trailing space. A repeated name is listed
  // again, which gives one reference per tag, and the tag with a number has no name to report.
  EXPECT_EQ(ElementText::FindElementNames(R"(Get <sprite name="apple"> and <sprite name=apple > or <sprite=3>)"),
            (std::vector<std::string>{"apple", "apple"}));

  engine::SceneObject& label = eng().activeScene()->CreateObject("Label");
  // The label stays inactive until its text and both components are in place, so the references
  // are taken by the activation below.
  label.SetActive(false);
  auto* text = label.AddComponent<engine::RichText>();
  text->SetText(R"(<sprite name="apple"> x2 <sprite name=apple>)");
  label.AddComponent<ElementText>();
  label.SetActive(true);
  EXPECT_EQ(manager.GetElement("apple")->refCount, 2);
  EXPECT_EQ(text->spriteAsset, manager.GlobalSpriteAsset()) << "all packed: the sprite asset is set at once";
  // The icon was packed beforehand, so enabling the text has no reason to start a pass.
  EXPECT_FALSE(manager.updating());

  label.SetActive(false);
  EXPECT_EQ(manager.GetElement("apple")->refCount, 0);
  // One release too many is logged as an error and still lowers the count to -1; it is not held at
  // 0.
  manager.ReleaseSprite("apple");
  EXPECT_EQ(manager.GetElement("apple")->refCount, -1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "[Element][ElementTextManager]release an unused sprite apple");
  // A repack drops elements with a negative count as well as those at 0.
  ASSERT_TRUE(manager.PackAll(true));
  EXPECT_EQ(manager.GetElement("apple"), nullptr);
}

TEST_F(ElementTextTest, ChangedText_ReleasesTheOldIconsAndRetainsTheNew) {
  ElementTextManager& manager = Manager();
  engine::SceneObject& label = eng().activeScene()->CreateObject("Label");
  auto* text = label.AddComponent<engine::RichText>();
  text->SetText(R"(<sprite name="apple">)");
  // The label is active here, so adding the component takes the reference at once.
  label.AddComponent<ElementText>();
  ASSERT_EQ(manager.GetElement("apple")->refCount, 1);
  // The unpacked icon started a pass; without an image configuration it stays unpacked, and the
  // text gets the sheet's sprite asset (its tag shows the placeholder) when the pass ends.
  EXPECT_FALSE(manager.GetElement("apple")->packed);
  // No frame is stepped in between, so the pass has already ended by the time AddComponent
  // returns.
  EXPECT_EQ(text->spriteAsset, manager.GlobalSpriteAsset());
  // Setting the text on an enabled label is enough for its tags to be read again. The old element
  // drops to 0 but stays known to the manager, since only a repack removes it.
  text->SetText(R"(<sprite name="pear"> <sprite name="pear">)");
  EXPECT_EQ(manager.GetElement("apple")->refCount, 0);
  EXPECT_EQ(manager.GetElement("pear")->refCount, 2);
}

TEST_F(ElementTextTest, TextLaidOutBeforeItsIconIsPacked_ShowsTheIconOnceThePassEnds) {
  ElementTextManager& manager = Manager();
  Loaded("apple", SolidIcon(10, 10, {1, 1, 1, 255})).refCount = 0;
  engine::SceneObject& label = eng().activeScene()->CreateObject("Label");
  label.SetActive(false);
  auto* text = label.AddComponent<engine::RichText>();
  text->font = eng().fonts().Font("Body");
  text->spriteAsset = manager.GlobalSpriteAsset();  // an earlier pass gave it the shared asset
  text->SetText(R"(a <sprite name="apple">)");
  const auto sprites = [text] {
    // The width is thrown away; the call is made because textInfo describes the last layout, which
    // may be older than the text.
    text->preferredWidth();  // lays the text out when it is dirty
    int count = 0;
    for (const auto& info : text->textInfo().characterInfo)
      count += info.elementType == engine::TextElementType::Sprite ? 1 : 0;
    return count;
  };
  // This call also matters for the end of the test: it uses up the dirty state, so the icon can
  // appear later only if the pass marks the text dirty again.
  ASSERT_EQ(sprites(), 0) << "not packed yet: the tag shows as letters";

  label.AddComponent<ElementText>();
  label.SetActive(true);
  ASSERT_TRUE(manager.GetElement("apple")->packed);
  EXPECT_EQ(text->spriteAsset, manager.GlobalSpriteAsset());
  EXPECT_EQ(sprites(), 1) << "the same asset with new tables: the text is laid out again";
}

TEST_F(ElementTextTest, InlineIcon_IsDrawnFromTheSheetBesideTheGlyphsFromTheAtlas) {
  ElementTextManager& manager = Manager();
  Loaded("apple", SolidIcon(100, 100, {255, 0, 0, 255})).refCount = 0;
  engine::SceneObject& canvas = eng().activeScene()->CreateObject("Canvas");
  canvas.AddComponent<engine::Canvas>();
  engine::SceneObject& label = eng().activeScene()->CreateObject("Label");
  label.SetActive(false);
  label.transform().SetParent(&canvas.transform());
  label.transform().SetPosition({200, 100, 0});
  label.AddComponent<engine::RectTransform>()->sizeDelta = {200, 60};
  auto* text = label.AddComponent<engine::RichText>();
  // The sampling below needs letters with ink at the centre of their quad, as the bar of an A has;
  // an O would show the background there.
  text->font = eng().fonts().Font("Body");
  text->fontSize = 40;
  text->spriteAsset = manager.GlobalSpriteAsset();
  text->SetText(R"(AA<sprite name="apple">)");
  label.AddComponent<ElementText>();
  label.SetActive(true);
  ASSERT_TRUE(manager.GetElement("apple")->packed);
  Step();
  engine::Texture2D frame;
  engine::SoftwareRenderer::RenderFrame(eng(), frame);
  // The glyphs are white from the atlas, the icon red from the sheet, each where its quad lies
  // (the label's centre is at 200, 100 on the screen).
  int glyphs = 0;
  for (const auto& info : text->textInfo().characterInfo) {
    // Quad corners are relative to the label's centre, so their average plus 200 and 100 is the
    // quad's centre on the screen. A quad from x -30 to -10 is sampled at 180.
    const int x = 200 + static_cast<int>((info.bottomLeft.x + info.topRight.x) / 2);
    const int y = 100 + static_cast<int>((info.bottomLeft.y + info.topRight.y) / 2);
    if (info.elementType == engine::TextElementType::Sprite) {
      // A collapsed quad would make the sampled centre meaningless, so its width is checked first.
      EXPECT_GT(info.topRight.x - info.bottomLeft.x, 4) << "the icon's quad";
      EXPECT_EQ(PixelAt(frame, x, y), (Rgba{255, 0, 0, 255})) << "the icon";
    } else {
      ++glyphs;
      EXPECT_EQ(PixelAt(frame, x, y), (Rgba{255, 255, 255, 255})) << "glyph " << glyphs;
    }
  }
  EXPECT_EQ(glyphs, 2);
  // The label is 200 wide around x 200, so its left edge is at 100 and this point lies just
  // outside it.
  EXPECT_EQ(PixelAt(frame, 99, 110), (Rgba{0, 0, 0, 255})) << "nothing left of the text";
  // The label is 60 high around y 100 and ends at 130, so y 140 is above it.
  EXPECT_EQ(PixelAt(frame, 110, 140), (Rgba{0, 0, 0, 255})) << "nothing above the line";
}

}  // namespace
}  // namespace harbor::ui
