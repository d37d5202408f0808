// Camera effects: the half-size distortion texture, the distortion command buffer attached once,
// drags before the drag effect has loaded, the effect player's timing, the caustic animation
// steps and the wave distortion's figures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/material.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/template.h"
#include "engine/scene_object.h"
#include "support/engine_fixture.h"
#include "ui/camera_effects.h"
#include "views/view_content.h"

namespace harbor::ui {
namespace {

// Hands out the drag effect template after a few frames, as a download would, and counts the
// loads; installed while it exists.
class SlowTemplateLoader : public views::ResourcesAssetLoader {
 public:
  // The number of frames a load takes. Tests step two more than this, so the load has finished and
  // its result has been used before they check.
  static constexpr int kFrames = 5;
  int loads = 0;

  SlowTemplateLoader() { views::ViewAssetLoader::Install(this); }
  // Taking the loader out again keeps later tests from calling an object that no longer exists.
  ~SlowTemplateLoader() override { views::ViewAssetLoader::Install(nullptr); }

  engine::Task<std::shared_ptr<const engine::Template>> LoadTemplate(std::string, views::AssetReference) override {
    // Counted before the first wait, so a load that is still running is included.
    ++loads;
    for (int frame = 0; frame < kFrames; ++frame) co_await engine::NextFrame{};
    // The looping system and the disabled recycling keep the effect alive, so a test can still
    // inspect it many frames later.
    co_return engine::Template::Parse(R"({"name": "Drag", "components": [{"type": "EffectPlayer", "fields": {"m_recycleWhenComplete": false}}],
        "children": [{"name": "Waves", "components": [{"type": "ParticleSystem", "fields": {"loop": true}}]}]})",
                                      "Drag");
  }
};

class CameraEffectsTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // The component types have to be registered before a template that names them, such as
    // "CameraPostProcessing", is instantiated.
    RegisterCameraEffects(eng().registry());
    engine::Scene& scene = eng().CreateScene("Main");
    eng().SetActiveScene(scene);
  }
  engine::SceneObject& Create(const char* name) { return eng().activeScene()->CreateObject(name); }
  // An object built from `json`, as content builds it.
  engine::SceneObject& Instantiate(const std::string& json, const char* name) {
    const auto source = engine::Template::Parse(json, name);
    EXPECT_TRUE(source) << name;
    return *eng().Instantiate(*source);
  }
  // A 1080 x 1920 main camera with post-processing and a distortion camera, distortion off.
  CameraPostProcessing& PostProcessing(const std::string& dragAsset = "") {
    // The screen size is set before the cameras are built, because the size of the distortion
    // texture follows from it.
    eng().app().screenWidth = 1080;
    eng().app().screenHeight = 1920;
    // The two cameras refer to each other by object name within one template, so both have to be
    // built together. The distortion effect starts disabled; SetDistortion is what turns it on.
    engine::SceneObject& cameras = Instantiate(R"({"name": "Cameras", "children": [
        {"name": "Main Camera", "components": [{"type": "Camera"},
          {"type": "CameraPostProcessing", "fields": {"m_distortionEffect": {"ref": "Distortion Camera"}}}]},
        {"name": "Distortion Camera", "components": [{"type": "Camera"}, {"type": "DistortionCameraEffect", "enabled": false,
          "fields": {"m_cam": {"ref": "Distortion Camera"}, "m_mainCam": {"ref": "Main Camera"},
                     "m_pointerDragAsset": ")" + dragAsset + R"("}}]}]})",
                                               "Cameras");
    auto* post = cameras.transform().Find("Main Camera")->sceneObject().GetComponent<CameraPostProcessing>();
    // Checks that the references between the objects were resolved, so a broken link is reported
    // here and not later in a test.
    EXPECT_TRUE(post && post->m_distortionEffect && post->m_distortionEffect->m_cam && post->m_distortionEffect->m_mainCam);
    return *post;
  }
};

// Switching on attaches the command buffer, enables the effect and creates its texture; switching
// off has to undo all three.
TEST_F(CameraEffectsTest, Distortion_DrawsIntoAHalfSizeTextureAndAttachesOneCommandBuffer) {
  CameraPostProcessing& post = PostProcessing();
  engine::Camera& main = *post.m_cam;
  DistortionCameraEffect& effect = *post.m_distortionEffect;
  EXPECT_TRUE(main.GetCommandBuffers(engine::CameraEvent::BeforeImageEffects).empty());

  post.SetDistortion(true);
  // The second call finds the effect already on and must not attach a second buffer, which would
  // apply the distortion twice.
  post.SetDistortion(true);
  const auto buffers = main.GetCommandBuffers(engine::CameraEvent::BeforeImageEffects);
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_EQ(buffers[0]->name, "distortion");
  ASSERT_EQ(buffers[0]->commands().size(), 3u);
  // The command buffer works at the full width of 1080, while the distortion camera draws into a
  // texture of half the size, 540 x 960.
  EXPECT_EQ(buffers[0]->commands()[0].width, 1080);
  EXPECT_EQ(buffers[0]->commands()[2].material, post.distortionMaterial());
  ASSERT_TRUE(effect.enabled() && effect.targetTexture());
  EXPECT_EQ(effect.targetTexture()->width(), 540);
  EXPECT_EQ(effect.targetTexture()->height(), 960);
  EXPECT_EQ(effect.m_cam->targetTexture, effect.targetTexture());

  post.SetDistortionFactor(0.25f);
  // The factor and the texture are read from the material after a frame has run.
  Step();
  EXPECT_FLOAT_EQ(post.distortionMaterial()->GetFloat(CameraPostProcessing::kTextureFactor), 0.25f);
  EXPECT_EQ(post.distortionMaterial()->GetTexture(CameraPostProcessing::kDistortionTexture),
            effect.targetTexture()->texture);

  // The texture is given up as well, not just hidden, so its memory is not held while the effect
  // is off.
  post.SetDistortion(false);
  EXPECT_TRUE(main.GetCommandBuffers(engine::CameraEvent::BeforeImageEffects).empty());
  EXPECT_FALSE(effect.enabled());
  EXPECT_FALSE(effect.targetTexture());
}

TEST_F(CameraEffectsTest, DragsBeforeTheDragEffectLoaded_MakeOneEffectThatEndsAtTheLastPointAndPlays) {
  SlowTemplateLoader loader;
  CameraPostProcessing& post = PostProcessing("drag");
  post.SetDistortion(true);
  DistortionCameraEffect& effect = *post.m_distortionEffect;
  engine::Camera& camera = *effect.m_cam;
  const engine::Vec2 points[] = {{100, 200}, {300, 400}, {500, 600}};
  for (engine::Vec2 point : points) {
    // The three drags take three frames, fewer than the five a load needs, so all of them arrive
    // before the effect exists.
    effect.PlayPointerDrag(point);
    Step();
  }
  // Seven more frames make ten in all, enough for the load that the first drag began.
  for (int frame = 0; frame < SlowTemplateLoader::kFrames + 2; ++frame) Step();

  EXPECT_EQ(loader.loads, 1) << "the later drags wait for the first one's load";
  ASSERT_TRUE(effect.m_pointerDragEffect);
  EXPECT_FALSE(effect.m_pointerDragLoading);
  // Drag points are in screen pixels, but the camera draws into the half-size texture, so the last
  // point (500, 600) becomes (250, 300). The depth lies just beyond the near plane, where the
  // camera can see it.
  const engine::Vec3 last = camera.ScreenToWorldPoint({250, 300, camera.nearClipPlane + 0.1f});
  const engine::Vec3 at = effect.m_pointerDragEffect->sceneObject().transform().position();
  EXPECT_FLOAT_EQ(at.x, last.x);
  EXPECT_FLOAT_EQ(at.y, last.y);
  EXPECT_TRUE(effect.m_pointerDragEffect->m_isPlaying);
  auto* waves = effect.m_pointerDragEffect->sceneObject().GetComponentInChildren<engine::ParticleSystem>();
  ASSERT_TRUE(waves);
  // Particles simulated relative to the camera's object move along with it instead of staying
  // behind in the world.
  EXPECT_EQ(waves->simulationSpace, engine::ParticleSystemSimulationSpace::Custom);
  EXPECT_EQ(waves->customSimulationSpace.get(), &camera.sceneObject());
  // Counts the root objects by name, because an extra copy made by one of the waiting drags would
  // not show in m_pointerDragEffect.
  int drags = 0;
  for (const auto& root : eng().activeScene()->roots()) drags += root->name() == "Drag" ? 1 : 0;
  EXPECT_EQ(drags, 1);

  // A drag stopped while its effect still loads leaves the effect stopped once it arrives.
  effect.StopPointerDrag();
  effect.m_pointerDragEffect = {};  // as if it had gone, so the next drag loads one again
  effect.PlayPointerDrag(points[0]);
  // The stop comes in the same frame as the drag, long before the load ends, so it has to be
  // remembered until the effect arrives.
  effect.StopPointerDrag();
  for (int frame = 0; frame < SlowTemplateLoader::kFrames + 2; ++frame) Step();
  EXPECT_EQ(loader.loads, 2);
  ASSERT_TRUE(effect.m_pointerDragEffect);
  EXPECT_FALSE(effect.m_pointerDragEffect->m_isPlaying);
}

// Covers the three running times: no particle system ends at once, a finite one ends after its
// duration, and a looping one has no end.
TEST_F(CameraEffectsTest, EffectPlayer_StopsAfterItsLongestSystemUnlessOneLoops) {
  engine::SceneObject& empty = Instantiate(R"({"name": "Empty", "components": [{"type": "EffectPlayer"}]})", "Empty");
  auto* nothing = empty.GetComponent<EffectPlayer>();
  // A Ref turns false once its object is destroyed, so it can be tested after the recycling, when
  // a plain pointer could not be used.
  engine::Ref<engine::SceneObject> emptyRef(&empty);
  nothing->Play();
  Step();
  EXPECT_FALSE(emptyRef) << "no particle systems: stopped and recycled on the first frame";

  auto* player = Instantiate(R"({"name": "Burst", "components": [{"type": "ParticleSystem", "fields": {"loop": false, "duration": 0.5}},
      {"type": "EffectPlayer", "fields": {"m_recycleWhenComplete": false}}]})",
                             "Burst")
                     .GetComponent<EffectPlayer>();
  player->Play();
  // A repeated Play must leave the running time at 0.5 and not add the duration a second time.
  player->Play();
  EXPECT_FLOAT_EQ(player->m_time, 0.5f);
  // The first 20 steps end before 0.5 seconds have passed and the next 20 go beyond them, so the
  // stop falls in the second half. A timer of -1 marks a player that is not running.
  Step(20);
  EXPECT_TRUE(player->m_isPlaying);
  Step(20);
  EXPECT_FALSE(player->m_isPlaying);
  EXPECT_FLOAT_EQ(player->m_timer, -1);

  auto* looping = Instantiate(R"({"name": "Trail", "components": [{"type": "ParticleSystem", "fields": {"loop": true}},
      {"type": "EffectPlayer"}]})",
                              "Trail")
                      .GetComponent<EffectPlayer>();
  looping->Play();
  Step(200);
  EXPECT_TRUE(looping->m_isPlaying);
  // A running time of -1 stands for no end, which is why 200 steps do not stop the player.
  EXPECT_FLOAT_EQ(looping->m_time, -1);
}

// Packaged resources in the test's own folder, where the caustic frames are written as PNGs.
class CausticContentTest : public CameraEffectsTest {
 protected:
  // The frames are written while the application info is being made, so they are on disk before a
  // test loads them by their resource path.
  engine::ApplicationInfo MakeApplicationInfo() override {
    engine::ApplicationInfo app = CameraEffectsTest::MakeApplicationInfo();
    app.resourcesPath = folder() + "/resources";
    std::filesystem::create_directories(app.resourcesPath + "/Caustics");
    for (int i = 0; i < 4; ++i) {
      engine::Texture2D frame;
      frame.width = frame.height = 1;
      // The red value marks each one-pixel frame: 0, 60, 120 and 180. A test can then tell from
      // the pixel whether the frames were loaded in the listed order.
      frame.pixels = {static_cast<std::uint8_t>(i * 60), 0, 0, 255};
      std::ofstream(app.resourcesPath + "/Caustics/frame" + std::to_string(i) + ".png", std::ios::binary)
          << *frame.EncodePng();
    }
    return app;
  }
};

// Four frames share a cycle of 4/3 seconds, so each step lasts 1/3 second. At 0.5 seconds the
// animation is 1.5 steps in: frame 1, half blended.
TEST_F(CausticContentTest, FourFramesFromContent_AtNineStepsRepeatEvery133SecondsAndBlendWithinAStep) {
  auto source = engine::Template::Parse(R"({"name": "Water", "components": [{"type": "SpriteRenderer"},
    {"type": "CausticEffect", "fields": {"m_intensity": 0.8, "m_offsetScaling": [0.25, 0.5, 2, 3],
      "m_frames": ["Caustics/frame0", "Caustics/frame1", "Caustics/frame2", "Caustics/frame3"]}}]})",
                                        "Water");
  ASSERT_NE(source, nullptr);
  auto* caustic = eng().Instantiate(*source)->GetComponent<CausticEffect>();
  ASSERT_NE(caustic, nullptr);
  ASSERT_EQ(caustic->m_frames.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(caustic->m_frames[static_cast<std::size_t>(i)], nullptr) << i;
    EXPECT_EQ(caustic->m_frames[static_cast<std::size_t>(i)]->pixels[0], i * 60) << "frame " << i << " in order";
  }
  Step();  // Start
  engine::Material& block = *caustic->m_renderer->material();
  EXPECT_EQ(block.GetColor("_CausticTexSettings"), (engine::Color{0.25f, 0.5f, 2, 3}));
  // The frame just stepped may have moved the timer, so it is set back to 0 for the times below to
  // be exact.
  caustic->m_timer = 0;
  caustic->Advance(0.5f);
  EXPECT_EQ(block.GetTexture("_CausticTex"), caustic->m_frames[1]);
  const engine::Color lerp = block.GetColor("_Lerp");
  EXPECT_FLOAT_EQ(lerp.r, 1);
  EXPECT_FLOAT_EQ(lerp.g, 2);
  EXPECT_NEAR(lerp.b, 0.5f, 1e-4);
  EXPECT_FLOAT_EQ(lerp.a, 0.8f);
  // A full cycle brings the timer to about 1.833 seconds, or 5.5 steps, which wraps around four
  // frames to 1.5 again. The tolerance is wider because 4/3 has no exact float form.
  caustic->Advance(4.0f / 3.0f);
  EXPECT_EQ(block.GetTexture("_CausticTex"), caustic->m_frames[1]) << "one cycle later, the same step";
  EXPECT_NEAR(block.GetColor("_Lerp").b, 0.5f, 1e-3);
}

// The target of 200 x 100 gives an aspect of 2, and the size of 9.8 makes the view 19.6 high and
// 39.2 wide.
TEST_F(CameraEffectsTest, WaveDistortion_KeepsWorldSizeAndFollowsTheCamera) {
  auto* camera = Create("Camera").AddComponent<engine::Camera>();
  camera->targetWidth = 200;
  camera->targetHeight = 100;
  camera->orthographicSize = 9.8f;
  camera->sceneObject().transform().SetPosition({19.6f, 9.8f, -10});
  CustomDistortion settings;
  settings.texture1OffsetScaling = {0.1f, 0.2f, 1, 1};
  settings.textureFactor = 1;
  engine::Material sheet;
  RenderCustomDistortion(settings, *camera, 10.0, sheet);
  EXPECT_EQ(sheet.shader, "Hidden/Custom/Distortion");
  const engine::Color offset = sheet.GetColor("_CameraOffset");
  // 19.6 / 39.2 - 0.5 = 0, and 9.8 / 19.6 - 0.5 = 0 for the height, so this camera position gives
  // no offset on either axis.
  EXPECT_NEAR(offset.r, 19.6f / (2 * 9.8f * 2) - 0.5f, 1e-5);
  EXPECT_NEAR(offset.g, 0.0f, 1e-5);
  const engine::Color st = sheet.GetColor("_Texture1_ST");
  // At time 10 the offsets of 0.1 and 0.2 have grown to 1 and 2; the expected values lie 0.5 below
  // them.
  EXPECT_NEAR(st.r, 0.5f, 1e-5);
  EXPECT_NEAR(st.g, 1.5f, 1e-5);
  EXPECT_NEAR(st.b, 2 * 2, 1e-5);  // k = 2, aspect 2
  // The factor of 1 is divided by k = 2, while the texture scaling above is multiplied by it.
  EXPECT_NEAR(sheet.GetFloat("_TextureFactor"), 0.5f, 1e-5);
  EXPECT_FALSE(sheet.IsKeywordEnabled("_SECOND_WAVE_TEXTURE"));
  ASSERT_TRUE(sheet.GetTexture("_Texture1")) << "a black texture stands in";

  settings.waveTexture2 = std::make_shared<engine::Texture2D>();
  // The same material is used again, so the call has to switch the keyword on in a sheet that was
  // filled without a second texture.
  RenderCustomDistortion(settings, *camera, 10.0, sheet);
  EXPECT_TRUE(sheet.IsKeywordEnabled("_SECOND_WAVE_TEXTURE"));
  EXPECT_EQ(sheet.GetTexture("_Texture2"), settings.waveTexture2);
}

}  // namespace
}  // namespace harbor::ui
