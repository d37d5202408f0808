/*
 * Groups the layer's cells by sprite and material and turns each group into a single mesh. SetTile
 * and its variants only move cells between TileMesh lists and mark those lists dirty; what is
 * drawn changes when Apply or ForceApply rebuilds. Apply runs as a coroutine that starts one
 * update per tile mesh, and each update waits for its sprite, copies the outline through Init and
 * then fills the mesh. m_pos2TileMesh holds the mesh each cell is in, and m_tileMeshes owns the
 * meshes it points to.
 */
#include "views/map_layer_view.h"

#include <algorithm>
#include <exception>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "engine/renderer.h"
#include "views/view_content.h"

namespace harbor::views {
namespace {

using engine::Log;

// Scratch lists shared by every tile mesh rebuild; the mesh swaps their storage with its own, so
// after the first rebuilds no list is allocated. Main thread only.
MapLayerView::MeshLists& SharedLists() {
  // The lists may hold leftovers from another mesh's rebuild, so a user must resize them and
  // overwrite every element, as Fill does.
  static MapLayerView::MeshLists lists;
  return lists;
}

}  // namespace

// ---- TileMesh ----

MapLayerView::TileMesh::TileMesh(std::string spriteName, const engine::Material& material,
                                 engine::SceneObject& sceneObject)
    : m_sprite(std::move(spriteName)),
      m_material(material.name),
      m_sceneObject(&sceneObject),
      m_ownMaterial(std::make_shared<engine::Material>(material)) {
  // The mesh draws with its own copy of the material because Init puts the sprite's texture into
  // it; writing to the configured material would change every tile mesh made from it.
  m_ownMaterial->name = m_sprite + m_material;
  if (auto* renderer = sceneObject.GetComponent<engine::MeshRenderer>()) renderer->sharedMaterial = m_ownMaterial;
  sceneObject.SetName(m_sprite + m_material);
}

void MapLayerView::TileMesh::AddPosition(Vector2Int cell) {
  // Duplicates are not checked here; MoveCell keeps a cell from being listed twice.
  m_positions.push_back(cell);
  m_isDirty = true;
}

void MapLayerView::TileMesh::RemovePosition(Vector2Int cell) {
  if (auto it = std::find(m_positions.begin(), m_positions.end(), cell); it != m_positions.end()) m_positions.erase(it);
  m_isDirty = true;
}

void MapLayerView::TileMesh::Clear() {
  m_positions.clear();
  m_isDirty = true;
}

void MapLayerView::TileMesh::Init(const engine::Sprite& sprite) {
  m_spriteVertices = sprite.vertices;
  m_spriteUVs = sprite.uv;
  m_spriteTriangles = sprite.triangles;
  // Pads or cuts the UVs to one per vertex. Fill copies the whole UV list for each cell into a
  // buffer sized by vertex count, so a longer list would write past its end.
  m_spriteUVs.resize(m_spriteVertices.size());
  // Starting from the first vertex instead of zero keeps the bounds tight for an outline that does
  // not contain the origin.
  m_spriteLow = m_spriteHigh = m_spriteVertices.empty() ? engine::Vec2{} : m_spriteVertices.front();
  for (const engine::Vec2& v : m_spriteVertices) {
    m_spriteLow = {std::min(m_spriteLow.x, v.x), std::min(m_spriteLow.y, v.y)};
    m_spriteHigh = {std::max(m_spriteHigh.x, v.x), std::max(m_spriteHigh.y, v.y)};
  }
  m_ownMaterial->SetMainTexture(sprite.texture);
  m_inited = true;
  m_failed = false;
}

void MapLayerView::TileMesh::MarkFailed() {
  m_failed = true;
  // A failed mesh has nothing to build, so it must not make the next pass wait. Adding or removing
  // a cell marks it dirty again, and the next update fails it again from the remembered sprite
  // result.
  m_isDirty = false;
}

void MapLayerView::TileMesh::Update(bool dirtyCheck) {
  if (dirtyCheck && !m_isDirty) return;
  if (!m_mesh) {
    m_mesh = std::make_shared<engine::Mesh>();
    m_mesh->name = m_sprite + m_material;
    if (m_sceneObject)
      if (auto* filter = m_sceneObject->GetComponent<engine::MeshFilter>()) filter->sharedMesh = m_mesh;
  }
  const std::size_t perCell = m_spriteVertices.size();
  // This check is what lets Fill narrow its indices to 16 bits. The product is the full vertex
  // count: 1000 cells of a 4-vertex sprite need 4000.
  if (m_positions.size() * perCell > engine::Mesh::kMaxVertices) {
    m_mesh->Clear();
    Log::Error("Failed to build tile mesh '" + m_mesh->name + "': " + std::to_string(m_positions.size()) +
               " cells need more vertices than 16-bit indices address.");
  } else if (m_positions.empty() || perCell == 0) {
    // Fill reads the first cell and subtracts one from the cell count, so it must not run on an
    // empty list.
    m_mesh->Clear();
  } else {
    Fill(SharedLists());
  }
  // Cleared after the over-limit case too, so checked updates log that error once per change and
  // not on every pass.
  m_isDirty = false;
}

// Every array of the mesh is replaced, so the mesh is not cleared first: the lists then get
// full-size arrays back and keep their size from one rebuild to the next.
void MapLayerView::TileMesh::Fill(MeshLists& lists) {
  const std::size_t perCell = m_spriteVertices.size();
  lists.vertices.resize(m_positions.size() * perCell);
  lists.uvs.resize(m_positions.size() * perCell);
  lists.indices.resize(m_positions.size() * m_spriteTriangles.size());
  engine::Vec3* vertex = lists.vertices.data();
  engine::Vec2* uv = lists.uvs.data();
  std::uint16_t* index = lists.indices.data();
  engine::Vec2 lowCentre = CellCentre(m_positions.front()), highCentre = lowCentre;
  // Index of the current cell's first vertex. With 4 vertices per cell it runs 0, 4, 8, so
  // triangle 0 1 2 of the third cell becomes 8 9 10. The value computed after the last cell is not
  // used.
  std::uint16_t offset = 0;
  for (const Vector2Int& cell : m_positions) {
    const engine::Vec2 centre = CellCentre(cell);
    // Tracking centres and adding the sprite's outline once at the end gives the same bounds as
    // testing every vertex. Cells (0,0) and (1,1) have centres at x -1.26 and 1.26; an outline
    // from -1 to 1 then gives bounds from -2.26 to 2.26.
    lowCentre = {std::min(lowCentre.x, centre.x), std::min(lowCentre.y, centre.y)};
    highCentre = {std::max(highCentre.x, centre.x), std::max(highCentre.y, centre.y)};
    for (const engine::Vec2& v : m_spriteVertices) *vertex++ = {centre.x + v.x, centre.y + v.y, 0};
    uv = std::copy(m_spriteUVs.begin(), m_spriteUVs.end(), uv);
    for (std::uint16_t t : m_spriteTriangles) *index++ = static_cast<std::uint16_t>(t + offset);
    offset = static_cast<std::uint16_t>(offset + perCell);
  }
  const engine::Bounds bounds = engine::Bounds::FromMinMax(
      {lowCentre.x + m_spriteLow.x, lowCentre.y + m_spriteLow.y, 0},
      {highCentre.x + m_spriteHigh.x, highCentre.y + m_spriteHigh.y, 0});
  // The list storage is given away from here on, so vertex, uv and index must not be used any
  // more.
  m_mesh->SetVertices(std::move(lists.vertices), &bounds);
  m_mesh->SetUVs(0, std::move(lists.uvs));
  std::uint16_t highestOfSprite = 0;
  for (std::uint16_t t : m_spriteTriangles) highestOfSprite = std::max(highestOfSprite, t);
  // The last cell has the largest offset, so the highest index comes from it and no scan of the
  // full list is needed. Three cells of a 4-vertex sprite whose highest index is 3 give 2 * 4 + 3
  // = 11.
  const auto highest = static_cast<std::uint16_t>((m_positions.size() - 1) * perCell + highestOfSprite);
  m_mesh->SetTriangles(std::move(lists.indices), 0, highest);
  m_mesh->UploadMeshData(false);
}

// ---- MapLayerView ----

const engine::Material* MapLayerView::GetMaterial(std::string_view materialName) const {
  // Empty entries are skipped, and the first of several materials with the same name wins.
  for (const auto& material : m_materials)
    if (material && material->name == materialName) return material.get();
  return nullptr;
}

engine::SceneObject& MapLayerView::CloneRenderer(const std::string& name) {
  // The name is not used for a template clone, but the TileMesh constructor renames either kind of
  // object.
  if (m_renderer) return *InstantiateAt(*m_renderer, &transform(), {0, 0, 0});
  auto bare = std::make_unique<engine::SceneObject>(name);
  bare->AddComponent<engine::MeshFilter>();
  bare->AddComponent<engine::MeshRenderer>();
  return transform().AddChild(std::move(bare));
}

MapLayerView::TileMesh* MapLayerView::GetOrCreateTileMesh(const std::string& spritePath,
                                                         const std::string& materialName) {
  // Sprite and material are compared separately because the joined name is ambiguous: "a" with
  // "bc" and "ab" with "c" both read "abc".
  for (const auto& tileMesh : m_tileMeshes)
    if (tileMesh->sprite() == spritePath && tileMesh->material() == materialName) return tileMesh.get();
  // Looked up before anything is cloned, so an unknown material leaves no stray child object
  // behind.
  const engine::Material* material = GetMaterial(materialName);
  if (!material) {
    Log::Error("Failed to create tile mesh '" + spritePath + materialName + "' of map layer '" + sceneObject().name() +
               "': the material '" + materialName + "' is not configured.");
    return nullptr;
  }
  engine::SceneObject& clone = CloneRenderer(spritePath + materialName);
  clone.transform().SetLocalRotation(engine::Quaternion::Identity());
  // Each mesh is allocated on its own, so the pointers in m_pos2TileMesh and in running updates
  // stay valid when this vector grows.
  m_tileMeshes.push_back(std::make_unique<TileMesh>(spritePath, *material, clone));
  return m_tileMeshes.back().get();
}

MapLayerView::TileMesh* MapLayerView::TileMeshAt(Vector2Int cell) const {
  auto it = m_pos2TileMesh.find(cell);
  return it == m_pos2TileMesh.end() ? nullptr : it->second;
}

void MapLayerView::MoveCell(Vector2Int cell, TileMesh& target) {
  auto [it, inserted] = m_pos2TileMesh.try_emplace(cell, &target);
  if (!inserted) {
    // Setting a tile to what it already is leaves the mesh clean and costs no rebuild.
    if (it->second == &target) return;
    // The cell leaves its old mesh before it joins the new one, and both become dirty. Without
    // this the tile would be drawn by both.
    it->second->RemovePosition(cell);
    it->second = &target;
  }
  target.AddPosition(cell);
}

void MapLayerView::SetTile(int x, int y, const std::string& spriteName, const std::string& materialName) {
  if (TileMesh* target = GetOrCreateTileMesh(spriteName, materialName)) MoveCell({x, y}, *target);
}

void MapLayerView::SetTileMaterial(int x, int y, const std::string& materialName) {
  // A cell that has no tile yet is ignored, since there is no sprite to keep.
  if (TileMesh* current = TileMeshAt({x, y})) SetTile(x, y, current->sprite(), materialName);
}

void MapLayerView::SetTileSprite(int x, int y, const std::string& spriteName) {
  if (TileMesh* current = TileMeshAt({x, y})) SetTile(x, y, spriteName, current->material());
}

engine::Task<std::shared_ptr<engine::Sprite>> MapLayerView::LoadSprite(std::string spritePath) {
  if (auto it = m_sprites.find(spritePath); it != m_sprites.end()) {
    // Another load of this key is under way: wait for it (it ends with a sprite or a failure).
    while (!m_sprites[spritePath].sprite && !m_sprites[spritePath].failed) co_await engine::NextFrame{};
    co_return m_sprites[spritePath].sprite;
  }
  // The empty slot must be stored before the first wait: it tells a second caller that the load is
  // under way.
  m_sprites[spritePath] = {};
  auto loading = ViewAssetLoader::Instance().LoadSprite(spritePath, {});
  std::shared_ptr<engine::Sprite> sprite = co_await loading;
  SpriteSlot& slot = m_sprites[spritePath];
  slot.sprite = sprite;
  // A failed slot stays in the map, so later calls get null at once and the key is not loaded
  // again.
  slot.failed = !sprite;
  if (!sprite)
    Log::Error("Failed to load sprite '" + spritePath + "' of map layer '" + sceneObject().name() +
               "': the asset loader returned none; its tiles are not drawn.");
  co_return sprite;
}

engine::Task<void> MapLayerView::UpdateTileMesh(TileMesh* tileMesh) {
  if (!tileMesh->inited()) {
    auto loading = LoadSprite(tileMesh->sprite());
    std::shared_ptr<engine::Sprite> sprite = co_await loading;
    if (!sprite) {
      tileMesh->MarkFailed();
      if (engine::SceneObject* object = tileMesh->sceneObject()) object->SetActive(false);
      co_return;
    }
    // Checked again because another update of this mesh may have run Init during the wait.
    if (!tileMesh->inited()) tileMesh->Init(*sprite);
  }
  // Runs after the wait, so cells added while the sprite was loading are included.
  tileMesh->Update(true);
  // A mesh that lost its last cell is hidden, and shown again once it has cells.
  if (engine::SceneObject* object = tileMesh->sceneObject()) object->SetActive(tileMesh->tileCount() > 0);
}

void MapLayerView::Apply() { engine::Engine::Get().StartTask(RunApply(), this, "MapLayerView.Apply"); }

engine::Task<void> MapLayerView::RunApply() {
  while (m_isUpdating) co_await engine::NextFrame{};
  // Nothing suspends between the end of the wait above and this line, so of several waiting passes
  // just one gets through.
  m_isUpdating = true;
  try {
    // The pass waits for the updates it started, not for every dirty flag: a cell changed while
    // the pass runs stays dirty for the next pass instead of holding this one (and every later
    // one) forever.
    bool dirty = false;
    engine::Engine& engine = engine::Engine::Get();
    m_passUpdates.clear();
    for (std::size_t i = 0; i < m_tileMeshes.size(); ++i) {
      // Read before the update starts, because the update clears the flag. When no mesh was dirty
      // the pass ends without waiting.
      dirty |= m_tileMeshes[i]->isDirty();
      m_passUpdates.push_back(
          engine.StartTask(UpdateTileMesh(m_tileMeshes[i].get()), this, "MapLayerView.UpdateTileMesh"));
    }
    while (dirty) {
      dirty = false;
      for (std::uint64_t update : m_passUpdates) dirty |= engine.tasks().IsRunning(update);
      co_await engine::NextFrame{};
    }
  } catch (const std::exception& e) {
    Log::Error("Exception when MapLayerView.Apply() " + std::string(e.what()));
  }
  // Also reached after a caught exception; otherwise every later pass would wait forever.
  m_isUpdating = false;
}

// Rebuilds clean meshes too. Meshes without a loaded sprite are left for Apply, and no object is
// shown or hidden here.
void MapLayerView::ForceApply() {
  for (const auto& tileMesh : m_tileMeshes)
    if (tileMesh->inited()) tileMesh->Update(false);
}

void RegisterMapLayerView(engine::ComponentRegistry& registry) {
  registry.Register<MapLayerView>()
      .Field("m_materials", &MapLayerView::m_materials)
      .Field("m_renderer", &MapLayerView::m_renderer);
}

}  // namespace harbor::views
