// HyperLinkText: a click on a link of the rich text on this object opens the link's id as a URL.
#pragma once

#include "engine/camera.h"
#include "engine/component.h"
#include "engine/event_system.h"
#include "engine/object.h"
#include "engine/rich_text.h"
#include "engine/ui.h"

namespace harbor::ui {

class HyperLinkText : public engine::Component, public engine::IPointerClickHandler {
  HARBOR_COMPONENT(HyperLinkText)
 public:
  static constexpr std::string_view kUiCameraPath = "UIRoot(Clone)/Camera";

  engine::Ref<engine::RichText> m_text;
  engine::Ref<engine::Canvas> m_canvas;
  engine::Ref<engine::Camera> m_uiCamera;

  void Awake() override;
  void OnPointerClick(engine::PointerEventData& data) override;
};

}  // namespace harbor::ui
