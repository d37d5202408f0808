/*
 * Works out the world boxes of sprites and meshes, gives a renderer its own material on demand and
 * registers the components. Each bounds method finds a local box and passes it through
 * TransformBounds; with nothing to draw it returns an empty box at the object's position.
 * material() replaces sharedMaterial itself, so later readers of that field see the private copy.
 */
#include "engine/renderer.h"

#include <algorithm>
#include <limits>

#include "engine/registry.h"
#include "engine/scene_object.h"

namespace harbor::engine {
namespace {

// World box of a local box under a transform: the box around its eight transformed corners.
Bounds TransformBounds(const Transform& transform, const Bounds& local) {
  const Vec3 lo = local.min(), hi = local.max();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  Vec3 wlo{kInf, kInf, kInf}, whi{-kInf, -kInf, -kInf};
  for (int corner = 0; corner < 8; ++corner) {
    // Each bit picks one axis: corner 5, binary 101, takes hi.x, lo.y and hi.z.
    const Vec3 p{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
    const Vec3 w = transform.TransformPoint(p);
    wlo = {std::min(wlo.x, w.x), std::min(wlo.y, w.y), std::min(wlo.z, w.z)};
    whi = {std::max(whi.x, w.x), std::max(whi.y, w.y), std::max(whi.z, w.z)};
  }
  return Bounds::FromMinMax(wlo, whi);
}

}  // namespace

// The first call copies the material, so edits do not reach other renderers sharing it; later
// calls skip the copy. A missing material is replaced by a default one first.
Material* Renderer::material() {
  if (!sharedMaterial) sharedMaterial = std::make_shared<Material>();
  if (!m_ownMaterial) {
    sharedMaterial = std::make_shared<Material>(*sharedMaterial);
    sharedMaterial->name += " (Instance)";
    m_ownMaterial = true;
  }
  return sharedMaterial.get();
}

Bounds SpriteRenderer::bounds() const {
  if (!sprite || sprite->vertices.empty()) return {transform().position(), {}};
  // Starts at the first vertex, not at the origin: vertices from x 2 to 4 give a box from 2 to 4,
  // not 0 to 4.
  Bounds local{{sprite->vertices.front().x, sprite->vertices.front().y, 0}, {}};
  for (const Vec2& v : sprite->vertices) local.Encapsulate({v.x, v.y, 0});
  return TransformBounds(transform(), local);
}

Bounds MeshRenderer::bounds() const {
  const auto* filter = sceneObject().GetComponent<MeshFilter>();
  if (!filter || !filter->sharedMesh) return {transform().position(), {}};
  return TransformBounds(transform(), filter->sharedMesh->bounds());
}

void RegisterRendererComponents(ComponentRegistry& registry) {
  registry.Register<SpriteRenderer>()
      .Field("sprite", &SpriteRenderer::sprite)
      .Field("color", &SpriteRenderer::color)
      .Field("sharedMaterial", &SpriteRenderer::sharedMaterial)
      .Field("sortingLayerID", &SpriteRenderer::sortingLayerID)
      .Field("sortingOrder", &SpriteRenderer::sortingOrder);
  // Registered without fields, so JSON can place it but not set its mesh.
  registry.Register<MeshFilter>();
  registry.Register<MeshRenderer>()
      .Field("sharedMaterial", &MeshRenderer::sharedMaterial)
      .Field("sortingLayerID", &MeshRenderer::sortingLayerID)
      .Field("sortingOrder", &MeshRenderer::sortingOrder);
}

}  // namespace harbor::engine
