/*
 * Turns a pointer click into a link lookup: Awake caches the text and the UI camera, and each
 * click hit-tests the text through that camera.
 */
#include "ui/hyper_link_text.h"

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/scene_object.h"

namespace harbor::ui {

void HyperLinkText::Awake() {
  m_text = sceneObject().GetComponent<engine::RichText>();
  m_canvas = sceneObject().GetComponentInParent<engine::Canvas>();
  if (engine::SceneObject* camera = engine::Engine::Get().Find(kUiCameraPath))
    m_uiCamera = camera->GetComponent<engine::Camera>();
}

void HyperLinkText::OnPointerClick(engine::PointerEventData& data) {
  engine::RichText* text = m_text.get();
  if (!text) return;
  const int link = text->FindIntersectingLink(data.position, m_uiCamera.get());
  // A negative index means that no link lies under the pointer.
  if (link < 0) return;
  engine::OpenURL(text->textInfo().linkInfo[static_cast<std::size_t>(link)].linkId);
}

}  // namespace harbor::ui
