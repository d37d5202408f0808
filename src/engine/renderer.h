// Renderers as data: sprite renderers and mesh renderers with their materials, sorting settings and
// world bounds, and the mesh filter that holds a renderer's mesh. The software renderer draws them.
#pragma once

#include <memory>

#include "engine/component.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/texture.h"

namespace harbor::engine {

class ComponentRegistry;

class Renderer : public Component {
 public:
  // Shared with whoever else uses the same material.
  std::shared_ptr<Material> sharedMaterial;
  // Renderers draw in ascending sorting layer, then ascending order, then from far to near.
  int sortingLayerID = 0;
  int sortingOrder = 0;

  // This renderer's own material: a copy of the shared one made on first use (then also shared).
  Material* material();
  // World-space box around what the renderer draws; empty at the object's position when nothing.
  virtual Bounds bounds() const = 0;

 private:
  bool m_ownMaterial = false;
};

class SpriteRenderer : public Renderer {
  HARBOR_COMPONENT(SpriteRenderer)
 public:
  SpriteRenderer() { sharedMaterial = std::make_shared<Material>(); }
  std::shared_ptr<Sprite> sprite;
  Color color;
  Bounds bounds() const override;
};

class MeshFilter : public Component {
  HARBOR_COMPONENT(MeshFilter)
 public:
  std::shared_ptr<Mesh> sharedMesh;
};

class MeshRenderer : public Renderer {
  HARBOR_COMPONENT(MeshRenderer)
 public:
  Bounds bounds() const override;
};

void RegisterRendererComponents(ComponentRegistry& registry);

}  // namespace harbor::engine
