// The pointer event system: touches and the mouse over a small UI and 2D colliders reach the
// handlers a player's touches would, in the order a player's touches would.
#include <gtest/gtest.h>

#include "engine/collider2d.h"
#include "support/engine_fixture.h"
#include "support/ui_scene.h"

namespace harbor::engine {
namespace {

using Log = std::vector<std::string>;

class EventSystemTest : public harbor::testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // The input device is one shared instance, so touches or buttons left by one test would reach
    // the next. It is reset here and again in TearDown.
    InputDevice::Get().Reset();
    ui.Build(eng());
    // One frame runs on the finished UI before a test sends its first input.
    Step();
  }
  void TearDown() override {
    InputDevice::Get().Reset();
    EngineFixture::TearDown();
  }
  static InputDevice& device() { return InputDevice::Get(); }
  // Turns a point in world units into the screen pixels that the input device takes. The tests
  // rely on 100 pixels to a unit: 0.05 units make 5 pixels.
  Vec2 At(Vec2 world) const { return harbor::testing::UiScene::ScreenOf(world); }

  harbor::testing::UiScene ui;
};

TEST_F(EventSystemTest, Tap_OnNestedImage_ReachesHandlersUpTheHierarchyAndClicksTheButton) {
  SceneObject& button = ui.AddImage(*ui.canvas, "Button", {1, 1}, {2, 1});
  // The icon lies over the middle of the button and has no handler. The touch at (1, 1) hits the
  // icon, and its events have to climb to the parent.
  ui.AddImage(button, "Icon", {0, 0}, {0.5f, 0.5f});
  int clicks = 0;
  button.AddComponent<Button>()->onClick.Add([&] { ++clicks; });
  ui.AddHandler<harbor::testing::TapHandler>(button);

  device().BeginTouch(0, At({1, 1}));
  Step();
  EXPECT_EQ(ui.log, (Log{"Button:Down"}));
  device().EndTouch(0);
  Step();
  EXPECT_EQ(ui.log, (Log{"Button:Down", "Button:Up", "Button:Click"}));
  EXPECT_EQ(clicks, 1);

  // A touch beside the button reaches nothing.
  device().BeginTouch(1, At({-3, -3}));
  // Beginning and ending a touch without a frame between them puts the whole tap into the next
  // Step. Several tests below use the same short form.
  device().EndTouch(1);
  Step();
  EXPECT_EQ(ui.log.size(), 3u);
  EXPECT_EQ(clicks, 1);
}

TEST_F(EventSystemTest, Drag_FromOneHandlerToAnother_DragsTheFirstAndDropsOnTheSecond) {
  SceneObject& source = ui.AddImage(*ui.canvas, "Source", {-2, 0}, {1, 1});
  SceneObject& target = ui.AddImage(*ui.canvas, "Target", {2, 0}, {1, 1});
  ui.AddHandler<harbor::testing::TapHandler>(source);
  ui.AddHandler<harbor::testing::DragHandler>(source);
  ui.AddHandler<harbor::testing::DropHandler>(target);
  ui.AddHandler<harbor::testing::TapHandler>(target);

  device().BeginTouch(3, At({-2, 0}));
  Step();
  // A move of 2 units is 200 pixels, far over the drag threshold, so this one frame gives both
  // BeginDrag and the first Drag.
  device().MoveTouch(3, At({0, 0}));
  Step();
  device().MoveTouch(3, At({2, 0}));
  Step();
  device().EndTouch(3);
  Step();
  // Neither object is clicked, though both have a tap handler: the press was on the source and the
  // release over the target. The order of the release is fixed too, with Up first, then Drop, then
  // EndDrag.
  EXPECT_EQ(ui.log, (Log{"Source:Down", "Source:InitDrag", "Source:BeginDrag", "Source:Drag", "Source:Drag",
                         "Source:Up", "Target:Drop", "Source:EndDrag"}));
}

TEST_F(EventSystemTest, SmallMove_BelowTheDragThreshold_StillClicks) {
  SceneObject& button = ui.AddImage(*ui.canvas, "Button", {0, 0}, {2, 2});
  ui.AddHandler<harbor::testing::TapHandler>(button);
  ui.AddHandler<harbor::testing::DragHandler>(button);
  device().BeginTouch(0, At({0, 0}));
  Step();
  device().MoveTouch(0, At({0.05f, 0}));  // 5 pixels, under the 10 pixel threshold
  Step();
  device().EndTouch(0);
  Step();
  // InitDrag comes with the press, before any movement, so it does not mean that a drag began.
  // Without BeginDrag the press still ends as a click.
  EXPECT_EQ(ui.log, (Log{"Button:Down", "Button:InitDrag", "Button:Up", "Button:Click"}));
}

TEST_F(EventSystemTest, Mouse_HoverScrollAndDoubleClick) {
  SceneObject& panel = ui.AddImage(*ui.canvas, "Panel", {0, 0}, {4, 4});
  SceneObject& item = ui.AddImage(panel, "Item", {1, 1}, {1, 1});
  ui.AddHandler<harbor::testing::HoverHandler>(panel);
  ui.AddHandler<harbor::testing::TapHandler>(item);

  device().MoveMouse(At({-1, -1}));
  Step();
  EXPECT_EQ(ui.log, (Log{"Panel:Enter"}));
  device().MoveMouse(At({1, 1}));  // into the child: the panel stays entered
  device().Scroll({0, 3});
  Step();
  // The item under the pointer has no scroll handler, so the scroll climbs to the panel. A second
  // Panel:Enter here would mean that moving onto a child counts as leaving.
  EXPECT_EQ(ui.log, (Log{"Panel:Enter", "Panel:Scroll"}));
  ui.log.clear();

  // Press and release are in separate frames, and each round has to give a full Down, Up and Click
  // of its own.
  for (int i = 0; i < 2; ++i) {
    device().PressMouse(0);
    Step();
    device().ReleaseMouse(0);
    Step();
  }
  EXPECT_EQ(ui.log, (Log{"Item:Down", "Item:Up", "Item:Click", "Item:Down", "Item:Up", "Item:Click"}));
  auto* module = ui.eventSystem->sceneObject().GetComponent<StandaloneInputModule>();
  EXPECT_EQ(module->GetCurrentFocusedSceneObject(), &item);

  ui.log.clear();
  // The panel reaches 2 units from its centre, so this point is outside it and its child.
  device().MoveMouse(At({4.5f, 4.5f}));
  Step();
  EXPECT_EQ(ui.log, (Log{"Panel:Exit"}));
}

TEST_F(EventSystemTest, Raycast_OrdersByCameraDepthCanvasOrderAndHierarchy) {
  SceneObject& back = ui.AddImage(*ui.canvas, "Back", {0, 0}, {2, 2});
  SceneObject& front = ui.AddImage(*ui.canvas, "Front", {0, 0}, {2, 2});  // later sibling draws on top

  // A second canvas in the same camera with a higher sorting order lies above the first.
  SceneObject& root = *ui.scene->Find("UIRoot");
  SceneObject& popupCanvas = harbor::testing::UiScene::AddChild(root, "Popup");
  auto* popup = popupCanvas.AddComponent<Canvas>();
  popup->renderMode = RenderMode::ScreenSpaceCamera;
  popup->worldCamera = ui.camera;
  popup->sortingOrder = 5;
  popupCanvas.AddComponent<GraphicRaycaster>();
  // Covers x from 0.5 to 1.5 and y from -0.5 to 0.5, so the first ray below misses it and the
  // second hits it.
  SceneObject& dialog = ui.AddImage(popupCanvas, "Dialog", {1, 0}, {1, 1});

  // A world camera of lower depth sees a 2D collider under the same point; UI comes first.
  SceneObject& worldCamera = ui.scene->CreateObject("WorldCamera");
  worldCamera.transform().SetPosition({0, 0, -10});
  worldCamera.AddComponent<Camera>()->depth = -1;
  worldCamera.AddComponent<Physics2DRaycaster>();
  SceneObject& tile = ui.scene->CreateObject("Tile");
  tile.transform().SetPosition({0, 0, 5});
  tile.AddComponent<BoxCollider2D>()->size = {4, 4};

  PointerEventData pointer;
  std::vector<RaycastResult> results;
  pointer.position = At({-0.5f, -0.5f});
  ui.eventSystem->RaycastAll(pointer, results);
  // Front, back and tile lie under (-0.5, -0.5). The UI camera's hits come first because its depth
  // is above the world camera's -1.
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].gameObject.get(), &front);
  EXPECT_EQ(results[1].gameObject.get(), &back);
  EXPECT_EQ(results[2].gameObject.get(), &tile);
  EXPECT_NEAR(results[2].worldPosition.x, -0.5f, 1e-4f);
  // The tile is 15 units from the camera, at z = 5 against -10, and the distance counts from the
  // near plane at 0.3.
  EXPECT_NEAR(results[2].distance, 15 - 0.3f, 1e-3f);

  pointer.position = At({0.8f, 0.2f});
  ui.eventSystem->RaycastAll(pointer, results);
  // Four hits and not seven: RaycastAll replaces the contents of the list passed in, so it can be
  // reused.
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].gameObject.get(), &dialog);

  // Switched off, the image no longer catches the pointer.
  front.GetComponent<Image>()->raycastTarget = false;
  pointer.position = At({-0.5f, -0.5f});
  ui.eventSystem->RaycastAll(pointer, results);
  EXPECT_EQ(results[0].gameObject.get(), &back);
}

TEST_F(EventSystemTest, Colliders2D_PickByShapeInTheirObjectsPlane) {
  SceneObject& world = ui.scene->CreateObject("World");
  world.AddComponent<Camera>()->depth = 1;
  world.transform().SetPosition({0, 0, -10});
  world.AddComponent<Physics2DRaycaster>();
  SceneObject& coin = ui.scene->CreateObject("Coin");
  coin.transform().SetPosition({2, 2, 0});
  coin.transform().SetLocalScale({2, 2, 1});
  coin.AddComponent<CircleCollider2D>()->radius = 0.5f;  // 1 world unit after scaling
  ui.AddHandler<harbor::testing::TapHandler>(coin);

  // Measured from the coin's centre at (2, 2), the points are 0.9, 1.13 and 0.8 away, against a
  // radius of 1. The middle one would lie inside a square of the same size, so it tells a circle
  // test from a box test.
  for (const auto& [point, hits] : {std::pair{Vec2{2.9f, 2}, true}, {Vec2{2.8f, 2.8f}, false}, {Vec2{2, 1.2f}, true}}) {
    ui.log.clear();
    device().BeginTouch(0, At(point));
    device().EndTouch(0);
    Step();
    EXPECT_EQ(!ui.log.empty(), hits) << point.x << "," << point.y;
  }

  coin.SetLayer(4);
  // Clears bit 4, the layer the coin was just moved to. The touch goes to the coin's centre, so
  // the mask alone can explain the empty log.
  world.GetComponent<Physics2DRaycaster>()->eventMask = ~(1 << 4);
  ui.log.clear();
  device().BeginTouch(0, At({2, 2}));
  device().EndTouch(0);
  Step();
  EXPECT_TRUE(ui.log.empty());
}

TEST_F(EventSystemTest, Selection_PressElsewhereDeselectsAndModulesSwitchWhenDisabled) {
  SceneObject& field = ui.AddImage(*ui.canvas, "Field", {0, 0}, {1, 1});
  ui.AddHandler<harbor::testing::SelectHandler>(field);
  ui.eventSystem->SetSelectedGameObject(&field);
  // Select is delivered within the call itself, with no frame run in between.
  EXPECT_EQ(ui.log, (Log{"Field:Select"}));
  device().BeginTouch(0, At({0, 0}));  // pressing the selected object keeps it
  device().EndTouch(0);
  Step();
  EXPECT_EQ(ui.eventSystem->currentSelectedGameObject(), &field);
  // Nothing lies at (3, 3), and pressing there clears the selection.
  device().BeginTouch(0, At({3, 3}));
  device().EndTouch(0);
  Step();
  EXPECT_EQ(ui.log, (Log{"Field:Select", "Field:Deselect"}));
  EXPECT_EQ(ui.eventSystem->currentSelectedGameObject(), nullptr);

  SceneObject& systemObject = ui.eventSystem->sceneObject();
  auto* first = systemObject.GetComponent<StandaloneInputModule>();
  auto* second = systemObject.AddComponent<StandaloneInputModule>();
  Step();
  // The module that was there first stays current when a second one is added.
  EXPECT_EQ(ui.eventSystem->currentInputModule(), first);
  first->SetEnabled(false);
  // The change of module shows after a frame has run. The disabled module also leaves the list,
  // which is down to one entry.
  Step();
  EXPECT_EQ(ui.eventSystem->currentInputModule(), second);
  ASSERT_EQ(ui.eventSystem->inputModules().size(), 1u);
}

TEST_F(EventSystemTest, LostFocus_OnDesktopIgnoresInputButPhonesKeepProcessing) {
  SceneObject& button = ui.AddImage(*ui.canvas, "Button", {0, 0}, {1, 1});
  ui.AddHandler<harbor::testing::TapHandler>(button);
  eng().SendApplicationFocus(false);
  device().BeginTouch(0, At({0, 0}));
  device().EndTouch(0);
  Step();
  EXPECT_TRUE(ui.log.empty());

  // Focus is still lost here, and only the platform differs from the first half.
  eng().app().platform = "Android";
  device().BeginTouch(0, At({0, 0}));
  device().EndTouch(0);
  Step();
  // Exactly one tap is logged, so the touch ignored on desktop was dropped and not kept for later.
  EXPECT_EQ(ui.log, (Log{"Button:Down", "Button:Up", "Button:Click"}));
}

TEST_F(EventSystemTest, InputDevice_EdgesLastOneFrameAndGesturesShowNextFrame) {
  device().PressMouse(0);
  device().BeginTouch(7, {10, 10});
  EXPECT_FALSE(device().GetMouseButton(0));  // this frame was already read
  Step();
  EXPECT_TRUE(device().GetMouseButtonDown(0));
  EXPECT_TRUE(device().GetMouseButton(0));
  ASSERT_EQ(device().touchCount(), 1);
  EXPECT_EQ(device().GetTouch(0).phase, TouchPhase::Began);
  device().MoveTouch(7, {15, 10});
  Step();
  EXPECT_FALSE(device().GetMouseButtonDown(0));
  EXPECT_TRUE(device().GetMouseButton(0));
  EXPECT_EQ(device().GetTouch(0).phase, TouchPhase::Moved);
  // The touch moved from x = 10 to 15 since the frame before.
  EXPECT_EQ(device().GetTouch(0).deltaPosition, (Vec2{5, 0}));
  device().ReleaseMouse(0);
  device().EndTouch(7);
  Step();
  EXPECT_TRUE(device().GetMouseButtonUp(0));
  // A touch that ended is still listed for one frame, so that its end can be read, and is gone
  // after the next Step.
  EXPECT_EQ(device().GetTouch(0).phase, TouchPhase::Ended);
  Step();
  EXPECT_FALSE(device().GetMouseButtonUp(0));
  EXPECT_EQ(device().touchCount(), 0);
  EXPECT_FALSE(device().GetMouseButton(7));  // no such button
}

}  // namespace
}  // namespace harbor::engine
