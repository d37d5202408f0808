/*
 * Fits the view to the screen by fixing the visible height and letting the width follow the aspect
 * ratio. FitToScreen computes the ratio from the engine's screen size and hands it to Fit, which
 * sets the camera and each canvas scaler. Registration covers this component and WindowAdapter
 * together.
 */
#include "views/screen_fitter.h"

#include "engine/engine.h"
#include "engine/registry.h"
#include "views/window_adapter.h"

namespace harbor::views {

void ScreenFitter::FitToScreen() {
  const auto& app = engine::Engine::Get().app();
  // Guards the division below; the camera and canvases keep their earlier values.
  if (app.screenHeight <= 0) return;
  Fit(static_cast<float>(app.screenWidth) / static_cast<float>(app.screenHeight));
}

void ScreenFitter::Fit(float ratio) {
  // The orthographic size is half the visible height, so 9.6 world units match the 960 reference
  // units, or 100 per world unit.
  if (engine::Camera* camera = mainCamera.get()) camera->orthographicSize = kCameraSize;
  for (const auto& scaler : canvasScaler)
    if (scaler) scaler->referenceResolution = {ratio * kReferenceHeight, kReferenceHeight};
}

void RegisterScreenAdaptation(engine::ComponentRegistry& registry) {
  registry.Register<ScreenFitter>()
      .Field("mainCamera", &ScreenFitter::mainCamera)
      .Field("canvasScaler", &ScreenFitter::canvasScaler);
  registry.Register<WindowAdapter>()
      .Field("m_leftAvatarTrans", &WindowAdapter::m_leftAvatarTrans)
      .Field("m_rightAvatarTrans", &WindowAdapter::m_rightAvatarTrans)
      .Field("m_scaleRootTrans", &WindowAdapter::m_scaleRootTrans)
      .Field("m_contentTrans", &WindowAdapter::m_contentTrans)
      .Field("m_fMinRootScale", &WindowAdapter::m_fMinRootScale)
      .Field("m_fMinAvatarScale", &WindowAdapter::m_fMinAvatarScale)
      .Field("m_fOuterMaxRate", &WindowAdapter::m_fOuterMaxRate)
      .Field("m_fInnerMaskMaxRate", &WindowAdapter::m_fInnerMaskMaxRate)
      .Field("m_scaleDecrease", &WindowAdapter::m_scaleDecrease)
      .Field("m_fTryDeltaScale", &WindowAdapter::m_fTryDeltaScale)
      .Field("m_fHeight", &WindowAdapter::m_fHeight)
      .Field("m_fStandardScreenRate", &WindowAdapter::m_fStandardScreenRate)
      .Field("m_normalScreenWidth", &WindowAdapter::m_normalScreenWidth);
}

}  // namespace harbor::views
