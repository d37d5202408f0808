/*
 * Checks the frame rate, play time, device and scene-object figures that InGameProfiler offers
 * through static calls, and the overlay lines that PerformanceInfo draws. The tests that need a
 * live component build it from JSON in the active scene, advance the engine through Step with
 * frames of chosen length, and read the figures back. Frame lengths are picked so that a measuring
 * interval ends on an exact frame, which makes the expected rates simple divisions. Device values
 * come from the fixture's ApplicationInfo, while the texture and material descriptions are read
 * from objects assembled by hand.
 */
#include <gtest/gtest.h>

#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/template.h"
#include "engine/ui.h"
#include "platform/profiler/in_game_profiler.h"
#include "platform/platform_services.h"
#include "platform/profiler/performance_info.h"
#include "platform_fixture.h"

namespace harbor::platform {
namespace {

class ProfilerTest : public PlatformFixture {
 protected:
  engine::ApplicationInfo MakeApplicationInfo() override {
    // Starts from the base fixture's values so that only the figures these tests check are
    // replaced. 0.625 is exact in binary, so the battery percentage is a true tie at 62.5 and
    // shows which way halves are rounded.
    engine::ApplicationInfo app = PlatformFixture::MakeApplicationInfo();
    app.batteryLevel = 0.625f;
    app.supportedAstcBlocks = "4x4,8x8,12x12";
    app.screenWidth = 1170;
    app.screenHeight = 2532;
    return app;
  }
  // The JSON templates name components by type string, so the platform types have to be in the
  // registry before Instantiate is first called.
  void OnEngineCreated(engine::Engine& engine) override { RegisterPlatformComponents(engine.registry()); }
  // An object of the active scene (made when there is none) built from `json`, as content builds it.
  engine::SceneObject& Instantiate(const std::string& json, const char* name) {
    if (!eng().activeScene()) eng().SetActiveScene(eng().CreateScene("Main"));
    const auto source = engine::Template::Parse(json, name);
    EXPECT_TRUE(source) << name;
    return *eng().Instantiate(*source);
  }
  // `fields` is spliced between the braces of the component's "fields" object, so callers pass
  // bare members such as "m_fpsCheckInterval": 2 without braces of their own. With no argument the
  // profiler keeps its default settings.
  InGameProfiler& MakeProfiler(const std::string& fields = "") {
    return *Instantiate(R"({"name": "Profiler", "components": [{"type": "InGameProfiler", "fields": {)" + fields + "}}]}",
                        "Profiler")
                .GetComponent<InGameProfiler>();
  }
  static constexpr double kFrame = 1.0 / 64;  // exact in binary, so sums of frames are exact
};

TEST_F(ProfilerTest, Fps_MeasuredOncePerInterval) {
  InGameProfiler& profiler = MakeProfiler();
  EXPECT_EQ(InGameProfiler::registered(), &profiler);
  Step();  // Start; its delta counts
  // 1/60 + 62/64 is about 0.985 s, just short of the one-second interval, so the rate still has
  // its initial value.
  Step(62, kFrame);
  EXPECT_EQ(InGameProfiler::fps(), 0) << "63 frames in 0.984 s: no rate yet";
  Step(1, kFrame);
  // The 64th frame takes the sum to 63/64 + 1/60, about 1.001 s, and closes the interval. The rate
  // is frames over real elapsed time, 64 / 1.001 or about 63.9, not a count per nominal second.
  // Multiplying both parts by 64 gives the expression below.
  EXPECT_FLOAT_EQ(InGameProfiler::fps(), 64.0f * 64.0f / (63.0f + 64.0f / 60.0f))
      << "the first frame's delta was 1/60";
  // The count and the elapsed time restart after each measurement, so 64 frames of 1/64 s give
  // exactly 64. The long first frame no longer has an influence.
  Step(64, kFrame);
  EXPECT_FLOAT_EQ(InGameProfiler::fps(), 64.0f);
  EXPECT_EQ(InGameProfiler::roundFps(), 64);
  EXPECT_EQ(InGameProfiler::gameTime(), 2);
}

TEST_F(ProfilerTest, Pause_FrameAfterBackgroundAddsNothing) {
  MakeProfiler();
  // Exactly one second, so the first interval closes here and the frames after the pause are
  // measured on their own.
  Step(64, kFrame);
  eng().SendApplicationPause(true);
  Step(10, 0.25);  // paused: nothing counts
  EXPECT_EQ(InGameProfiler::gameTime(), 1);
  eng().SendApplicationPause(false);
  // A real device reports the whole stay in the background as one long delta. If this 0.3 s
  // counted, the next interval would close early and the rate below would not be 65 frames over
  // exactly 1 s.
  Step(1, 0.3);  // the first frame back counts as zero time
  Step(64, kFrame);
  EXPECT_EQ(InGameProfiler::gameTime(), 2);
  EXPECT_FLOAT_EQ(InGameProfiler::fps(), 65.0f) << "65 frames, the first of them of zero length";
}

TEST_F(ProfilerTest, RoundFps_HalvesGoToTheEvenNeighbour) {
  MakeProfiler(R"("m_fpsCheckInterval": 2)");
  // 59 frames, then 61 frames, each group exactly 2 s long: 29.5 and 30.5 frames per second.
  Step(58, 1.0 / 32);
  // 58/32 + 0.1875 = 2.0 s for 59 frames. The odd last frame makes the interval end exactly on the
  // two-second limit.
  Step(1, 0.1875);
  EXPECT_FLOAT_EQ(InGameProfiler::fps(), 29.5f);
  EXPECT_EQ(InGameProfiler::roundFps(), 30);
  Step(60, 1.0 / 32);
  Step(1, 0.125);
  EXPECT_FLOAT_EQ(InGameProfiler::fps(), 30.5f);
  // The two ties together pin the rule: 29.5 giving 30 rules out truncation, and 30.5 giving 30
  // rules out rounding halves upward.
  EXPECT_EQ(InGameProfiler::roundFps(), 30);
}

TEST_F(ProfilerTest, DeviceFigures_ComeFromTheEngine) {
  // These reads are static and have to answer without a profiler in the scene. Zero also means
  // that nothing is left over from a profiler of an earlier test in the same process.
  EXPECT_EQ(InGameProfiler::fps(), 0) << "no profiler yet";
  EXPECT_EQ(InGameProfiler::gameTime(), 0);
  MakeProfiler();
  EXPECT_EQ(InGameProfiler::batteryLevel(), 62) << "62.5 rounds to the even 62";
  // The three listed block sizes become three set bits, 0, 2 and 5.
  EXPECT_EQ(InGameProfiler::astcSupport(), 0b100101);
  EXPECT_EQ(InGameProfiler::resolution().width, 1170);
  EXPECT_EQ(InGameProfiler::resolution().height, 2532);
  EXPECT_GT(InGameProfiler::monoMemory(), 0);
  EXPECT_EQ(InGameProfiler::processorCount(), eng().app().processorCount);
  eng().app().batteryLevel = -1;
  // A negative level is scaled by 100 like any other and not clamped, so a caller has to treat
  // values below zero itself.
  EXPECT_EQ(InGameProfiler::batteryLevel(), -100);
}

TEST_F(ProfilerTest, LowMemory_AfterStart_LogsAndLeavesCrashBreadcrumb) {
  MakeProfiler();
  eng().SendLowMemory();
  // The warning handler is attached when the component starts, which happens in its first frame
  // and not when it is instantiated.
  EXPECT_EQ(services->firebase.recorder().Count("crashlyticsLog"), 0) << "not before its first frame";
  Step();
  LogCapture log;
  eng().SendLowMemory();
  EXPECT_TRUE(log.Contains("Low memory warning received."));
  EXPECT_EQ(services->firebase.recorder().calls().back(), "crashlyticsLog(Low memory warning received.)");
}

TEST_F(ProfilerTest, GetUIAtlasInfo_DescribesTheFirstImageSprite) {
  auto& root = eng().CreateScene("UI").CreateObject("Panel");
  auto child = std::make_unique<engine::SceneObject>("Icon");
  auto* image = child->AddComponent<engine::Image>();
  // Moving the unique_ptr hands ownership to the parent but leaves the object where it is, so the
  // raw `image` pointer stays valid for the rest of the test.
  root.transform().AddChild(std::move(child));
  EXPECT_EQ(InGameProfiler::GetUIAtlasInfo(&root, false), std::nullopt) << "an image without a sprite";
  image->sprite = std::make_shared<engine::Sprite>();
  // An image without a sprite is passed over, but a sprite without a texture is still described,
  // with null in the texture's place.
  EXPECT_EQ(InGameProfiler::GetUIAtlasInfo(&root, false), "go:Icon-tex:null");
  auto texture = std::make_shared<engine::Texture2D>();
  texture->name = "atlas_ui";
  texture->width = 512;
  texture->height = 256;
  image->sprite->texture = texture;
  EXPECT_EQ(InGameProfiler::GetUIAtlasInfo(&root, false), "go:Icon-tex:atlas_ui 512x256 R8G8B8A8_UNorm");
  // Only the child is switched off. The root stays active, so the missing result comes from the
  // activity check on the image's own object.
  image->sceneObject().SetActive(false);
  EXPECT_EQ(InGameProfiler::GetUIAtlasInfo(&root, false), std::nullopt);
  EXPECT_TRUE(InGameProfiler::GetUIAtlasInfo(&root, true).has_value()) << "inactive ones when asked";
  EXPECT_EQ(InGameProfiler::GetUIAtlasInfo(nullptr, true), std::nullopt);
}

// Leaves the pixel format at its default, which the descriptions print as R8G8B8A8_UNorm.
std::shared_ptr<engine::Texture2D> MakeTexture(const char* name, int width, int height) {
  auto texture = std::make_shared<engine::Texture2D>();
  texture->name = name;
  texture->width = width;
  texture->height = height;
  return texture;
}

TEST_F(ProfilerTest, GetRendererInfo_DescribesMaterialShaderAndMainTexture) {
  auto& root = eng().CreateScene("World").CreateObject("Island");
  EXPECT_EQ(InGameProfiler::GetRendererInfo(&root, true), std::nullopt) << "no renderer";
  auto child = std::make_unique<engine::SceneObject>("Ground");
  auto* renderer = child->AddComponent<engine::MeshRenderer>();
  root.transform().AddChild(std::move(child));
  // Unlike an image without a sprite, a renderer without a material is reported. The text ends at
  // the null material, with no shader or texture part.
  EXPECT_EQ(InGameProfiler::GetRendererInfo(&root, false), "go:Ground-mat:null");
  auto material = std::make_shared<engine::Material>("Harbor/Tile");
  material->name = "tiles";
  // The renderer shares this material, so the later changes made through `material` show up in the
  // next description.
  renderer->sharedMaterial = material;
  EXPECT_EQ(InGameProfiler::GetRendererInfo(&root, false), "go:Ground-mat:tiles-shader:Harbor/Tile True-tex:null");
  material->SetMainTexture(MakeTexture("tiles_atlas", 1024, 512));
  // An empty shader name is printed as null and loses the True that follows a named shader, while
  // the texture part stays.
  material->shader.clear();
  EXPECT_EQ(InGameProfiler::GetRendererInfo(&root, false),
            "go:Ground-mat:tiles-shader:null-tex:tiles_atlas 1024x512 R8G8B8A8_UNorm");
  renderer->sceneObject().SetActive(false);
  EXPECT_EQ(InGameProfiler::GetRendererInfo(&root, false), std::nullopt);
  EXPECT_TRUE(InGameProfiler::GetRendererInfo(&root, true).has_value());
}

TEST_F(ProfilerTest, GetSpriteRendererInfo_DescribesTheSpriteTexture) {
  auto& root = eng().CreateScene("World").CreateObject("Item");
  root.AddComponent<engine::MeshRenderer>();
  EXPECT_EQ(InGameProfiler::GetSpriteRendererInfo(&root, false), std::nullopt) << "only sprite renderers count";
  auto* sprite = root.AddComponent<engine::SpriteRenderer>();
  // The component comes with a material already, so the name can be set without assigning one
  // first.
  sprite->sharedMaterial->name = "Sprites-Default";
  EXPECT_EQ(InGameProfiler::GetSpriteRendererInfo(&root, false),
            "go:Item-mat:Sprites-Default-shader:Sprites/Default True-tex:null");
  // The sprite covers only 64x64 of the texture, yet the description gives the size of the whole
  // texture, 256x256.
  sprite->sprite = engine::Sprite::Create(MakeTexture("items", 256, 256), {0, 0, 64, 64});
  sprite->sharedMaterial = nullptr;
  // Here a null material does not end the text as it does for a mesh renderer, because the texture
  // comes from the sprite and is still known.
  EXPECT_EQ(InGameProfiler::GetSpriteRendererInfo(&root, false), "go:Item-mat:null-shader:null-tex:items 256x256 R8G8B8A8_UNorm");
}

TEST(PerformanceInfoFigures, ColoursAndMemoryText) {
  // Each pair sits on both sides of a limit. Green starts at 55 and yellow at 30 frames per
  // second; memory turns yellow at 500 * 1048576 bytes and red at 650 * 1048576. The limit itself
  // belongs to the upper band.
  EXPECT_EQ(PerformanceInfo::FpsColor(55), PerformanceInfo::kGreen);
  EXPECT_EQ(PerformanceInfo::FpsColor(54), PerformanceInfo::kYellow);
  EXPECT_EQ(PerformanceInfo::FpsColor(30), PerformanceInfo::kYellow);
  EXPECT_EQ(PerformanceInfo::FpsColor(29), PerformanceInfo::kRed);
  EXPECT_EQ(PerformanceInfo::MemoryColor(524287999), PerformanceInfo::kGreen);
  EXPECT_EQ(PerformanceInfo::MemoryColor(524288000), PerformanceInfo::kYellow);
  EXPECT_EQ(PerformanceInfo::MemoryColor(681574399), PerformanceInfo::kYellow);
  EXPECT_EQ(PerformanceInfo::MemoryColor(681574400), PerformanceInfo::kRed);
  // The three figures are printed with zero, one and two decimals: 300, 3.5 and 1.01. The extra
  // 10486 bytes are just over a hundredth of 1048576.
  EXPECT_EQ(PerformanceInfo::MemoryText(314572800, 3 * 1048576 + 524288, 1048576 + 10486), "300 /3.5 /1.01mb");
}

TEST_F(ProfilerTest, PerformanceInfo_DrawsFpsThreadAndMemoryLines) {
  // Bytes() returns the stored source by reference, so this replaces it for the whole process. It
  // is set back to nullptr at the end so that later tests don't read these two megabytes.
  LuaHeapSource::Bytes() = [] { return 2LL * 1048576; };
  MakeProfiler();
  engine::SceneObject& object = Instantiate(R"({"name": "Overlay", "components": [{"type": "Text"},
      {"type": "PerformanceInfo", "fields": {"m_fpsText": {"ref": ""}}}]})",
                                            "Overlay");
  auto* text = object.GetComponent<engine::Text>();
  auto* info = object.GetComponent<PerformanceInfo>();
  ASSERT_TRUE(info && info->m_fpsText.get() == text);
  // 130 frames of 1/64 s are 2.03 s, so two one-second measurements have finished.
  Step(130, kFrame);
  EXPECT_EQ(info->fpsLine().text, "64");
  EXPECT_EQ(info->fpsLine().color, PerformanceInfo::kGreen);
  EXPECT_EQ(text->text, "64");
  const std::string threads = std::to_string(eng().workers().threadCount());
  // rfind with position 0 is a starts-with test. The rest of the line is left open.
  EXPECT_EQ(info->threadLine().text.rfind(threads + " / " + threads + " / ", 0), 0u);
  EXPECT_EQ(info->memLine().text.substr(0, 4), "300 ") << "the device figure of the profile";
  EXPECT_NE(info->memLine().text.find("/2.00mb"), std::string::npos);
  EXPECT_EQ(info->memLine().color, PerformanceInfo::kGreen);
  std::vector<std::string> drawn;
  for (const auto& c : eng().overlay().commands())
    if (c.kind == engine::DrawCommand::Kind::Label) drawn.push_back(c.text);
  // Comparing the complete label list also fixes the drawing order and shows that nothing else in
  // the scene draws a label.
  EXPECT_EQ(drawn, (std::vector<std::string>{info->fpsLine().text, info->threadLine().text, info->memLine().text}));

  info->SetFpsOnly(true);
  // The switch shows in the commands of the next frame. The list then holds a single label, so
  // commands of earlier frames don't pile up.
  Step();
  drawn.clear();
  for (const auto& c : eng().overlay().commands())
    if (c.kind == engine::DrawCommand::Kind::Label) drawn.push_back(c.text);
  EXPECT_EQ(drawn, std::vector<std::string>{"64"});
  LuaHeapSource::Bytes() = nullptr;
}

}  // namespace
}  // namespace harbor::platform
