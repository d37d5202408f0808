// Graphics settings: the switches reach the current camera's post-processing as the player set
// them, global shader keywords and the unscaled shader time; then both settings and ray tests
// driven from Lua in an environment built the way the game builds it.
#include <gtest/gtest.h>

#include <memory>

#include "engine/collider2d.h"
#include "engine/physics.h"
#include "engine/shader_globals.h"
#include "lua/lua/lua_host_lua.h"
#include "lua/lua_bindings.h"
#include "luabind/luabind.h"
#include "support/engine_fixture.h"
#include "support/lua_snippet.h"
#include "ui/graphics_settings.h"
#include "ui/lua/ui_raycast_graphics_lua.h"

namespace harbor::ui {
namespace {

// A camera effect that records what the settings switched on it.
class RecordingPostProcessing : public SwitchablePostProcessing {
  HARBOR_COMPONENT(RecordingPostProcessing)
 public:
  bool distortion() const override { return m_distortion; }
  void SetDistortion(bool on) override {
    // Counts changes of value, not calls: the comparison comes before the store, so setting the
    // same value again adds nothing.
    if (on != m_distortion) ++distortionChanges;
    m_distortion = on;
  }
  float distortionFactor() const override { return m_factor; }
  void SetDistortionFactor(float factor) override { m_factor = factor; }

  int distortionChanges = 0;

 private:
  bool m_distortion = false;
  // Starts at 1 so that a test can tell an untouched factor from the values it sends, such as 3 or
  // 0.25.
  float m_factor = 1;
};

// Neither camera is made current in SetUp; each test hands one to SetPostProcessing itself, which
// lets the tests also cover the state with no current component.
class GraphicsSettingsTest : public harbor::testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    scene = &eng().CreateScene("Boot");
    eng().SetActiveScene(*scene);
    settings = scene->CreateObject("Settings").AddComponent<GraphicsSettings>();
    first = Camera("MainCamera");
    second = Camera("OtherCamera");
  }
  // Each effect sits on an object of its own, so one camera can be destroyed without the other.
  // The pointer is not owned and dangles once that object is destroyed.
  RecordingPostProcessing* Camera(const std::string& name) {
    return scene->CreateObject(name).AddComponent<RecordingPostProcessing>();
  }

  engine::Scene* scene = nullptr;
  GraphicsSettings* settings = nullptr;
  RecordingPostProcessing* first = nullptr;
  RecordingPostProcessing* second = nullptr;
};

// Image effect calls made with no current component are dropped, not saved for later: the
// component that arrives next gets distortion off and keeps its factor of 1 instead of taking the
// 3.
TEST_F(GraphicsSettingsTest, ImageEffectWithoutCurrentComponent_ChangesNothing) {
  settings->EnableImageEffect("CustomDistortion", true);
  EXPECT_FALSE(settings->distortionEnable());
  settings->SetCustomDistortionFactor(3);
  settings->SetPostProcessing(first);
  // Post-processing counts as on from the start, so a first component is enabled without any call
  // to EnablePostProcess.
  EXPECT_TRUE(first->enabled());
  EXPECT_FALSE(first->distortion());
  EXPECT_FLOAT_EQ(first->distortionFactor(), 1);

  settings->EnableImageEffect("CustomDistortion", true);
  EXPECT_TRUE(first->distortion());
  settings->EnableImageEffect("Bloom", false);  // other names only re-apply
  EXPECT_TRUE(first->distortion());
  settings->SetCustomDistortionFactor(0.25f);
  EXPECT_FLOAT_EQ(first->distortionFactor(), 0.25f);
}

TEST_F(GraphicsSettingsTest, SwitchesFollowTheCurrentComponent) {
  settings->SetPostProcessing(first);
  settings->EnableImageEffect("CustomDistortion", true);
  settings->EnablePostProcess(false);
  EXPECT_FALSE(first->enabled());

  // A new camera's component gets the stored switches; the old one keeps what it had.
  settings->SetPostProcessing(second);
  // Both stored values are applied as soon as the component becomes current, with no further
  // switch call.
  EXPECT_FALSE(second->enabled());
  EXPECT_TRUE(second->distortion());

  settings->UnsetPostProcessing(first);  // not current: stays
  EXPECT_EQ(settings->postProcessing(), second);
  settings->EnablePostProcess(true);
  EXPECT_TRUE(second->enabled());
  // The old camera was switched off while it was current and nothing reaches it afterwards, so
  // turning post-processing on again leaves it off.
  EXPECT_FALSE(first->enabled());

  // The reset clears the stored distortion and applies that to the current component, but leaves
  // the main switch alone.
  settings->ResetImageEffects();
  EXPECT_FALSE(second->distortion());
  EXPECT_TRUE(second->enabled());  // post-processing itself stays on
  EXPECT_TRUE(settings->postProcessEnable());

  settings->UnsetPostProcessing(second);
  EXPECT_EQ(settings->postProcessing(), nullptr);
  settings->EnablePostProcess(false);
  // With nothing current the call above has no component to reach, so this one keeps its last
  // state.
  EXPECT_TRUE(second->enabled());
}

TEST_F(GraphicsSettingsTest, ReapplyingTheSameSwitch_SetsDistortionOnce) {
  settings->SetPostProcessing(first);
  for (int i = 0; i < 3; ++i) settings->EnableImageEffect("CustomDistortion", true);
  settings->EnablePostProcess(true);
  // Three equal switches and one re-apply leave a single change, from off to on.
  EXPECT_EQ(first->distortionChanges, 1);
}

TEST_F(GraphicsSettingsTest, DestroyedComponent_IsForgotten) {
  settings->SetPostProcessing(first);
  // The settings are not told that the component goes away; after the step they have to answer
  // null by themselves instead of a dangling pointer.
  eng().Destroy(&first->sceneObject());
  Step();
  EXPECT_EQ(settings->postProcessing(), nullptr);
  settings->EnableImageEffect("CustomDistortion", true);  // nothing current: ignored
  settings->SetPostProcessing(second);
  // The switch made in between was dropped, so the new component starts without distortion.
  EXPECT_FALSE(second->distortion());
}

TEST_F(GraphicsSettingsTest, ShaderKeywordsAndUnscaledTime) {
  GraphicsSettings::SetShaderKeyword("_FOG_ON", true);
  EXPECT_TRUE(engine::Shader::IsKeywordEnabled("_FOG_ON"));
  GraphicsSettings::SetShaderKeyword("_FOG_ON", false);
  // Switching off a keyword that was never switched on has to go through without failing.
  GraphicsSettings::SetShaderKeyword("_NEVER_SET", false);
  EXPECT_FALSE(engine::Shader::IsKeywordEnabled("_FOG_ON"));

  eng().SetTimeScale(0);
  // Thirty steps of 0.1 make about 3 seconds of unscaled time, which is why the shader value is
  // expected above 2.9 while the scaled time stays at exactly 0.
  Step(30, 0.1);
  const float published = engine::Shader::GetGlobalFloat("_UnscaledTime");
  EXPECT_NEAR(published, eng().time().unscaledTime, 1e-4);
  EXPECT_GT(published, 2.9f);  // the paused game's time stands still, the shader's does not
  EXPECT_EQ(eng().time().time, 0);
}

TEST_F(GraphicsSettingsTest, Lua_SwitchesSettingsAndKeywordsThroughTheGameEnvironment) {
  // Both Lua tests make these calls, so adding the bindings again has to work when they run in one
  // process. They come before RegisterLuaBindings, which fills this environment.
  lua::AddLuaHostBindings();
  AddRaycastGraphicsLuaBindings();
  luabind::Environment env;
  lua::RegisterLuaBindings(env);
  // The recording class exists only in this test, so it is registered here, together with its
  // base, whose members the script uses.
  env.Class<RecordingPostProcessing, SwitchablePostProcessing>("RecordingPostProcessing");
  // The pointer is passed as the base type, the one the settings deal in.
  env.SetGlobal("cameraEffect", static_cast<SwitchablePostProcessing*>(first));

  // The script repeats the C++ rules: a switch without a current component is ignored, later ones
  // reach the effect. The keyword function is static in C++ but called with a colon here, so its
  // binding has to accept the settings object in front.
  EXPECT_TRUE(harbor::testing::RunsInLua(env, R"(
    local settings = GraphicsSettings.Instance
    assert(settings ~= nil)
    settings:EnableImageEffect("CustomDistortion", true)
    assert(not cameraEffect.distortion, "no current component yet")
    settings:SetPostProcessing(cameraEffect)
    settings:EnableImageEffect("CustomDistortion", true)
    assert(cameraEffect.distortion)
    settings:SetCustomDistortionFactor(0.5)
    assert(cameraEffect.distortionFactor == 0.5)
    settings:EnablePostProcess(false)
    assert(not cameraEffect.enabled)
    settings:ResetImageEffects()
    assert(not cameraEffect.distortion)
    settings:SetShaderKeyword("_SNOW", true)
    settings:UnsetPostProcessing(cameraEffect)
  )"));
  EXPECT_TRUE(engine::Shader::IsKeywordEnabled("_SNOW"));
  EXPECT_EQ(settings->postProcessing(), nullptr);
  // The reset in the script cleared only the distortion and the component was then unset, so it
  // stays disabled.
  EXPECT_FALSE(first->enabled());
  EXPECT_FALSE(first->distortion());
}

TEST_F(GraphicsSettingsTest, Lua_RaycastWithHitAnswersHitRecords) {
  lua::AddLuaHostBindings();
  AddRaycastGraphicsLuaBindings();
  luabind::Environment env;
  lua::RegisterLuaBindings(env);
  engine::SceneObject& crate = scene->CreateObject("Crate");
  // The crate's front face is at 5 - 0.5 = 4.5, while its flat shape lies in the plane z 5. One
  // object therefore gives the same ray 4.5 in the 3D test and 5 in the crossing test. Within the
  // plane, a ray from x -3 meets the edge at -0.5 after 2.5.
  crate.transform().SetPosition({0, 0, 5});
  // On layer 3 the mask 1 << 2 passes the crate by and 1 << 3 finds it.
  crate.SetLayer(3);
  crate.AddComponent<engine::BoxCollider>();
  crate.AddComponent<engine::BoxCollider2D>();

  EXPECT_TRUE(harbor::testing::RunsInLua(env, R"(
    local ray = Ray(Vec3(0, 0, 0), Vec3(0, 0, 2))
    local hit = RaycastWithHit.Raycast(ray)
    assert(hit.collider ~= nil and hit.collider.sceneObject.name == "Crate")
    assert(math.abs(hit.distance - 4.5) < 1e-4 and math.abs(hit.point.z - 4.5) < 1e-4)
    assert(hit.normal.z == -1)
    assert(RaycastWithHit.RaycastWithLengthAndLayerMask(ray, 4, -1).collider == nil)
    assert(RaycastWithHit.RaycastWithLengthAndLayerMask(ray, 10, 1 << 2).collider == nil)
    assert(RaycastWithHit.RaycastWithLengthAndLayerMask(ray, 10, 1 << 3).collider ~= nil)

    local flat = RaycastWithHit.Raycast2D(Vec2(-3, 0), Vec2(1, 0))
    assert(flat.collider ~= nil and math.abs(flat.distance - 2.5) < 1e-4)
    assert(RaycastWithHit.Raycast2D(Vec2(-3, 0), Vec2(-1, 0)).collider == nil)
    local crossed = RaycastWithHit.Raycast2DWithLengthAndLayerMask(ray, 10, -1)
    assert(crossed.collider ~= nil and math.abs(crossed.distance - 5) < 1e-4)
    kept = crossed
  )"));
  // The script left its last hit in the global kept, which outlives that run because the
  // environment is the same. Once the crate is gone the record has to read nil for the collider.
  eng().Destroy(&crate);
  Step();
  EXPECT_TRUE(harbor::testing::RunsInLua(env, "assert(kept.collider == nil)"));
}

}  // namespace
}  // namespace harbor::ui
