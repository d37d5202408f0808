// Screen and window adaptation: the figures of the camera and canvases for a screen, and a window
// with avatars beside its content fitted onto narrower screens, checked against hand-worked values.
#include <gtest/gtest.h>

#include "engine/camera.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui.h"
#include "support/engine_fixture.h"
#include "views/screen_fitter.h"
#include "views/window_adapter.h"

namespace harbor::views {
namespace {

using engine::RectTransform;
using engine::Vec3;

constexpr float kTolerance = 1e-3f;

class ScreenAdaptationTest : public testing::EngineFixture {
 protected:
  void OnEngineCreated(engine::Engine& engine) override { RegisterScreenAdaptation(engine.registry()); }
  void SetUp() override {
    EngineFixture::SetUp();
    m_scene = &eng().CreateScene("Main");
    eng().SetActiveScene(*m_scene);
  }

  // A window whose 800-unit content panel sits at the root's centre; avatars 300 units wide stand
  // 450 units to either side of the centre, a third of each over the content at 1920 units. Built
  // from a template, as windows are.
  WindowAdapter& MakeWindow(bool left, bool right, float avatarX = 450) {
    const std::string x = std::to_string(avatarX);
    std::string fields = R"("m_scaleRootTrans": {"ref": ""}, "m_contentTrans": {"ref": "Content"})";
    std::string children = R"({"name": "Content", "components": [{"type": "RectTransform", "fields": {"sizeDelta": [800, 200]}}]})";
    if (left) {
      fields += R"(, "m_leftAvatarTrans": {"ref": "LeftAvatar"})";
      children += R"(, {"name": "LeftAvatar", "components": [{"type": "RectTransform",
          "fields": {"sizeDelta": [300, 200], "anchoredPosition": [-)" + x + R"(, 0]}}]})";
    }
    if (right) {
      fields += R"(, "m_rightAvatarTrans": {"ref": "RightAvatar"})";
      children += R"(, {"name": "RightAvatar", "transform": {"scale": [-1, 1, 1]}, "components": [{"type": "RectTransform",
          "fields": {"sizeDelta": [300, 200], "anchoredPosition": [)" + x + R"(, 0]}}]})";  // a mirrored figure
    }
    const auto source = engine::Template::Parse(R"({"name": "Window", "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [1000, 200]}},
        {"type": "WindowAdapter", "fields": {)" + fields + R"(}}], "children": [)" + children + "]}", "Window");
    EXPECT_TRUE(source);
    engine::SceneObject* window = eng().Instantiate(*source);
    m_root = window->GetComponent<RectTransform>();
    m_window = window->GetComponent<WindowAdapter>();
    if (left) m_left = window->transform().Find("LeftAvatar")->sceneObject().GetComponent<RectTransform>();
    if (right) m_right = window->transform().Find("RightAvatar")->sceneObject().GetComponent<RectTransform>();
    EXPECT_TRUE(m_window->m_scaleRootTrans.get() == m_root && m_window->m_contentTrans);
    return *m_window;
  }

  static void ExpectScale(const RectTransform& rect, Vec3 expected) {
    const Vec3 scale = rect.transform().localScale();
    EXPECT_NEAR(scale.x, expected.x, kTolerance) << rect.sceneObject().name();
    EXPECT_NEAR(scale.y, expected.y, kTolerance) << rect.sceneObject().name();
    EXPECT_NEAR(scale.z, expected.z, kTolerance) << rect.sceneObject().name();
  }

  engine::Scene* m_scene = nullptr;
  RectTransform* m_root = nullptr;
  RectTransform* m_left = nullptr;
  RectTransform* m_right = nullptr;
  WindowAdapter* m_window = nullptr;
};

TEST_F(ScreenAdaptationTest, ScreenFitter_PortraitScreen_SetsReferenceResolutionAndCameraSize) {
  eng().app().screenWidth = 1080;
  eng().app().screenHeight = 2400;
  const auto source = engine::Template::Parse(R"({"name": "Root", "components": [{"type": "ScreenFitter",
      "fields": {"mainCamera": {"ref": "Main Camera"}, "canvasScaler": [{"ref": "Canvas"}]}}],
      "children": [{"name": "Main Camera", "components": [{"type": "Camera"}]},
                   {"name": "Canvas", "components": [{"type": "CanvasScaler"}]}]})", "Root");
  ASSERT_TRUE(source);
  engine::SceneObject* root = eng().Instantiate(*source);
  auto* camera = root->transform().Find("Main Camera")->sceneObject().GetComponent<engine::Camera>();
  auto* scaler = root->transform().Find("Canvas")->sceneObject().GetComponent<engine::CanvasScaler>();
  EXPECT_FLOAT_EQ(camera->orthographicSize, 4.8f);
  EXPECT_NEAR(scaler->referenceResolution.x, 432, kTolerance);
  EXPECT_FLOAT_EQ(scaler->referenceResolution.y, 960);
}

TEST_F(ScreenAdaptationTest, WindowWithoutContent_ScalesByTheDefaultForTheAspectRatio) {
  struct Case {
    int width, height;
    float scale;
  };
  for (const Case& c : {Case{2340, 1080, 1.0f}, Case{1600, 1200, 0.6f + (1600.0f / 1200 - 1) * 0.4f}, Case{1200, 1200, 0.6f}}) {
    const auto source = engine::Template::Parse(R"({"name": "Bare", "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [500, 200]}},
        {"type": "WindowAdapter", "fields": {"m_scaleRootTrans": {"ref": ""}}}]})", "Bare");
    ASSERT_TRUE(source);
    engine::SceneObject* bare = eng().Instantiate(*source);
    RectTransform& root = *bare->GetComponent<RectTransform>();
    auto* window = bare->GetComponent<WindowAdapter>();
    ASSERT_TRUE(window->m_scaleRootTrans.get() == &root);
    window->Adapt(c.width, c.height);
    ExpectScale(root, {c.scale, c.scale, c.scale});
  }
}

TEST_F(ScreenAdaptationTest, WideScreen_LeavesWindowAndAvatarsAlone) {
  MakeWindow(true, true).Adapt(2340, 1080);
  ExpectScale(*m_root, {1, 1, 1});
  ExpectScale(*m_left, {1, 1, 1});
  ExpectScale(*m_right, {-1, 1, 1});
}

// At 1600 x 1200 the screen is 1280 units wide. The left avatar first fits at 0.85 (window 0.85),
// the right one at 0.9; the window grows back to 0.9825 (the right side's candidate is the smaller),
// and the avatars then grow back to their normal scale, where growing stops.
TEST_F(ScreenAdaptationTest, NarrowScreen_ShrinksThenRegrowsBothSidesAndKeepsTheMirroring) {
  MakeWindow(true, true).Adapt(1600, 1200);
  EXPECT_NEAR(m_window->m_fWidth, 1280, kTolerance);
  EXPECT_NEAR(m_window->m_fNormalLeftMaskRate, 1.0f / 3, kTolerance);
  EXPECT_NEAR(m_window->m_fNormalContentRightMaskRate, 0.125f, kTolerance);
  ExpectScale(*m_root, {0.9825f, 0.9825f, 0.9825f});
  ExpectScale(*m_left, {1, 1, 1});
  ExpectScale(*m_right, {-1, 1, 1});
}

// An avatar 700 units out always sticks out more than a fifth of its width: it drops to 0.6 with
// its pivot moved inwards by the excess (114 of 180 units), the window goes to its minimum and then
// regrows, and the avatar regrows until it reaches over the content again.
TEST_F(ScreenAdaptationTest, AvatarThatNeverFits_MovesItsPivotInwardsAtTheMinimumScale) {
  MakeWindow(true, false, 700).Adapt(1600, 1200);
  EXPECT_NEAR(m_left->pivot.x, 0.5f - 114.0f / 180, kTolerance);
  EXPECT_FLOAT_EQ(m_left->pivot.y, 0);
  EXPECT_NEAR(m_window->m_fLeftAvatarPivotX, m_left->pivot.x, kTolerance);
  ExpectScale(*m_root, {1, 1, 1});
  ExpectScale(*m_left, {0.9f, 0.9f, 0.9f});
}

// A phone turned and turned back: the window returns to its design and adapts to each new size as
// a fresh window of that design does, never on top of the last adaptation.
TEST_F(ScreenAdaptationTest, ScreenTurned_WindowReadaptsFromItsDesign_AndTheFitterRefits) {
  eng().app().screenWidth = 1600;
  eng().app().screenHeight = 1200;
  const auto source = engine::Template::Parse(R"({"name": "Fitter", "components": [{"type": "ScreenFitter",
      "fields": {"canvasScaler": [{"ref": "Canvas"}]}}], "children": [{"name": "Canvas", "components": [{"type": "CanvasScaler"}]}]})",
                                              "Fitter");
  ASSERT_TRUE(source);
  engine::SceneObject* fitter = eng().Instantiate(*source);
  auto* scaler = fitter->transform().Find("Canvas")->sceneObject().GetComponent<engine::CanvasScaler>();
  MakeWindow(true, true, 700);
  m_root->transform().SetLocalPosition({100, 0, 0});
  RectTransform& root = *m_root;
  RectTransform& left = *m_left;
  RectTransform& right = *m_right;
  Step();
  const std::pair<int, int> sizes[] = {{2340, 1080}, {1600, 1200}, {1200, 1200}, {1600, 1200}, {2340, 1080}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    eng().SetScreenSize(width, height);
    EXPECT_NEAR(scaler->referenceResolution.x, 960.0f * static_cast<float>(width) / static_cast<float>(height),
                kTolerance);
    MakeWindow(true, true, 700);
    m_root->transform().SetLocalPosition({100, 0, 0});
    m_window->Adapt(width, height);
    ExpectScale(root, m_root->transform().localScale());
    ExpectScale(left, m_left->transform().localScale());
    ExpectScale(right, m_right->transform().localScale());
    EXPECT_NEAR(root.transform().localPosition().x, m_root->transform().localPosition().x, kTolerance);
    EXPECT_NEAR(left.pivot.x, m_left->pivot.x, kTolerance);
    EXPECT_NEAR(right.pivot.x, m_right->pivot.x, kTolerance);
    eng().Destroy(&m_root->sceneObject());
    Step();
  }
}

}  // namespace
}  // namespace harbor::views
