/*
 * Drives the texts and screens shown around game start: the pre-init string table, the progress
 * view with its network error window, the loading background and the forced-restart window. The
 * fixtures build on BootFixture for an engine, preferences and replaceable services; a test then
 * instantiates a template, acts through calls, clicks and frame steps, and reads the component's
 * fields. Because the string table is static and outlives a test, it is cleared around the tests
 * that read from it. Services, preferences and screen size have to be set before the object that
 * reads them on creation is made.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "boot/application_manager.h"
#include "boot/pre_init_localization.h"
#include "boot/pre_init_view.h"
#include "boot_fixture.h"
#include "engine/log.h"
#include "engine/software_renderer.h"
#include "engine/ui.h"
#include "support/texture_pixels.h"
#include "util/string_helper.h"
#include "views/ease_slider.h"

namespace harbor::boot {
namespace {

// Wraps each test in a Clear on both sides, so neither a loaded language nor a remembered load
// failure can leak from one test into the next.
class PreInitLocalizationTest : public BootFixture {
 protected:
  void SetUp() override {
    BootFixture::SetUp();
    // Only empties the table; the next GetText loads it again, by then with this test's resources
    // and cached language.
    PreInitLocalization::Clear();
  }
  void TearDown() override {
    PreInitLocalization::Clear();
    BootFixture::TearDown();
  }
};

TEST_F(PreInitLocalizationTest, GetText_NormalisesTheKeyAndFillsPlaceholders) {
  // The key is trimmed and lower-cased before the lookup, so this finds initialize_init_desc,
  // whose placeholders then take 1 and 3.
  EXPECT_EQ(PreInitLocalization::GetText("  Initialize_Init_DESC ", {"1", "3"}), "Initializing (1/3)");
  EXPECT_EQ(PreInitLocalization::GetText("initialize_init_finish"), "Entering the game...");
}

TEST_F(PreInitLocalizationTest, GetText_WithoutText_ReturnsKeyWithArguments) {
  // With a table loaded but the key absent, the result is the normalised key followed by the
  // arguments, joined with a comma and a space.
  EXPECT_EQ(PreInitLocalization::GetText(" No_Such_Key ", {"1", "3"}), "no_such_key, 1, 3");
  EXPECT_EQ(PreInitLocalization::GetText("No_Such_Key"), "no_such_key");
}

// Separates a table that failed to load from a key missing in a loaded table: here the arguments
// are dropped from the fallback text.
class PreInitLocalizationWithoutFilesTest : public PreInitLocalizationTest {
 protected:
  engine::ApplicationInfo MakeApplicationInfo() override {
    engine::ApplicationInfo app = PreInitLocalizationTest::MakeApplicationInfo();
    // Nothing in the fixture puts files under this path, so the first lookup fails to load its
    // table.
    app.resourcesPath = folder() + "/empty-resources";
    return app;
  }
};

TEST_F(PreInitLocalizationWithoutFilesTest, MissingFile_LogsOnceAndShowsNormalisedKeysWithoutArguments) {
  // Language 3 maps to game_text_es, which is why the expected error names that file.
  services().cachedLanguage = [] { return 3; };
  int errors = 0;
  auto token = engine::Log::mainThreadHook().Add([&](const std::string& m, const std::string&, engine::LogType t) {
    // Matching the type and the whole message keeps unrelated log lines out of the count.
    if (t == engine::LogType::Error && m == "[PreInitLocalization] no such file - game_text_es") ++errors;
  });
  EXPECT_EQ(PreInitLocalization::GetText(" Initialize_Init_Desc", {"1", "3"}), "initialize_init_desc");
  EXPECT_EQ(PreInitLocalization::GetText("init_download"), "init_download");
  // The hook holds references to locals of this test, so it has to go before they do.
  engine::Log::mainThreadHook().Remove(token);
  EXPECT_EQ(errors, 1) << "a failed load is not retried until Clear";
}

// A language change alone has no effect on a loaded table. The second lookup still answers in
// English, and only the Clear makes the third one read language 5, the German table.
TEST_F(PreInitLocalizationTest, Clear_ReloadsInTheCachedLanguage) {
  EXPECT_EQ(PreInitLocalization::GetText("network_error_retry"), "Retry");
  services().cachedLanguage = [] { return 5; };
  EXPECT_EQ(PreInitLocalization::GetText("network_error_retry"), "Retry") << "loaded once";
  PreInitLocalization::Clear();
  EXPECT_EQ(PreInitLocalization::GetText("network_error_retry"), "Wiederholen");
}

TEST(PreInitLocalization, GetTextName_MapsEveryLanguageAndDefaultsToEnglish) {
  // The position in the array is the language number, 0 to 10, so the order of the names is part
  // of what is checked.
  const char* expected[] = {"game_text_cn", "game_text_tw", "game_text_en", "game_text_es",
                            "game_text_fr", "game_text_de", "game_text_ru", "game_text_ko",
                            "game_text_jp", "game_text_pt", "game_text_it"};
  for (int language = 0; language <= 10; ++language)
    EXPECT_EQ(PreInitLocalization::GetTextName(language), expected[language]);
  // One past the last language and a negative number both take the English table instead of
  // failing.
  EXPECT_EQ(PreInitLocalization::GetTextName(11), "game_text_en");
  EXPECT_EQ(PreInitLocalization::GetTextName(-1), "game_text_en");
}

TEST(PreInitLocalization, FormatPlaceholders_HandlesBracesAndMissingArguments) {
  EXPECT_EQ(FormatPlaceholders("{0}/{1}", {"a", "b"}), "a/b");
  // Doubled braces stand for a literal brace, so {{0}} comes out as {0} and only the single-braced
  // one takes the argument.
  EXPECT_EQ(FormatPlaceholders("{{0}} {0}", {"x"}), "{0} x");
  // With one argument, index 2 has no value, x is no index and the last brace is never closed; all
  // three are copied through unchanged.
  EXPECT_EQ(FormatPlaceholders("{2} {x} {", {"a"}), "{2} {x} {");
  EXPECT_EQ(FormatPlaceholders("{1}{0}{1}", {"a", "b"}), "bab");
}

// The unit changes just above 1 MB, not at it: 1048576 bytes still read 1024 KB, while one byte
// more reads 1 MB. The value is rounded, not cut off, so 2.56 becomes 2.6.
TEST(PreInitView, GetFormatedDownloadSize_KilobytesOrMegabytesToOneDecimal) {
  struct Case {
    double bytes;
    double size;
    const char* unit;
  } cases[] = {{0, 0, "KB"}, {1536, 1.5, "KB"}, {1024.0 * 1024, 1024, "KB"}, {1024.0 * 1024 + 1, 1, "MB"},
               {2.56 * 1024 * 1024, 2.6, "MB"}};
  for (const auto& c : cases) {
    std::string unit;
    EXPECT_DOUBLE_EQ(util::GetFormatedDownloadSize(c.bytes, unit), c.size) << c.bytes;
    EXPECT_EQ(unit, c.unit) << c.bytes;
  }
}

// Derives from the localization fixture because the view takes its status lines from the static
// table, which must start out cleared here too.
class PreInitViewTest : public PreInitLocalizationTest {
 protected:
  PreInitView& MakeView() {
    auto source = eng().resources().LoadTemplate("PreInit/Prefab/PreInitView");
    EXPECT_TRUE(source);
    engine::SceneObject* object = eng().Instantiate(*source);
    return *object->GetComponent<PreInitView>();
  }
  std::string Status(PreInitView& view) { return view._sliderText->text; }
};

// Walks through the states in order and then repeats the last one, which must change neither the
// text nor the log.
TEST_F(PreInitViewTest, UpdateState_ShowsEachStateOnceWithItsStatus) {
  PreInitView& view = MakeView();
  std::vector<std::string> logged;
  auto token = engine::Log::mainThreadHook().Add([&](const std::string& m, const std::string&, engine::LogType) {
    if (m.starts_with("[PreInitView]")) logged.push_back(m);
  });
  struct Case {
    PreInitState state;
    const char* status;
  } cases[] = {
      {PreInitState::BeginInit, ""},
      {PreInitState::CheckGrayRelease, "Initializing (1/3)"},
      {PreInitState::CheckUpdate, "Initializing (2/3)"},
      {PreInitState::HotfixFinish, "Initializing (3/3)"},
      {PreInitState::SwitchScene, "Entering the game..."},
  };
  for (const auto& c : cases) {
    view.UpdateState(c.state);
    EXPECT_EQ(Status(view), c.status);
    EXPECT_EQ(view._slider->GetValue(), 0.0f);
  }
  const std::size_t before = logged.size();
  // A marker no state would produce: if the repeated call wrote the status again, the marker would
  // be gone, even though the state's text is the same as before.
  view._sliderText->text = "untouched";
  view.UpdateState(PreInitState::SwitchScene);
  engine::Log::mainThreadHook().Remove(token);

  EXPECT_EQ(Status(view), "untouched");
  EXPECT_EQ(logged.size(), before) << "a repeated state logs nothing";
  // Stops the test before logged[1] is read from a list that is too short; one line is expected
  // for each of the five states.
  ASSERT_EQ(before, 5u);
  EXPECT_EQ(logged[1], "[PreInitView]Update state -> CheckGrayRelease");
}

// The slider has a target, which UpdateProgress sets at once, and a shown value that follows over
// time. The status multiplies the total by the shown value, so the text agrees with the bar and
// not with the target.
TEST_F(PreInitViewTest, UpdateProgress_SetsTheTargetAndShowsTheShownShare) {
  PreInitView& view = MakeView();
  Step();
  // The extra byte does not show: 2097153 bytes round to 2.0 MB.
  view.UpdateProgress(0.5f, 2.0 * 1024 * 1024 + 1);  // 2.0 MB
  EXPECT_EQ(view._slider->GetValue(), 0.5f);
  EXPECT_EQ(Status(view), "Downloading 0.0/2.0MB");
  Step(60);  // the bar rises half way in a second
  // The same arguments again, but the bar has moved on to one half, so the downloaded part is now
  // 0.5 of 2.0, that is 1.0 MB.
  view.UpdateProgress(0.5f, 2.0 * 1024 * 1024 + 1);
  EXPECT_EQ(Status(view), "Downloading 1.0/2.0MB");
}

TEST_F(PreInitViewTest, Frame_ShowsTheBarFilledToTheShownShareUnderItsStatus) {
  PreInitView& view = MakeView();
  Step();
  view.UpdateProgress(0.5f, 2.0 * 1024 * 1024 + 1);
  Step(130);  // more than a second: the bar shows half
  view.UpdateProgress(0.5f, 2.0 * 1024 * 1024 + 1);
  // The pixel counts below hold only for a bar at exactly one half, so a bar still moving ends the
  // test here.
  ASSERT_EQ(view._slider->GetValueForDisplay(), 0.5f);
  Step();
  engine::Texture2D frame;
  engine::SoftwareRenderer::RenderFrame(eng(), frame);
  // The column and row numbers below are worked out for this frame size and mean nothing for
  // another.
  ASSERT_EQ(frame.width, 1920);
  ASSERT_EQ(frame.height, 1080);
  // Laid out for 1707 x 960 and matched by height: 1.125 times, around the screen's centre. The
  // 1200 x 32 track 380 below the centre spans columns 285..1634 around row 112 from the bottom.
  const harbor::testing::Rgba fill{89, 204, 102, 255}, track{8, 26, 46, 255};
  int filled = 0, empty = 0;
  for (int x = 0; x < frame.width; ++x) {
    const auto p = harbor::testing::PixelAt(frame, x, 112);
    // Adds 1 for an exact colour match and 0 otherwise; a blended pixel would land in neither
    // count.
    filled += p == fill;
    empty += p == track;
  }
  // The scale is 1080 / 960 = 1.125, so the track is 1200 * 1.125 = 1350 pixels wide and half of
  // it is 675. Both halves together make up the full 1350, which leaves no room for blended
  // columns.
  EXPECT_EQ(filled, 675) << "half the track";
  EXPECT_EQ(empty, 675);
  // The counts would be the same for a bar filled from the right; this pixel settles the
  // direction.
  EXPECT_EQ(harbor::testing::PixelAt(frame, 285, 112), fill) << "filled from the track's left";
  // The status line, white, in its rectangle 45 above the bar (rows 135..180, columns 285..1634).
  int inside = 0, outside = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const auto p = harbor::testing::PixelAt(frame, x, y);
      // Keeps only near-white pixels. Fill and track drop out here, as their red values are 89 and
      // 8.
      if (p[0] < 200 || p[1] < 200 || p[2] < 200) continue;
      // The conditional picks one of the two counters itself, and the increment applies to that
      // one.
      ++(x >= 285 && x <= 1634 && y >= 135 && y <= 180 ? inside : outside);
    }
  // A loose lower bound proves that text was drawn without tying the test to exact glyph shapes.
  EXPECT_GT(inside, 500) << Status(view);
  EXPECT_EQ(outside, 0);
}

// The window is hidden by a scale of zero, not by deactivation. Opening runs over several frames,
// whereas Retry sets the scale back within the click, so no Step comes between the click and the
// check.
TEST_F(PreInitViewTest, NetworkErrorWindow_OpensByTweenAndRetryClosesAtOnce) {
  PreInitView& view = MakeView();
  Step();
  ASSERT_EQ(view._errorWindow->transform().localScale(), (engine::Vec3{0, 0, 0}));
  view.OpenNetworkErrorWindow();
  // One sixth of a second is 10 frames; 12 leave a margin of two.
  Step(12);  // 1/6 s at 60 frames a second, and a little more
  EXPECT_EQ(view._errorWindow->transform().localScale(), (engine::Vec3{1, 1, 1}));
  EXPECT_FLOAT_EQ(view._mask->color.a, 0.7f);

  view._retryButton->Click();
  EXPECT_EQ(view._errorWindow->transform().localScale(), (engine::Vec3{0, 0, 0}));
  Step(12);
  EXPECT_FLOAT_EQ(view._mask->color.a, 0.0f);
}

// No state change or Step happens before the check, so the label has its text as soon as the view
// is instantiated.
TEST_F(PreInitViewTest, PreInitText_ShowsItsKeyText) {
  PreInitView& view = MakeView();
  auto* retry = view.sceneObject().transform().Find("ErrorWindow/RetryButton");
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->sceneObject().GetComponent<engine::Text>()->text, "Retry");
}

// ---- loading background ----

class LoadingBackgroundTest : public BootFixture {
 protected:
  // Writes its own small sprites. The three backgrounds differ in width (4, 8 and 6), so a test
  // can tell from the width alone which one was loaded.
  engine::ApplicationInfo MakeApplicationInfo() override {
    engine::ApplicationInfo app = BootFixture::MakeApplicationInfo();
    app.resourcesPath = folder() + "/resources";
    WriteSprite(app.resourcesPath, "Loading/loading_default", 4, 2);
    WriteSprite(app.resourcesPath, "Loading/loading_bana", 8, 4);
    WriteSprite(app.resourcesPath, "Loading/loading_episode", 6, 3);
    WriteSprite(app.resourcesPath, "Logo/title", 300, 100);
    return app;
  }
  static void WriteSprite(const std::string& root, const std::string& path, int w, int h) {
    engine::Texture2D texture;
    texture.width = w;
    texture.height = h;
    // Four bytes per pixel, all 200: the 4 x 2 sprite takes 32 bytes.
    texture.pixels.assign(static_cast<std::size_t>(w * h * 4), 200);
    // An output stream creates the file but not its folders, so these must exist first.
    std::filesystem::create_directories(std::filesystem::path(root + "/" + path).parent_path());
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and can be loaded right after.
    std::ofstream(root + "/" + path + ".png", std::ios::binary) << *texture.EncodePng();
  }
  // The background as the pre-init view's template configures it.
  LoadingBackground& MakeBackground() {
    // The two refs name the child objects below, so a renamed child needs its ref renamed as well.
    const auto source = engine::Template::Parse(R"({"name": "view", "components": [{"type": "LoadingBackground",
        "fields": {"m_bgTrans": {"ref": "Background"}, "m_title": {"ref": "Title"}, "m_bgImageName": "Loading/loading_default"}}],
        "children": [{"name": "Background", "components": [{"type": "RectTransform"}, {"type": "Image"}]},
                     {"name": "Title", "components": [{"type": "RectTransform"}, {"type": "Image"}]}]})", "view");
    EXPECT_TRUE(source);
    eng().SetActiveScene(eng().CreateScene("Main"));
    engine::SceneObject* object = eng().Instantiate(*source);
    EXPECT_TRUE(object);
    return *object->GetComponent<LoadingBackground>();
  }
  // Tests call this before MakeBackground, because the background chooses its sprite while it is
  // being created.
  ApplicationManager& MakeManager() {
    return *eng().CreateScene("Boot").CreateObject("app").AddComponent<ApplicationManager>();
  }
};

TEST(LoadingBackground, BackgroundScale_IsCappedAt1Point1) {
  EXPECT_FLOAT_EQ(LoadingBackground::BackgroundScale(1707, 960), 1.1f);
  EXPECT_FLOAT_EQ(LoadingBackground::BackgroundScale(2400, 1080), 1.1f);
  EXPECT_LT(LoadingBackground::BackgroundScale(1280, 960), 1.1f);
  // Below the reference width of 1707 the factor shrinks in proportion: 1280 / 1707 * 1.1 is about
  // 0.825.
  EXPECT_FLOAT_EQ(LoadingBackground::BackgroundScale(1280, 960), 1280.0f / 1707.0f * 1.1f);
}

// Uses a 1280 x 960 screen so that the scale stays under its cap; at 1.1 a missing width factor
// would go unnoticed.
TEST_F(LoadingBackgroundTest, Creation_PicksTheSpriteOfTheEnteredIslandAndScalesTheTitle) {
  services().titleLogo = [] { return std::string("Logo/title"); };
  eng().app().screenWidth = 1280;
  eng().app().screenHeight = 960;
  MakeManager().bHasEnteredIsland = true;
  eng().prefs().SetString("EnterIslandType", "bana");
  LoadingBackground& bg = MakeBackground();

  auto* image = bg.m_bgTrans->sceneObject().GetComponent<engine::Image>();
  ASSERT_TRUE(image->sprite);
  EXPECT_EQ(image->sprite->texture->width, 8);
  const float b = LoadingBackground::BackgroundScale(1280, 960);
  EXPECT_EQ(bg.m_bgTrans->transform().localScale(), (engine::Vec3{b, b, 1}));
  // The title takes the pixel size of its sprite, 300 x 100, and is then scaled by the same factor
  // as the background.
  EXPECT_EQ(bg.m_title->sceneObject().GetComponent<engine::RectTransform>()->sizeDelta, (engine::Vec2{300, 100}));
  EXPECT_FLOAT_EQ(bg.m_title->transform().localScale().y, b);
  EXPECT_EQ(bg.m_title->transform().localPosition(), (engine::Vec3{-350, 0, 0}));
}

TEST_F(LoadingBackgroundTest, NotEntered_LoadsTheDefaultAndDisableUnloadsIt) {
  eng().prefs().SetString("EnterIslandType", "episode_3");
  MakeManager();  // bHasEnteredIsland false: the stored type plays no part
  LoadingBackground& bg = MakeBackground();
  auto* image = bg.m_bgTrans->sceneObject().GetComponent<engine::Image>();
  ASSERT_TRUE(image->sprite);
  EXPECT_EQ(image->sprite->texture->width, 4);
  // A weak pointer watches the sprite without keeping it alive; a shared one would hold it, and
  // the last check could not succeed.
  std::weak_ptr<engine::Sprite> loaded = image->sprite;
  bg.SetEnabled(false);
  EXPECT_FALSE(image->sprite);
  EXPECT_TRUE(loaded.expired()) << "the sprite and its texture are released";
}

// ---- forced-restart window ----

class ForceRestartWindowTest : public BootFixture {
 protected:
  // The window the error monitor opens, from its packaged template.
  ForceRestartWindow& MakeWindow() {
    auto source = eng().resources().LoadTemplate("Assets/Prefabs/Window/Update/ForceRestartWindowWithCanvas.prefab");
    EXPECT_TRUE(source);
    eng().SetActiveScene(eng().CreateScene("Main"));
    engine::SceneObject* object = eng().Instantiate(*source);
    EXPECT_TRUE(object);
    return *object->GetComponent<ForceRestartWindow>();
  }
};

// Init may run twice on one window: the second call replaces the button text and brings in the
// close button. A text the service does not know, or no service at all, leaves the key itself on
// display.
TEST_F(ForceRestartWindowTest, Init_ShowsKeysWithoutTextTablesAndTheCloseButtonOnlyWithACallback) {
  ForceRestartWindow& window = MakeWindow();
  window.Init("force_restart_desc", ButtonClickType::Restart, nullptr);
  EXPECT_EQ(window.m_descText->text, "force_restart_desc");
  EXPECT_EQ(window.m_btnText->text, "force_restart_btn");
  EXPECT_FALSE(window.m_btnClose->activeSelf());

  services().gameText = [](const std::string& key) -> std::optional<std::string> {
    // Answers for one key only, which shows that ExitGame asks for a different button text than
    // Restart.
    return key == "common_exit_button" ? std::optional<std::string>("Exit") : std::nullopt;
  };
  int closed = 0;
  window.Init("force_restart_desc", ButtonClickType::ExitGame, [&] { ++closed; });
  EXPECT_EQ(window.m_btnText->text, "Exit");
  EXPECT_TRUE(window.m_btnClose->activeSelf());

  // Tracks the object so that its destruction can be seen after the frame; the plain window
  // reference must not be used from then on.
  engine::Ref<engine::SceneObject> object(&window.sceneObject());
  window.m_btnClose->GetComponent<engine::Button>()->Click();
  Step();
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(object);
}

TEST_F(ForceRestartWindowTest, Start_SetsTheReferenceResolutionFromTheScreen) {
  eng().app().screenWidth = 2400;
  eng().app().screenHeight = 1080;
  ForceRestartWindow& window = MakeWindow();
  Step();
  // The height stays at 960 and the width follows the screen's shape: 960 * 2400 / 1080 is about
  // 2133.
  EXPECT_EQ(window.m_canvasScaler->referenceResolution, (engine::Vec2{960.0f * 2400 / 1080, 960}));
}

TEST_F(ForceRestartWindowTest, ExitGame_QuitsTheApplication) {
  ForceRestartWindow& window = MakeWindow();
  int paused = 0;
  // Counts only calls that pass true, so a resume would not hide a missing or doubled pause.
  services().luaApplicationPause = [&](bool p) { paused += p ? 1 : 0; };
  window.Init("desc", ButtonClickType::ExitGame, nullptr);
  window.OnButtonClick();
  // Quitting is a request recorded by the engine, so the test process carries on and can check it.
  EXPECT_TRUE(eng().quitRequested());
  EXPECT_EQ(paused, 1);
}

}  // namespace
}  // namespace harbor::boot
