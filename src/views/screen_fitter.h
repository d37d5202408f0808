// ScreenFitter: sizes the main camera and the canvases for the device's aspect ratio, with the UI
// laid out for a reference height of 960 units.
#pragma once

#include <vector>

#include "engine/camera.h"
#include "engine/component.h"
#include "engine/object.h"
#include "engine/ui.h"

namespace harbor::views {

class ScreenFitter : public engine::Component {
  HARBOR_COMPONENT(ScreenFitter)
 public:
  static constexpr float kReferenceHeight = 960;
  static constexpr float kCameraSize = 4.8f;

  engine::Ref<engine::Camera> mainCamera;
  std::vector<engine::Ref<engine::CanvasScaler>> canvasScaler;

  void Awake() override { FitToScreen(); }
  // A resized or turned screen fits anew.
  void OnScreenSizeChanged() override { FitToScreen(); }
  // Fits for the engine's current screen size (nothing while its height is 0).
  void FitToScreen();
  // Camera size 4.8 and reference resolution (ratio x 960, 960) for ratio = width / height.
  void Fit(float ratio);
};

// Lets templates place the screen and window adaptation components by type name.
void RegisterScreenAdaptation(engine::ComponentRegistry& registry);

}  // namespace harbor::views
