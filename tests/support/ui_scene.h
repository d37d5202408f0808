// A small UI scene for pointer tests: a camera, an event system with the standard input module,
// a canvas seen through the camera, and handler components that log the events reaching them.
#pragma once

#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/event_system.h"
#include "engine/input_module.h"
#include "engine/raycaster.h"
#include "engine/scene.h"
#include "engine/ui.h"

namespace harbor::testing {

// Every handler appends "<object name>:<event>" to the log it was given.
class LoggingHandler : public engine::Component {
 public:
  std::vector<std::string>* log = nullptr;

 protected:
  void Note(const char* event) {
    if (log) log->push_back(sceneObject().name() + ":" + event);
  }
};

class TapHandler : public LoggingHandler,
                   public engine::IPointerDownHandler,
                   public engine::IPointerUpHandler,
                   public engine::IPointerClickHandler {
  HARBOR_COMPONENT(TapHandler)
 public:
  void OnPointerDown(engine::PointerEventData&) override { Note("Down"); }
  void OnPointerUp(engine::PointerEventData&) override { Note("Up"); }
  void OnPointerClick(engine::PointerEventData&) override { Note("Click"); }
};

class DragHandler : public LoggingHandler,
                    public engine::IInitializePotentialDragHandler,
                    public engine::IBeginDragHandler,
                    public engine::IDragHandler,
                    public engine::IEndDragHandler {
  HARBOR_COMPONENT(DragHandler)
 public:
  void OnInitializePotentialDrag(engine::PointerEventData&) override { Note("InitDrag"); }
  void OnBeginDrag(engine::PointerEventData&) override { Note("BeginDrag"); }
  void OnDrag(engine::PointerEventData&) override { Note("Drag"); }
  void OnEndDrag(engine::PointerEventData&) override { Note("EndDrag"); }
};

class DropHandler : public LoggingHandler, public engine::IDropHandler {
  HARBOR_COMPONENT(DropHandler)
 public:
  void OnDrop(engine::PointerEventData&) override { Note("Drop"); }
};

class HoverHandler : public LoggingHandler,
                     public engine::IPointerEnterHandler,
                     public engine::IPointerExitHandler,
                     public engine::IScrollHandler {
  HARBOR_COMPONENT(HoverHandler)
 public:
  void OnPointerEnter(engine::PointerEventData&) override { Note("Enter"); }
  void OnPointerExit(engine::PointerEventData&) override { Note("Exit"); }
  void OnScroll(engine::PointerEventData&) override { Note("Scroll"); }
};

class SelectHandler : public LoggingHandler, public engine::ISelectHandler, public engine::IDeselectHandler {
  HARBOR_COMPONENT(SelectHandler)
 public:
  void OnSelect(engine::BaseEventData&) override { Note("Select"); }
  void OnDeselect(engine::BaseEventData&) override { Note("Deselect"); }
};

// A 1000 x 1000 pixel screen; an orthographic camera at (0, 0, -10) of size 5 shows the world from
// -5 to 5 on both axes, so one world unit is 100 pixels and the screen centre is the origin.
// The hierarchy: "/UICamera", "/EventSystem", "/UIRoot/Canvas/...".
struct UiScene {
  engine::Scene* scene = nullptr;
  engine::Camera* camera = nullptr;
  engine::EventSystem* eventSystem = nullptr;
  engine::SceneObject* canvas = nullptr;
  std::vector<std::string> log;

  static engine::Vec2 ScreenOf(engine::Vec2 world) { return {500 + world.x * 100, 500 + world.y * 100}; }

  void Build(engine::Engine& eng) {
    eng.app().screenWidth = 1000;
    eng.app().screenHeight = 1000;
    scene = &eng.CreateScene("UiScene");
    eng.SetActiveScene(*scene);
    engine::SceneObject& cameraObject = scene->CreateObject("UICamera");
    cameraObject.SetTag("MainCamera");
    cameraObject.transform().SetPosition({0, 0, -10});
    camera = cameraObject.AddComponent<engine::Camera>();
    camera->orthographicSize = 5;
    engine::SceneObject& systemObject = scene->CreateObject("EventSystem");
    eventSystem = systemObject.AddComponent<engine::EventSystem>();
    systemObject.AddComponent<engine::StandaloneInputModule>();
    engine::SceneObject& root = scene->CreateObject("UIRoot");
    canvas = &AddChild(root, "Canvas");
    auto* c = canvas->AddComponent<engine::Canvas>();
    c->renderMode = engine::RenderMode::ScreenSpaceCamera;
    c->worldCamera = camera;
    canvas->AddComponent<engine::RectTransform>()->sizeDelta = {10, 10};
    canvas->AddComponent<engine::GraphicRaycaster>();
  }

  static engine::SceneObject& AddChild(engine::SceneObject& parent, const std::string& name) {
    return parent.transform().AddChild(std::make_unique<engine::SceneObject>(name));
  }

  // A raycast-target image centred at `center` (local to the parent), `size` world units wide.
  engine::SceneObject& AddImage(engine::SceneObject& parent, const std::string& name, engine::Vec2 center,
                                engine::Vec2 size) {
    engine::SceneObject& object = AddChild(parent, name);
    object.transform().SetLocalPosition({center.x, center.y, 0});
    object.AddComponent<engine::RectTransform>()->sizeDelta = size;
    object.AddComponent<engine::Image>();
    return object;
  }

  template <typename H>
  H* AddHandler(engine::SceneObject& object) {
    H* handler = object.AddComponent<H>();
    handler->log = &log;
    return handler;
  }
};

}  // namespace harbor::testing
