// Canvas raycast control over the pointer event system: soloing one canvas, canvases leaving while
// soloed, and UI elements that let touches through to 2D colliders of a named layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/collider2d.h"
#include "engine/input.h"
#include "engine/layer_mask.h"
#include "engine/settings.h"
#include "engine/template.h"
#include "support/engine_fixture.h"
#include "support/ui_scene.h"
#include "ui/optimized_graphic_raycaster.h"
#include "ui/raycast_filter.h"

namespace harbor::ui {
namespace {

using engine::SceneObject;
using engine::Vec2;
using Log = std::vector<std::string>;

// Every test starts with a cleared input device, a freshly built UI scene and one step already
// run. The tests then solo or remove canvases and read the outcome in two ways: from each
// raycaster's enabled flag, and from which object the event system finds in front at a point.
class RaycastControlTest : public harbor::testing::EngineFixture {
 protected:
  // The filter tests create this component from a template that names it as a string, so its type
  // has to be in the registry before the template is used.
  void OnEngineCreated(engine::Engine& engine) override { RegisterRaycastFilter(engine.registry()); }
  void SetUp() override {
    EngineFixture::SetUp();
    // The device is reached through a static getter and so outlives a single test. Resetting it
    // here and again in TearDown keeps a touch left by one test from reaching the next.
    engine::InputDevice::Get().Reset();
    ui.Build(eng());
    Step();
  }
  void TearDown() override {
    engine::InputDevice::Get().Reset();
    EngineFixture::TearDown();
  }

  // A camera-space canvas under the UI root with its raycaster and the raycaster control.
  SceneObject& AddCanvas(const std::string& name, int sortingOrder) {
    SceneObject& object = harbor::testing::UiScene::AddChild(*ui.scene->Find("UIRoot"), name);
    auto* canvas = object.AddComponent<engine::Canvas>();
    canvas->renderMode = engine::RenderMode::ScreenSpaceCamera;
    canvas->worldCamera = ui.camera;
    canvas->sortingOrder = sortingOrder;
    object.AddComponent<engine::RectTransform>()->sizeDelta = {10, 10};
    object.AddComponent<engine::GraphicRaycaster>();
    // The raycaster is already on the object at this point. A control on an object without one is
    // not listed, as the test with the bare object shows.
    object.AddComponent<OptimizedGraphicRaycaster>();
    return object;
  }
  static engine::GraphicRaycaster* RaycasterOf(SceneObject& canvas) {
    return canvas.GetComponent<engine::GraphicRaycaster>();
  }
  // Gives one digit per canvas in the order passed, so "0110" means the second and third are on.
  // Each canvas must have a raycaster, as the pointer is not checked.
  static std::string On(std::initializer_list<SceneObject*> canvases) {
    std::string states;
    for (SceneObject* c : canvases) states += RaycasterOf(*c)->enabled() ? '1' : '0';
    return states;
  }
  // The front UI object under a world point, or "".
  std::string FrontAt(Vec2 world) {
    // Queries the event system directly, with no touch and no step, so a change of enabled flags
    // shows at once. It relies on the results coming front first.
    engine::PointerEventData pointer;
    pointer.position = harbor::testing::UiScene::ScreenOf(world);
    std::vector<engine::RaycastResult> results;
    ui.eventSystem->RaycastAll(pointer, results);
    return results.empty() ? "" : results.front().gameObject->name();
  }
  void Tap(Vec2 world) {
    // Begin and end are both given before the single step, so one call yields the whole press,
    // release and click.
    engine::InputDevice::Get().BeginTouch(0, harbor::testing::UiScene::ScreenOf(world));
    engine::InputDevice::Get().EndTouch(0);
    Step();
  }
  // The instance is dereferenced unchecked, so the tests call this after they have added a canvas.
  static OptimizedGraphicRaycasterManager& Manager() { return *OptimizedGraphicRaycasterManager::Instance(); }

  harbor::testing::UiScene ui;
};

TEST_F(RaycastControlTest, Solo_LeavesTheCanvasAndTheExceptObjectOn_UnsoloSwitchesAllOn) {
  SceneObject& a = AddCanvas("A", 4);
  SceneObject& b = AddCanvas("B", 3);
  SceneObject& c = AddCanvas("C", 2);
  SceneObject& d = AddCanvas("D", 1);
  ui.AddImage(a, "ImageA", {0, 0}, {2, 2});
  ui.AddImage(b, "ImageB", {0, 0}, {2, 2});
  // The list follows the order of adding, not sortingOrder. Here the two agree, but the next test
  // adds canvases in ascending order and still reads B before C.
  EXPECT_EQ(Manager().graphicRaycasters(),
            (std::vector<engine::GraphicRaycaster*>{RaycasterOf(a), RaycasterOf(b), RaycasterOf(c), RaycasterOf(d)}));
  EXPECT_EQ(FrontAt({0, 0}), "ImageA");

  // B is soloed and C is the exception: A and D go off, while current() is B alone.
  b.GetComponent<OptimizedGraphicRaycaster>()->Solo(&c);
  EXPECT_EQ(On({&a, &b, &c, &d}), "0110");
  EXPECT_EQ(Manager().current(), RaycasterOf(b));
  EXPECT_EQ(FrontAt({0, 0}), "ImageB");  // the canvas above is dark to touches

  // The call is made through A, which is off and is not the soloed canvas. The solo state is held
  // by the shared manager, so another control can lift it.
  a.GetComponent<OptimizedGraphicRaycaster>()->Unsolo();
  EXPECT_EQ(On({&a, &b, &c, &d}), "1111");
  EXPECT_EQ(Manager().current(), nullptr);
  EXPECT_EQ(FrontAt({0, 0}), "ImageA");
}

TEST_F(RaycastControlTest, CanvasesLeavingWhileSoloed_AreSwitchedOnAndOthersStayOffUntilUnsolo) {
  SceneObject& a = AddCanvas("A", 1);
  SceneObject& b = AddCanvas("B", 2);
  SceneObject& c = AddCanvas("C", 3);
  ui.AddImage(c, "ImageC", {0, 0}, {2, 2});
  b.GetComponent<OptimizedGraphicRaycaster>()->Solo(nullptr);
  EXPECT_EQ(On({&a, &b, &c}), "010");

  // A dark canvas whose control leaves is switched on as it leaves the list.
  eng().Destroy(a.GetComponent<OptimizedGraphicRaycaster>());
  Step();
  EXPECT_EQ(On({&a, &b, &c}), "110");
  EXPECT_EQ(Manager().graphicRaycasters(), (std::vector<engine::GraphicRaycaster*>{RaycasterOf(b), RaycasterOf(c)}));

  // The soloed canvas itself leaving: the list forgets it, the others stay as they were.
  eng().Destroy(&b);
  Step();
  EXPECT_EQ(Manager().graphicRaycasters(), (std::vector<engine::GraphicRaycaster*>{RaycasterOf(c)}));
  // Forgetting the soloed canvas is not an unsolo: current() becomes null, yet C keeps its off
  // state.
  EXPECT_EQ(Manager().current(), nullptr);
  EXPECT_EQ(On({&a, &c}), "10");
  EXPECT_EQ(FrontAt({0, 0}), "");
  // B's control is gone, so the manager is called directly. A was already on, and C is the one
  // this switches.
  Manager().Unsolo();
  EXPECT_EQ(On({&a, &c}), "11");
  EXPECT_EQ(FrontAt({0, 0}), "ImageC");
}

TEST_F(RaycastControlTest, CanvasWithoutRaycaster_IsNotListedAndSoloChangesNothing) {
  SceneObject& a = AddCanvas("A", 1);
  SceneObject& bare = harbor::testing::UiScene::AddChild(*ui.scene->Find("UIRoot"), "Bare");
  auto* control = bare.AddComponent<OptimizedGraphicRaycaster>();
  EXPECT_EQ(Manager().graphicRaycasters(), (std::vector<engine::GraphicRaycaster*>{RaycasterOf(a)}));
  // The control has no raycaster to leave on. If the call went ahead regardless, A would go dark.
  control->Solo(nullptr);
  EXPECT_EQ(On({&a}), "1");
}

// Puts an element that filters by layer over two colliders: Island on layer 8 at x 1 and Cloud on
// layer 0 at x -1. The points tapped all lie under the 6 x 6 element, so who gets the touch
// depends on the filter and not on the element's extent.
class RaycastFilterTest : public RaycastControlTest {
 protected:
  void SetUp() override {
    RaycastControlTest::SetUp();
    // "Map" is not a built-in name, so slot 8 is named before an element filtering by it is made.
    ASSERT_TRUE(engine::LayerMask::SetLayerName(8, "Map"));
    ui.camera->sceneObject().AddComponent<engine::Physics2DRaycaster>();
    MakeHud("Map");
    island = &Collider("Island", {1, 0}, 8);
    Collider("Cloud", {-1, 0}, 0);
  }
  // The element over the map as its template makes it, letting touches through to `layerName`.
  void MakeHud(const std::string& layerName) {
    // The old element is destroyed and a step run before the new one is made, so that two elements
    // never cover the same point.
    if (hud) {
      eng().Destroy(hud);
      Step();
    }
    const auto source = engine::Template::Parse(R"({"name": "Hud", "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [6, 6]}}, {"type": "Image"},
        {"type": "RaycastFilter", "fields": {"FilterLayerName": ")" + layerName + R"("}}]})",
                                                "Hud");
    // A fatal assertion leaves this helper only. The calling test would carry on with the earlier
    // pointers.
    ASSERT_TRUE(source);
    hud = eng().Instantiate(*source, &ui.canvas->transform());
    filter = hud->GetComponent<RaycastFilter>();
    ui.AddHandler<harbor::testing::TapHandler>(*hud);
  }
  SceneObject& Collider(const std::string& name, Vec2 at, int layer) {
    SceneObject& object = ui.scene->CreateObject(name);
    object.transform().SetPosition({at.x, at.y, 5});
    object.SetLayer(layer);
    object.AddComponent<engine::BoxCollider2D>();
    ui.AddHandler<harbor::testing::TapHandler>(object);
    return object;
  }

  // These do not own their objects. MakeHud replaces hud and filter together, so a copy taken
  // before a call must not be used after it.
  SceneObject* hud = nullptr;
  SceneObject* island = nullptr;
  RaycastFilter* filter = nullptr;
};

TEST_F(RaycastFilterTest, ColliderOfTheLayerUnderTheElement_TakesTheTouch) {
  Tap({1, 0});
  EXPECT_EQ(ui.log, (Log{"Island:Down", "Island:Up", "Island:Click"}));
  // The log keeps growing across taps, so it is emptied before each new expectation.
  ui.log.clear();
  Tap({-1, 0});  // a collider of another layer stays behind the element
  EXPECT_EQ(ui.log, (Log{"Hud:Down", "Hud:Up", "Hud:Click"}));
  ui.log.clear();
  Tap({2, 2});  // nothing behind
  EXPECT_EQ(ui.log, (Log{"Hud:Down", "Hud:Up", "Hud:Click"}));
}

TEST_F(RaycastFilterTest, LayerWithoutColliderThereOrUnknownLayer_NeverBlocks) {
  struct Case {
    const char* layerName;
    Vec2 at;
    const char* front;
  };
  // Water is a known layer, slot 4, with no collider on it, and Nowhere is no layer at all. In
  // both cases the element keeps the touch although Island lies beneath.
  const Case cases[] = {{"Map", {1, 0}, "Island"},   {"Map", {2, 2}, "Hud"}, {"Water", {1, 0}, "Hud"},
                        {"Nowhere", {1, 0}, "Hud"}, {"", {1, 0}, "Hud"}};
  for (const Case& c : cases) {
    MakeHud(c.layerName);
    EXPECT_EQ(FrontAt(c.at), c.front) << "'" << c.layerName << "'";
  }
  MakeHud("Map");
  // With a null camera the filter accepts the very point that it otherwise passes through to
  // Island.
  EXPECT_TRUE(filter->IsRaycastLocationValid(harbor::testing::UiScene::ScreenOf({1, 0}), nullptr));  // overlay UI
  eng().Destroy(island);
  Step();
  EXPECT_EQ(FrontAt({1, 0}), "Hud");
}

TEST(LayerMaskTest, NamesFromBuiltInsAndSettings) {
  // Layer names are static and the filter tests name slot 8, so without this reset the -1 expected
  // for "Map" would depend on test order.
  engine::LayerMask::ResetNames();
  EXPECT_EQ(engine::LayerMask::NameToLayer("UI"), 5);
  EXPECT_EQ(engine::LayerMask::NameToLayer("Map"), -1);
  EXPECT_EQ(engine::LayerMask::NameToLayer(""), -1);
  // Each known name adds its own bit and an unknown one adds nothing: 1 | 16 = 17.
  EXPECT_EQ(engine::LayerMask::GetMask({"Default", "Water", "Nowhere"}), (1 << 0) | (1 << 4));

  // Valid slots run from 0 to 31. Keys 32 and -1 fall outside, "x" is not a number and slot 9 has
  // a value that is not a string. Each is skipped without stopping the valid entries.
  engine::LayerMask::ApplySettings(engine::Settings::FromJson(
      R"({"layers": {"8": "Map", "31": "Top", "32": "Beyond", "-1": "Below", "x": "Bad", "9": 4}})"));
  EXPECT_EQ(engine::LayerMask::NameToLayer("Map"), 8);
  // The shift is done unsigned because bit 31 is the sign bit of int.
  EXPECT_EQ(engine::LayerMask::GetMask("Top"), static_cast<int>(1u << 31));
  EXPECT_EQ(engine::LayerMask::LayerToName(31), "Top");
  EXPECT_EQ(engine::LayerMask::LayerToName(32), "");
  for (const char* refused : {"Beyond", "Below", "Bad"}) EXPECT_EQ(engine::LayerMask::NameToLayer(refused), -1) << refused;
  EXPECT_EQ(engine::LayerMask::LayerToName(9), "");
  engine::LayerMask::ResetNames();
}

}  // namespace
}  // namespace harbor::ui
