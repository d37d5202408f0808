/*
 * Makes room for an outline around each triangle of a graphic and feeds the outline shader.
 * Initialize puts colour and width on the material, while ModifyMesh takes the mesh apart into
 * triangles, has Enlarge push each one outwards and writes the result back. SetWidth and SetColor
 * store a value and run Initialize again. While the component is enabled, a rebuilt font texture
 * sets a flag that the next canvas render turns into a rebuild of the text.
 */
#include "ui/ui_outline.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/log.h"
#include "engine/material.h"
#include "engine/scene_object.h"

namespace harbor::ui {
namespace {

using engine::Vec2;

constexpr float kShortestEdge = 0.00001f;

Vec2 XY(const engine::Vec3& p) { return {p.x, p.y}; }
Vec2 XY(const engine::TexCoord& uv) { return {uv.x, uv.y}; }
float Length(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }
Vec2 Normalized(Vec2 v) {
  const float length = Length(v);
  return length < kShortestEdge ? Vec2{} : v / length;
}

// Moves each corner away from the centre of the bounding box by width on both axes, and its
// texture coordinates in proportion, so the glyph keeps its size inside a larger triangle. For
// corners (0, 10), (10, 10), (10, 0) with coordinates (0, 1), (1, 1), (1, 0) and width 2, the
// first corner moves to (-2, 12) and its coordinates to (-0.2, 1.2).
void Enlarge(engine::UIVertex* triangle, float width) {
  engine::UIVertex& a = triangle[0];
  engine::UIVertex& b = triangle[1];
  engine::UIVertex& c = triangle[2];
  const Vec2 pa = XY(a.position), pb = XY(b.position), pc = XY(c.position);
  const Vec2 centre{(std::min({pa.x, pb.x, pc.x}) + std::max({pa.x, pb.x, pc.x})) / 2,
                    (std::min({pa.y, pb.y, pc.y}) + std::max({pa.y, pb.y, pc.y})) / 2};
  const Vec2 ab = Normalized(pb - pa);
  const Vec2 bc = Normalized(pc - pb);
  // Picks which of the two edges runs along x, as that depends on the order of the corners.
  const bool abHorizontal = std::abs(ab.x) > std::abs(bc.x);
  const Vec2 triX = abHorizontal ? pb - pa : pc - pb;
  const Vec2 triY = abHorizontal ? pc - pb : pb - pa;
  const Vec2 uvX = abHorizontal ? XY(b.uv0) - XY(a.uv0) : XY(c.uv0) - XY(b.uv0);
  const Vec2 uvY = abHorizontal ? XY(c.uv0) - XY(b.uv0) : XY(b.uv0) - XY(a.uv0);
  const Vec2 uvMin{std::min({a.uv0.x, b.uv0.x, c.uv0.x}), std::min({a.uv0.y, b.uv0.y, c.uv0.y})};
  const Vec2 uvMax{std::max({a.uv0.x, b.uv0.x, c.uv0.x}), std::max({a.uv0.y, b.uv0.y, c.uv0.y})};
  // The signs turn a shift along the axis into one along the edge, which may run backwards.
  const float signX = triX.x > 0 ? 1.0f : -1.0f;
  const float signY = triY.y > 0 ? 1.0f : -1.0f;
  const float lengthX = Length(triX);
  const float lengthY = Length(triY);
  for (engine::UIVertex* v : {&a, &b, &c}) {
    const float dx = v->position.x > centre.x ? width : -width;
    const float dy = v->position.y > centre.y ? width : -width;
    v->position.x += dx;
    v->position.y += dy;
    // A degenerate edge has no texture scale to follow: its coordinates stay.
    const Vec2 shiftX = lengthX > 0 ? uvX / lengthX * (dx * signX) : Vec2{};
    const Vec2 shiftY = lengthY > 0 ? uvY / lengthY * (dy * signY) : Vec2{};
    v->uv0.x += shiftX.x + shiftY.x;
    v->uv0.y += shiftX.y + shiftY.y;
    // The bounds were taken before the shift, so they still mark the original texture area.
    v->uv1 = {uvMin.x, uvMin.y, 0, 0};
    v->uv2 = {uvMax.x, uvMax.y, 0, 0};
  }
}

}  // namespace

void UIOutline::SetWidth(int width) {
  if (width < 0 || width > kMaxWidth) return;
  OutlineWidth = width;
  // Dropping the material makes Initialize create a new one for the changed value.
  if (engine::MeshGraphic* target = graphic()) target->material = nullptr;
  Initialize();
}

void UIOutline::SetColor(engine::Color color) {
  OutlineColor = color;
  if (engine::MeshGraphic* target = graphic()) target->material = nullptr;
  Initialize();
}

void UIOutline::Initialize() {
  engine::MeshGraphic* target = graphic();
  if (target && (!target->material || target->material->shader != kShaderName))
    target->material = std::make_shared<engine::Material>(std::string(kShaderName));
  if (!target) {
    engine::Log::Error("[Others][UIOutline]No Graphic Component!");
    return;
  }
  if (!target->material) {
    engine::Log::Error("[Others][UIOutline]No Material!");
    return;
  }
  if (target->material->shader != kShaderName) {
    engine::Log::Error("[Others][UIOutline]Shader is Not UI/Outline");
    return;
  }
  // uv1 and uv2 carry the bounds written by Enlarge, so the canvas has to pass these two channels
  // on.
  if (engine::Canvas* canvas = target->canvas())
    canvas->additionalShaderChannels |= engine::kShaderChannelTexCoord1 | engine::kShaderChannelTexCoord2;
  target->material->SetColor("_OutlineColor", OutlineColor);
  target->material->SetFloat("_OutlineWidth", static_cast<float>(OutlineWidth));
  target->SetVerticesDirty();
}

void UIOutline::ModifyMesh(engine::VertexHelper& vh) {
  if (!isActiveAndEnabled()) return;
  vh.GetUIVertexStream(s_vertices);
  ProcessVertices();
  vh.Clear();
  vh.AddUIVertexTriangleStream(s_vertices);
}

void UIOutline::ProcessVertices() {
  const auto width = static_cast<float>(OutlineWidth);
  // Adding 2 to i, rather than subtracting it from the size, avoids unsigned wrap-around on an
  // empty list; an incomplete last triangle is skipped.
  for (std::size_t i = 0; i + 2 < s_vertices.size(); i += 3) Enlarge(&s_vertices[i], width);
}

void UIOutline::OnEnable() {
  BaseMeshEffect::OnEnable();
  m_fontToken = engine::FontAsset::textureRebuilt().Add([this](const engine::FontAsset*) { m_bTextureChanged = true; });
  m_canvasToken = engine::CanvasUpdateRegistry::willRenderCanvases().Add([this] {
    if (!m_bTextureChanged) return;
    // Cleared before the toggle, so that one texture rebuild does not switch the object again at
    // the next render.
    m_bTextureChanged = false;
    // Switching the object off and on rebuilds the text with the new glyph coordinates.
    engine::SceneObject& object = sceneObject();
    object.SetActive(false);
    object.SetActive(true);
  });
}

void UIOutline::OnDisable() {
  engine::FontAsset::textureRebuilt().Remove(m_fontToken);
  engine::CanvasUpdateRegistry::willRenderCanvases().Remove(m_canvasToken);
  BaseMeshEffect::OnDisable();
}

}  // namespace harbor::ui
