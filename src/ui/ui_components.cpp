#include "ui/ui_components.h"

#include "engine/registry.h"
#include "ui/camera_effects.h"
#include "ui/element_text_manager.h"
#include "ui/hyper_link_text.h"
#include "ui/text_best_fitter.h"
#include "ui/ui_outline.h"
#include "ui/warp_text.h"

namespace harbor::ui {

void RegisterUiViews(engine::ComponentRegistry& registry) {
  RegisterCameraEffects(registry);
  RegisterElementText(registry);
  registry.Register<UIOutline>().Field("OutlineColor", &UIOutline::OutlineColor).Field("OutlineWidth", &UIOutline::OutlineWidth);
  registry.Register<WarpText>()
      .Field("m_fCurveScale", &WarpText::m_fCurveScale)
      .Field("m_bShowLetterByLetter", &WarpText::m_bShowLetterByLetter)
      .Field("m_fFirstLetterDelay", &WarpText::m_fFirstLetterDelay)
      .Field("m_fLetterByLetterDelay", &WarpText::m_fLetterByLetterDelay)
      .Field("m_fOneLetterFadeInDt", &WarpText::m_fOneLetterFadeInDt);
  registry.Register<ArtText>();
  registry.Register<TextBestFitter>();
  registry.Register<HyperLinkText>();
}

}  // namespace harbor::ui
