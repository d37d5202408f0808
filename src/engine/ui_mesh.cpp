/*
 * Builds UI meshes and decides when they are rebuilt. Marking a graphic dirty queues it once;
 * PerformUpdate later drains the queue, and each rebuild populates a VertexHelper, passes it
 * through the object's mesh modifiers and keeps the result. Effects join in by dirtying their
 * graphic when they are switched on or off.
 */
#include "engine/ui_mesh.h"

#include <algorithm>
#include <stdexcept>

#include "engine/object.h"
#include "engine/scene_object.h"

namespace harbor::engine {
namespace {

std::uint8_t ToByte(float channel) {
  // Adding 0.5 rounds to the nearest byte: 0.5 becomes 128.
  return static_cast<std::uint8_t>(std::clamp(channel, 0.0f, 1.0f) * 255.0f + 0.5f);
}

std::vector<Ref<MeshGraphic>>& PendingRebuilds() {
  static std::vector<Ref<MeshGraphic>> pending;
  return pending;
}

}  // namespace

VertexColor VertexColor::From(Color c) { return {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)}; }

void VertexHelper::Clear() {
  m_vertices.clear();
  m_indices.clear();
}

void VertexHelper::AddTriangle(int a, int b, int c) {
  const int count = currentVertCount();
  // All three are checked before anything is stored, so a throw leaves the index list unchanged.
  if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count)
    throw std::out_of_range("VertexHelper::AddTriangle: an index lies outside the vertices");
  m_indices.insert(m_indices.end(), {a, b, c});
}

void VertexHelper::AddUIVertexQuad(const UIVertex (&quad)[4]) {
  const int first = currentVertCount();
  for (const UIVertex& vertex : quad) AddVert(vertex);
  // The corners must run in order around the quad, as both triangles share the diagonal from the
  // first to the third.
  AddTriangle(first, first + 1, first + 2);
  AddTriangle(first + 2, first + 3, first);
}

void VertexHelper::GetUIVertexStream(std::vector<UIVertex>& stream) const {
  stream.clear();
  stream.reserve(m_indices.size());
  // Shared vertices are written out once per use, so a quad's four become six.
  for (int index : m_indices) stream.push_back(m_vertices[static_cast<std::size_t>(index)]);
}

void VertexHelper::AddUIVertexTriangleStream(const std::vector<UIVertex>& stream) {
  const int first = currentVertCount();
  m_vertices.insert(m_vertices.end(), stream.begin(), stream.end());
  // One or two leftover vertices are kept but form no triangle.
  for (int i = 0; i + 2 < static_cast<int>(stream.size()); i += 3)
    m_indices.insert(m_indices.end(), {first + i, first + i + 1, first + i + 2});
}

void MeshGraphic::SetVerticesDirty() {
  // Listeners hear of every call, even when the graphic is already queued.
  m_verticesDirtied.Raise();
  if (m_dirty) return;
  m_dirty = true;
  CanvasUpdateRegistry::RegisterForRebuild(*this);
}

void MeshGraphic::Rebuild() {
  // Cleared before populating, so that a change made during the rebuild queues the graphic again.
  m_dirty = false;
  VertexHelper vh;
  OnPopulateMesh(vh);
  ApplyModifiersAndKeep(vh);
}

void MeshGraphic::ApplyModifiersAndKeep(VertexHelper& vh) {
  // Modifiers run in component order, each working on the mesh left by the one before.
  for (const auto& component : sceneObject().components()) {
    auto* modifier = dynamic_cast<IMeshModifier*>(component.get());
    if (modifier && component->isActiveAndEnabled()) modifier->ModifyMesh(vh);
  }
  m_mesh = std::move(vh);
  ++m_rebuilds;
}

void BaseMeshEffect::OnEnable() {
  if (MeshGraphic* target = graphic()) target->SetVerticesDirty();
}

void BaseMeshEffect::OnDisable() {
  if (MeshGraphic* target = graphic()) target->SetVerticesDirty();
}

Event<>& CanvasUpdateRegistry::willRenderCanvases() {
  static Event<> event;
  return event;
}

void CanvasUpdateRegistry::RegisterForRebuild(MeshGraphic& graphic) { PendingRebuilds().emplace_back(&graphic); }

void CanvasUpdateRegistry::PerformUpdate() {
  willRenderCanvases().Raise();
  // A rebuild may dirty graphics already rebuilt (a text that grows its font's atlas moves every
  // glyph of that font), so passes repeat while they do, and no frame shows stale coordinates.
  constexpr int kMaxPasses = 4;
  std::vector<Ref<MeshGraphic>> waiting;
  for (int pass = 0; pass < kMaxPasses && !PendingRebuilds().empty(); ++pass) {
    std::vector<Ref<MeshGraphic>> pending;
    // Swapping gives this pass its own list, so graphics dirtied by a rebuild land in the next
    // pass.
    pending.swap(PendingRebuilds());
    for (const Ref<MeshGraphic>& graphic : pending) {
      MeshGraphic* target = graphic.get();
      if (!target || !target->verticesDirty()) continue;
      if (target->isActiveAndEnabled())
        target->Rebuild();
      else
        waiting.push_back(graphic);  // rebuilt once it is active again
    }
  }
  // Inactive graphics return only after the passes, or they would use them all up. Their dirty
  // flag is still set, so SetVerticesDirty would not queue them again.
  auto& next = PendingRebuilds();
  next.insert(next.end(), waiting.begin(), waiting.end());
}

}  // namespace harbor::engine
