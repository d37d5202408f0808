// UI meshes: the vertices a UI graphic builds, the mesh effects that modify them on the way, and
// the canvas update that rebuilds dirty graphics once a frame after raising willRenderCanvases.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/event.h"
#include "engine/material.h"
#include "engine/math.h"
#include "engine/ui.h"

namespace harbor::engine {

// A colour as the four bytes a vertex carries.
struct VertexColor {
  std::uint8_t r = 255, g = 255, b = 255, a = 255;
  static VertexColor From(Color c);
  friend bool operator==(VertexColor, VertexColor) = default;
};

// A texture coordinate channel of four floats.
struct TexCoord {
  float x = 0, y = 0, z = 0, w = 0;
  friend bool operator==(TexCoord, TexCoord) = default;
};

struct UIVertex {
  Vec3 position;
  VertexColor color;
  TexCoord uv0;
  TexCoord uv1;
  TexCoord uv2;
};

// Vertex channels a canvas passes to UI shaders besides position, colour and the first UV.
enum AdditionalCanvasShaderChannels : unsigned {
  kShaderChannelsNone = 0,
  kShaderChannelTexCoord1 = 1u << 0,
  kShaderChannelTexCoord2 = 1u << 1,
  kShaderChannelTexCoord3 = 1u << 2,
};

// The mesh a graphic is building: vertices and a triangle list of indices into them.
class VertexHelper {
 public:
  void Clear();
  int currentVertCount() const { return static_cast<int>(m_vertices.size()); }
  int currentIndexCount() const { return static_cast<int>(m_indices.size()); }
  void AddVert(const UIVertex& vertex) { m_vertices.push_back(vertex); }
  void AddTriangle(int a, int b, int c);
  // Four corners in order (bottom left, top left, top right, bottom right): two triangles.
  void AddUIVertexQuad(const UIVertex (&quad)[4]);
  void PopulateUIVertex(UIVertex& vertex, int index) const { vertex = m_vertices.at(index); }
  void SetUIVertex(const UIVertex& vertex, int index) { m_vertices.at(index) = vertex; }
  // The mesh as a triangle list, three vertices per triangle, into `stream` (replaced).
  void GetUIVertexStream(std::vector<UIVertex>& stream) const;
  // Appends a triangle list, three vertices per triangle.
  void AddUIVertexTriangleStream(const std::vector<UIVertex>& stream);

  const std::vector<UIVertex>& vertices() const { return m_vertices; }
  const std::vector<int>& indices() const { return m_indices; }

 private:
  std::vector<UIVertex> m_vertices;
  std::vector<int> m_indices;
};

// A component that changes the mesh of the graphic on its object while it is built.
struct IMeshModifier {
  virtual ~IMeshModifier() = default;
  virtual void ModifyMesh(VertexHelper& vh) = 0;
};

// A UI graphic drawn from a mesh it builds. A rebuild fills the mesh (OnPopulateMesh), then lets
// every active mesh modifier on the object change it, in component order.
class MeshGraphic : public Graphic {
 public:
  // Null: the canvas's default UI material.
  std::shared_ptr<Material> material;

  // Queues a rebuild for the next canvas update and raises verticesDirtied.
  void SetVerticesDirty();
  // Raised when the vertices become dirty (the text changed, say), before the rebuild.
  Event<>& verticesDirtied() { return m_verticesDirtied; }
  void SetMaterialDirty() { SetVerticesDirty(); }
  bool verticesDirty() const { return m_dirty; }
  // Rebuilds at once and clears the dirty mark.
  void Rebuild();
  // The mesh of the last rebuild.
  const VertexHelper& mesh() const { return m_mesh; }
  int rebuildCount() const { return m_rebuilds; }

  void OnEnable() override { SetVerticesDirty(); }

 protected:
  virtual void OnPopulateMesh(VertexHelper& vh) = 0;
  // Runs the mesh modifiers on `vh` and keeps it as the graphic's mesh.
  void ApplyModifiersAndKeep(VertexHelper& vh);

 private:
  VertexHelper m_mesh;
  bool m_dirty = false;
  Event<> m_verticesDirtied;
  int m_rebuilds = 0;
};

// The base of mesh effects: switching the effect on or off rebuilds the graphic.
class BaseMeshEffect : public Component, public IMeshModifier {
 public:
  MeshGraphic* graphic() { return sceneObject().GetComponent<MeshGraphic>(); }
  void OnEnable() override;
  void OnDisable() override;
};

// The per-frame canvas update, run by the engine after LateUpdate.
class CanvasUpdateRegistry {
 public:
  // Raised before the dirty graphics are rebuilt, once per canvas update.
  static Event<>& willRenderCanvases();
  static void RegisterForRebuild(MeshGraphic& graphic);
  // Raises willRenderCanvases, then rebuilds every graphic still dirty and active.
  static void PerformUpdate();
};

}  // namespace harbor::engine
