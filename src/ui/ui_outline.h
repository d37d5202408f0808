// UIOutline: an outline around a UI text, drawn by the "UI/Outline" shader in a margin added to
// every glyph quad; the shader gets each glyph's own texture rectangle to tell glyph from margin.
#pragma once

#include <vector>

#include "engine/event.h"
#include "engine/math.h"
#include "engine/rich_text.h"
#include "engine/ui_mesh.h"

namespace harbor::ui {

class UIOutline : public engine::BaseMeshEffect {
  HARBOR_COMPONENT(UIOutline)
 public:
  static constexpr std::string_view kShaderName = "UI/Outline";
  static constexpr int kMaxWidth = 8;

  engine::Color OutlineColor{1, 1, 1, 1};
  int OutlineWidth = 0;  // pixels
  bool m_bTextureChanged = false;

  // 0 to 8; other widths are ignored.
  void SetWidth(int width);
  void SetColor(engine::Color color);
  void ModifyMesh(engine::VertexHelper& vh) override;

  void Start() override { Initialize(); }
  void OnEnable() override;
  void OnDisable() override;

 private:
  // Gives the graphic an outline material with the current colour and width, then rebuilds it.
  void Initialize();
  void ProcessVertices();

  engine::Event<const engine::FontAsset*>::Token m_fontToken = 0;
  engine::Event<>::Token m_canvasToken = 0;
  // Used only during one mesh modification, so all outlines share it.
  static inline std::vector<engine::UIVertex> s_vertices;
};

}  // namespace harbor::ui
