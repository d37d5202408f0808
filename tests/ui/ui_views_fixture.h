// A canvas with a rich text on the tests' box font rasterised at 40 pixels to the em (20-pixel wide
// boxes, 40-pixel font size, so one pixel of glyph is one unit of the text's local space).
#pragma once

#include <string>

#include "engine/engine.h"
#include "engine/font_face.h"
#include "engine/rich_text.h"
#include "engine/scene_object.h"
#include "engine/ui.h"
#include "support/engine_fixture.h"
#include "ui/ui_components.h"

namespace harbor::ui::testing {

class UiViewsFixture : public harbor::testing::EngineFixture {
 protected:
  void OnEngineCreated(engine::Engine& engine) override {
    RegisterUiViews(engine.registry());
    m_scene = &engine.CreateScene("Main");
    engine.SetActiveScene(*m_scene);
    m_canvasObject = &m_scene->CreateObject("Canvas");
    m_canvas = m_canvasObject->AddComponent<engine::Canvas>();
    std::string error;
    m_face = engine::FontFace::Open(harbor::testing::BoxFontFile(), &error);
    ASSERT_TRUE(m_face) << error;
    m_font = engine::FaceAtlas::CreateFont("Mono", {m_face.get()}, 40);
  }

  // A rich text object under the canvas, its rectangle `width` x `height` around its position.
  engine::RichText& AddText(const std::string& text, float width = 400, float height = 100) {
    engine::SceneObject& object = m_scene->CreateObject("Text");
    object.transform().SetParent(&m_canvasObject->transform());
    object.AddComponent<engine::RectTransform>()->sizeDelta = {width, height};
    auto* rich = object.AddComponent<engine::RichText>();
    rich->font = m_font;
    rich->fontSize = 40;
    rich->SetText(text);
    return *rich;
  }

  engine::Scene& scene() { return *m_scene; }
  engine::Canvas& canvas() { return *m_canvas; }
  const std::shared_ptr<engine::FontAsset>& font() const { return m_font; }

 private:
  engine::Scene* m_scene = nullptr;
  engine::SceneObject* m_canvasObject = nullptr;
  engine::Canvas* m_canvas = nullptr;
  std::unique_ptr<engine::FontFace> m_face;
  std::shared_ptr<engine::FontAsset> m_font;
};

}  // namespace harbor::ui::testing
