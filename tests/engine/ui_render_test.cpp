/*
 * Builds small UI trees from JSON, runs the engine for a frame and checks the pixels that the
 * software renderer produces. Build instantiates the tree; Frame steps the engine, writes a PNG
 * and has a Python script turn it into raw pixels held by a Picture. Positions in the JSON count
 * up from the bottom of the screen while picture rows count down from the top, so on the 200 high
 * screen a rectangle from 130 to 170 covers rows 30 to 69. Tests that loop over variants destroy
 * their canvas at the end of each round. The input device and the log hook are reached through
 * static accessors, so the tests using them put them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/renderer.h"
#include "engine/rich_text.h"
#include "engine/scene_object.h"
#include "engine/software_renderer.h"
#include "engine/sprite.h"
#include "engine/template.h"
#include "engine/ui.h"
#include "support/engine_fixture.h"

namespace harbor::engine {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

// A PNG read back by the tests' own decoder (tests/support/png_to_rgba.py, Python's zlib).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  // Four bytes a pixel, row after row. At(100, 49) in a 320 wide picture starts at (49 * 320 +
  // 100) * 4 = 63120. Nothing checks the range, so x and the row must lie inside the picture.
  Rgba At(int x, int rowFromTop) const {
    const std::size_t i = (static_cast<std::size_t>(rowFromTop) * width + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }
};

// Runs the script as a separate process and reads the file it writes: width and height as text,
// one separator character, then the pixel bytes. If the script fails, the test is marked failed
// and an empty 0 x 0 picture comes back.
Picture Decode(const std::string& png, const std::string& raw) {
  const std::string command = "python3 " + std::string(HARBOR_SOURCE_DIR) + "/tests/support/png_to_rgba.py '" + png +
                              "' '" + raw + "'";
  Picture picture;
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "the decoder refused " << png;
    return picture;
  }
  std::ifstream in(raw, std::ios::binary);
  in >> picture.width >> picture.height;
  // Reading the height stops in front of the separator. Left in place, it would become the first
  // pixel byte and shift the whole picture by one. Just one character may be dropped, as a pixel
  // byte can itself look like white space.
  in.get();
  // Stream buffer iterators take the bytes as they are, whereas formatted reading would skip those
  // that equal white space, such as 32.
  picture.pixels.assign(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(picture.pixels.size(), static_cast<std::size_t>(picture.width) * picture.height * 4);
  return picture;
}

// All three colour channels must be above half, so the faint edges of white glyphs do not count,
// and neither does a pure colour such as red.
bool IsInk(Rgba p) { return p[0] > 128 && p[1] > 128 && p[2] > 128; }

struct Box {
  int left, top, right, bottom;  // pixel columns and rows from the top, inclusive
  bool Contains(int x, int row) const { return x >= left && x <= right && row >= top && row <= bottom; }
};

// The frame of a 320 x 200 screen drawn with the product's faces.
class UiRenderTest : public testing::EngineFixture {
 protected:
  // Starts from the base fixture's settings and changes the font list and the screen size. The
  // pixel positions in the tests below are worked out for 320 x 200.
  ApplicationInfo MakeApplicationInfo() override {
    ApplicationInfo app = EngineFixture::MakeApplicationInfo();
    app.fontFaces.clear();
    app.screenWidth = 320;
    app.screenHeight = 200;
    return app;
  }

  SceneObject& Build(const std::string& json) {
    std::string error;
    auto source = Template::Parse(json, "Ui", &error);
    EXPECT_TRUE(source) << error;
    // A scene is made just when none is active yet. A test that sets up its own world first
    // therefore gets its UI built with that world still active.
    if (!eng().activeScene()) eng().SetActiveScene(eng().CreateScene("Ui"));
    return *eng().Instantiate(*source);
  }

  // Steps before drawing, so that a tree just built or a value just set has been through an
  // update. Each call thus moves the engine on by one frame. It overwrites the same two files, but
  // a Picture holds its own copy of the pixels.
  Picture Frame() {
    Step();
    const std::string png = folder() + "/frame.png";
    std::string error;
    EXPECT_TRUE(SoftwareRenderer::RenderFrameToPng(eng(), png, &error)) << error;
    return Decode(png, folder() + "/frame.rgba");
  }

  // Ink pixels inside and outside the box.
  static std::pair<int, int> Ink(const Picture& picture, Box box) {
    // The conditional below picks which of the two counters is incremented. They are returned as
    // inside first, then outside.
    int inside = 0, outside = 0;
    for (int row = 0; row < picture.height; ++row)
      for (int x = 0; x < picture.width; ++x)
        if (IsInk(picture.At(x, row))) ++(box.Contains(x, row) ? inside : outside);
    return {inside, outside};
  }
};

// An overlay canvas without a scaler: one unit a pixel from the screen's bottom left.
const char* const kCanvas = R"({"name": "Canvas", "components": [{"type": "Canvas"}], "children": [%s]})";

// Puts the children in place of the two characters %s by plain text replacement, not by
// formatting, so a percent sign in their JSON has no special meaning.
std::string Canvas(const std::string& children) {
  std::string json = kCanvas;
  return json.replace(json.find("%s"), 2, children);
}

TEST_F(UiRenderTest, Image_ShowsItsColourOverItsRectangleOnly) {
  // An overlay canvas, and a camera canvas without its camera, which is drawn as an overlay.
  for (const char* mode : {"0", "1"}) {
    SceneObject& canvas = Build(R"({"name": "Canvas", "components": [{"type": "Canvas", "fields": {"renderMode": )" +
                                std::string(mode) + R"(}}], "children": [
        {"name": "Red", "transform": {"position": [100, 150, 0]}, "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [80, 40]}},
        {"type": "Image", "fields": {"color": [1, 0, 0, 1]}}]}]})");
    const Picture frame = Frame();
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 200);
    // 60..139 wide, 130..169 high from the bottom: rows 30..69 from the top.
    EXPECT_EQ(frame.At(100, 49), (Rgba{255, 0, 0, 255})) << "its centre, render mode " << mode;
    // Two opposite corners, which are the outermost pixels that still belong to the rectangle.
    for (auto [x, row] : {std::pair{60, 30}, {139, 69}})
      EXPECT_EQ(frame.At(x, row), (Rgba{255, 0, 0, 255})) << x << ", render mode " << mode;
    // One pixel beyond the left, right, top and bottom edges, where the black background has to
    // show.
    for (auto [x, row] : {std::pair{59, 49}, {140, 49}, {100, 29}, {100, 70}})
      EXPECT_EQ(frame.At(x, row), (Rgba{0, 0, 0, 255})) << "outside at " << x << "," << row << ", render mode " << mode;
    // Takes this round's canvas away so that it cannot stand in for the one built in the next
    // round.
    eng().Destroy(&canvas);
  }
}

TEST_F(UiRenderTest, Slider_FillsItsShareOfTheTrack) {
  // The fillRect path starts below the template's root, the Canvas, so it reads Slider/Fill even
  // though the component sits on Slider itself. The fill's pivot is on its left edge at -100,
  // which puts that edge at column 160 - 100 = 60 and lets it grow to the right.
  SceneObject& root = Build(Canvas(R"({"name": "Slider", "transform": {"position": [160, 100, 0]}, "components": [
      {"type": "RectTransform", "fields": {"sizeDelta": [200, 20]}},
      {"type": "Image", "fields": {"color": [0, 0, 1, 1]}},
      {"type": "Slider", "fields": {"minValue": 10, "maxValue": 20, "fillRect": {"ref": "Slider/Fill"}}}],
    "children": [{"name": "Fill", "transform": {"position": [-100, 0, 0]}, "components": [
      {"type": "RectTransform", "fields": {"sizeDelta": [0, 0], "pivot": [0, 0.5]}},
      {"type": "Image", "fields": {"color": [0, 1, 0, 1]}}]}]})"));
  auto* slider = root.transform().GetChild(0).sceneObject().GetComponent<Slider>();
  ASSERT_TRUE(slider);
  // The two ends of the range and two values between them. At 12.5 the share is 2.5 / 10, so 50 of
  // the 200 columns are green. The numbers are exact in float, so the cast to int loses nothing.
  for (float value : {10.0f, 12.5f, 15.0f, 20.0f}) {
    slider->SetValue(value);
    const Picture frame = Frame();
    int green = 0, blue = 0;
    for (int x = 0; x < frame.width; ++x) {
      // Row 100 runs through the track, which covers rows 90 to 109.
      const Rgba p = frame.At(x, 100);
      green += p == Rgba{0, 255, 0, 255};
      blue += p == Rgba{0, 0, 255, 255};
    }
    EXPECT_EQ(green, static_cast<int>(200 * (value - 10) / 10)) << value;
    // Fill and remaining track together are as wide as the track: no gap between them and nothing
    // sticking out.
    EXPECT_EQ(green + blue, 200) << value;
    // At the minimum the fill has no width, so there is no green pixel to look for.
    if (green > 0) {
      EXPECT_EQ(frame.At(60, 100), (Rgba{0, 255, 0, 255})) << "the fill starts at the track's left";
    }
  }
}

TEST_F(UiRenderTest, Texts_DrawInkOnlyInsideTheirRectangleInEveryScript) {
  const char* const texts[] = {"Harbor", "Гавань", "港口", "みなと", "항구"};
  // Both text components take the same field names, so a single JSON with the type pasted in
  // serves for each.
  for (const char* component : {"RichText", "Text"}) {
    for (const char* text : texts) {
      SceneObject& canvas = Build(Canvas(std::string(R"({"name": "Label", "transform": {"position": [160, 100, 0]},
          "components": [{"type": "RectTransform", "fields": {"sizeDelta": [200, 60]}},
          {"type": ")") + component + R"(", "fields": {"text": ")" + text + R"(", "fontSize": 36, "font": "Body",
           "color": [1, 1, 1, 1]}}]})"));
      // The label is 200 x 60 around (160, 100), which gives columns 60 to 259 and rows 70 to 129.
      const auto [inside, outside] = Ink(Frame(), {60, 70, 259, 129});
      // A low floor out of the 12000 pixels in the box: it shows that something was drawn, not
      // that the glyphs have the right shape.
      EXPECT_GT(inside, 60) << component << " " << text << ": glyphs drawn";
      EXPECT_EQ(outside, 0) << component << " " << text;
      eng().Destroy(&canvas);
    }
  }
}

TEST_F(UiRenderTest, CanvasScaler_CentresAndScalesTheUiForTheScreen) {
  // Reference 160 x 100 on a 320 x 200 screen: twice the size, around the screen's centre.
  Build(R"({"name": "Canvas", "components": [{"type": "RectTransform"}, {"type": "Canvas"},
      {"type": "CanvasScaler", "fields": {"referenceResolution": [160, 100]}}],
    "children": [{"name": "Dot", "transform": {"position": [20, 0, 0]}, "components": [
      {"type": "RectTransform", "fields": {"sizeDelta": [10, 10]}},
      {"type": "Image", "fields": {"color": [1, 1, 0, 1]}}]}]})");
  Step();  // the scaler places the canvas after the first frame's updates
  const Picture frame = Frame();
  // Centre (160 + 40, 100), 20 x 20: columns 190..209, rows 90..109.
  for (auto [x, row] : {std::pair{190, 90}, {209, 109}, {200, 100}})
    EXPECT_EQ(frame.At(x, row), (Rgba{255, 255, 0, 255})) << x << "," << row;
  // The pixels just past each edge stay black, so the scaled square is neither too large nor
  // shifted.
  for (auto [x, row] : {std::pair{189, 100}, {210, 100}, {200, 89}, {200, 110}})
    EXPECT_EQ(frame.At(x, row), (Rgba{0, 0, 0, 255})) << x << "," << row;
}

TEST_F(UiRenderTest, Frame_DrawsTheMainCameraWorldUnderTheOverlay) {
  Scene& world = eng().CreateScene("World");
  // Made active before Build runs, which then keeps this scene instead of creating its own.
  eng().SetActiveScene(world);
  SceneObject& camera = world.CreateObject("Camera");
  camera.SetTag("MainCamera");
  camera.transform().SetPosition({0, 0, -10});
  auto* cam = camera.AddComponent<Camera>();
  cam->orthographicSize = 1;  // 100 pixels a unit on a 200 high screen
  // The alpha of 0 is deliberate: the finished frame is still expected to be opaque. The blue of
  // 0.5 becomes 128 of 255.
  cam->backgroundColor = {0, 0, 0.5f, 0};
  Build(Canvas(R"({"name": "Corner", "transform": {"position": [20, 180, 0]}, "components": [
      {"type": "RectTransform", "fields": {"sizeDelta": [20, 20]}},
      {"type": "Image", "fields": {"color": [1, 1, 1, 1]}}]})"));
  const Picture frame = Frame();
  // The square is 20 x 20 around (20, 180), so it covers columns and rows 10 to 29 from the top
  // left.
  EXPECT_EQ(frame.At(20, 20), (Rgba{255, 255, 255, 255})) << "the overlay";
  EXPECT_EQ(frame.At(160, 100), (Rgba{0, 0, 128, 255})) << "the camera's background around it, opaque";
}

TEST_F(UiRenderTest, CameraCanvasWithoutItsCamera_TakesTapsWhereItIsDrawn) {
  // A main camera that would place the canvas elsewhere, were hits read through it.
  Scene& world = eng().CreateScene("World");
  eng().SetActiveScene(world);
  SceneObject& camera = world.CreateObject("Camera");
  camera.SetTag("MainCamera");
  camera.transform().SetPosition({0, 0, -10});
  camera.AddComponent<Camera>()->orthographicSize = 1;
  Build(R"({"name": "Input", "components": [{"type": "EventSystem"}, {"type": "StandaloneInputModule"}]})");
  SceneObject& canvas = Build(R"({"name": "Canvas", "components": [
      {"type": "Canvas", "fields": {"renderMode": 1}}, {"type": "GraphicRaycaster"}], "children": [
      {"name": "Red", "transform": {"position": [100, 150, 0]}, "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [80, 40]}},
        {"type": "Image", "fields": {"color": [1, 0, 0, 1]}},
        {"type": "Button"}]}]})");
  int clicks = 0;
  // The counter is captured by reference and keeps its count across both taps.
  canvas.transform().Find("Red")->sceneObject().GetComponent<Button>()->onClick.Add([&] { ++clicks; });
  // Drawing comes first: it runs a frame before any touch and confirms where the button is on the
  // screen, so the taps can be judged against what is visible.
  const Picture frame = Frame();
  ASSERT_EQ(frame.At(100, 49), (Rgba{255, 0, 0, 255})) << "drawn at 100, 150 from the bottom";
  // Row 190 from the top is close to the bottom left corner, where the first tap goes; that tap
  // must miss the button.
  ASSERT_NE(frame.At(10, 190), (Rgba{255, 0, 0, 255}));
  InputDevice& device = InputDevice::Get();
  // Clears any touch left on the shared device before the taps begin.
  device.Reset();
  struct Tap {
    Vec2 at;
    int clicks;
  };
  // Touch positions count up from the bottom like the canvas units, so (100, 150) is the button's
  // centre. The expected clicks are running totals: 0 after the miss, 1 after the hit.
  for (const Tap tap : {Tap{{10, 10}, 0}, Tap{{100, 150}, 1}}) {
    // Press and release are each followed by a step of their own, so the input module sees them in
    // separate frames.
    device.BeginTouch(0, tap.at);
    Step();
    device.EndTouch(0);
    Step();
    EXPECT_EQ(clicks, tap.clicks) << "after the tap at " << tap.at.x << ", " << tap.at.y;
  }
  // The device outlives this test, so it is left without touches for the next one.
  device.Reset();
}

TEST_F(UiRenderTest, RichTextWithoutAFont_DrawsNothingAndSaysSoOnce) {
  std::vector<std::string> errors;
  // Attached before the tree is built, so that an error logged while building or laying out is
  // caught as well. Messages of other types are ignored.
  const auto token = Log::mainThreadHook().Add([&](const std::string& message, const std::string&, LogType type) {
    if (type == LogType::Error) errors.push_back(message);
  });
  SceneObject& root = Build(Canvas(R"({"name": "Fontless", "transform": {"position": [160, 100, 0]}, "components": [
      {"type": "RectTransform", "fields": {"sizeDelta": [300, 100]}},
      {"type": "RichText", "fields": {"text": "Merge four", "fontSize": 40}}]})"));
  auto* text = root.transform().Find("Fontless")->sceneObject().GetComponent<RichText>();
  // The box is the whole screen, so the two counts together cover every pixel.
  const auto [inside, outside] = Ink(Frame(), {0, 0, 319, 199});
  EXPECT_EQ(inside + outside, 0) << "nothing to draw with";
  // Changing the text gives the component a reason to lay out again, still without a font. The
  // picture of the next frame is not needed.
  text->SetText("Merge five");
  Frame();
  // The callback writes to the local errors list, so it has to be removed before that list goes
  // out of scope.
  Log::mainThreadHook().Remove(token);
  // Whole strings are compared, so a change to the message's wording, the object's name or the
  // first text must be repeated here.
  EXPECT_EQ(std::count(errors.begin(), errors.end(),
                       "[RichText] 'Fontless' has no font, so its text is not drawn: Merge four"),
            1)
      << "said once, naming the object and its text, however often it lays out";
}

}  // namespace
}  // namespace harbor::engine
