// One layer of island tiles on the isometric grid: the scripts assign a sprite and a material to each
// cell, and the view batches all cells of one (sprite, material) pair into one generated mesh.
// Sprites load through the view content loader, at most once per key. Main thread only.
#pragma once

#include <compare>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/component.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/object.h"
#include "engine/scene_object.h"
#include "engine/task.h"
#include "engine/template.h"
#include "engine/texture.h"

namespace harbor::engine {
class ComponentRegistry;
}

namespace harbor::views {

struct Vector2Int {
  int x = 0, y = 0;
  friend auto operator<=>(const Vector2Int&, const Vector2Int&) = default;
};

class MapLayerView : public engine::Component {
  HARBOR_COMPONENT(MapLayerView)
 public:
  static constexpr float s_tileWidth = 2.52f;
  static constexpr float s_tileHeight = 1.39f;
  // Centre of a cell in the layer's local space (z = 0).
  static engine::Vec2 CellCentre(Vector2Int cell) {
    return {static_cast<float>(cell.x + cell.y - 1) * s_tileWidth * 0.5f,
            static_cast<float>(cell.y - cell.x) * s_tileHeight * 0.5f};
  }

  // Scratch lists shared by every rebuild (main thread only).
  struct MeshLists {
    std::vector<engine::Vec3> vertices;
    std::vector<engine::Vec2> uvs;
    std::vector<std::uint16_t> indices;
  };

  // The cells of one (sprite, material) pair and the mesh that draws them. Owns its material copy
  // and its mesh; its scene object is a child of the layer.
  class TileMesh {
   public:
    TileMesh(std::string spriteName, const engine::Material& material, engine::SceneObject& sceneObject);

    const std::string& sprite() const { return m_sprite; }
    const std::string& material() const { return m_material; }
    engine::SceneObject* sceneObject() const { return m_sceneObject.get(); }
    bool isDirty() const { return m_isDirty; }
    int tileCount() const { return static_cast<int>(m_positions.size()); }
    bool inited() const { return m_inited; }
    // Set when the sprite could not be loaded: the mesh is skipped and stays hidden.
    bool failed() const { return m_failed; }
    const std::vector<Vector2Int>& positions() const { return m_positions; }
    const std::shared_ptr<engine::Mesh>& mesh() const { return m_mesh; }
    const std::shared_ptr<engine::Material>& ownMaterial() const { return m_ownMaterial; }

    void AddPosition(Vector2Int cell);
    // Removes the first equal cell.
    void RemovePosition(Vector2Int cell);
    void Clear();
    // Copies the sprite's outline, UVs and triangles; its texture becomes the material's.
    void Init(const engine::Sprite& sprite);
    void MarkFailed();
    // Rebuilds the mesh from the cells (only when dirty, with `dirtyCheck`).
    void Update(bool dirtyCheck);

   private:
    void Fill(MeshLists& lists);

    std::string m_sprite;
    std::string m_material;
    engine::Ref<engine::SceneObject> m_sceneObject;
    std::shared_ptr<engine::Material> m_ownMaterial;
    std::shared_ptr<engine::Mesh> m_mesh;
    bool m_isDirty = true;
    bool m_inited = false;
    bool m_failed = false;
    std::vector<Vector2Int> m_positions;
    std::vector<engine::Vec2> m_spriteVertices;
    std::vector<engine::Vec2> m_spriteUVs;
    std::vector<std::uint16_t> m_spriteTriangles;
    engine::Vec2 m_spriteLow, m_spriteHigh;  // the outline's bounds
  };

  // The materials a layer may use, by name, and the object cloned for each tile mesh (a mesh
  // filter and a mesh renderer; a bare one is made when none is configured).
  std::vector<std::shared_ptr<engine::Material>> m_materials;
  std::shared_ptr<const engine::Template> m_renderer;

  void SetTile(int x, int y, const std::string& spriteName, const std::string& materialName);
  void SetTileMaterial(int x, int y, const std::string& materialName);
  void SetTileSprite(int x, int y, const std::string& spriteName);
  // Rebuilds every dirty tile mesh across frames, loading sprites first; returns at once.
  void Apply();
  // Rebuilds every tile mesh whose sprite is loaded, now.
  void ForceApply();

  engine::Task<std::shared_ptr<engine::Sprite>> LoadSprite(std::string spritePath);
  engine::Task<void> UpdateTileMesh(TileMesh* tileMesh);
  const engine::Material* GetMaterial(std::string_view materialName) const;
  // Null (logged) when the material is not configured.
  TileMesh* GetOrCreateTileMesh(const std::string& spritePath, const std::string& materialName);

  bool isUpdating() const { return m_isUpdating; }
  const std::vector<std::unique_ptr<TileMesh>>& tileMeshes() const { return m_tileMeshes; }
  TileMesh* TileMeshAt(Vector2Int cell) const;

 private:
  struct SpriteSlot {
    std::shared_ptr<engine::Sprite> sprite;
    bool failed = false;
  };
  engine::Task<void> RunApply();
  engine::SceneObject& CloneRenderer(const std::string& name);
  void MoveCell(Vector2Int cell, TileMesh& target);

  std::map<Vector2Int, TileMesh*> m_pos2TileMesh;
  std::vector<std::unique_ptr<TileMesh>> m_tileMeshes;
  std::map<std::string, SpriteSlot, std::less<>> m_sprites;  // no sprite, not failed: loading
  std::vector<std::uint64_t> m_passUpdates;                   // update tasks of the running pass
  bool m_isUpdating = false;
};

void RegisterMapLayerView(engine::ComponentRegistry& registry);

}  // namespace harbor::views
