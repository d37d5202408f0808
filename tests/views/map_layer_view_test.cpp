/*
 * Drives a MapLayerView through cell edits and mesh rebuilds, then checks the resulting vertices,
 * sprite loads and pixels. SetTile and its siblings file a cell under a tile mesh keyed by sprite
 * and material and mark the touched meshes dirty. Apply starts a pass that loads sprites and
 * rebuilds meshes over the following frames, so the tests call Step before reading vertices;
 * ForceApply rebuilds within the call instead. The fixture's m_loader hands out sprites by name,
 * can hold one back for a number of frames, and counts loads.
 */
#include <gtest/gtest.h>

#include "engine/camera.h"
#include "engine/file_io.h"
#include "engine/renderer.h"
#include "engine/software_renderer.h"
#include "views/map_layer_view.h"
#include "views_fixture.h"

namespace harbor::views {
namespace {

using testing::Rgba;
using testing::SolidSprite;

class MapLayerViewTest : public testing::ViewsFixture {
 protected:
  void SetUp() override {
    ViewsFixture::SetUp();
    m_loader.sprites["red"] = SolidSprite("red", {255, 0, 0, 255}, 0.5f);
    m_loader.sprites["green"] = SolidSprite("green", {0, 255, 0, 255}, 0.5f);
    m_loader.sprites["blue"] = SolidSprite("blue", {0, 0, 255, 255}, 0.5f);
    m_layer = Create("Ground").AddComponent<MapLayerView>();
    // Materials are looked up by name in m_materials, so a tile naming anything but Lit or Dark
    // gets no mesh until a test adds that material.
    for (const char* name : {"Lit", "Dark"}) {
      auto material = std::make_shared<engine::Material>();
      material->name = name;
      m_layer->m_materials.push_back(material);
    }
  }

  // The world positions of a tile mesh's vertices, one centre per four-vertex cell.
  static std::vector<engine::Vec2> CellCentresOf(const MapLayerView::TileMesh& tileMesh) {
    // mesh() is null until a pass has built the tile mesh, so call this only after an Apply and
    // enough frames.
    std::vector<engine::Vec2> centres;
    const auto& v = tileMesh.mesh()->vertices();
    // Corners 0 and 2 of a quad lie diagonally opposite, so their midpoint is the cell's centre.
    // The i + 3 bound skips an incomplete group of four and gives no centres for an empty mesh.
    for (std::size_t i = 0; i + 3 < v.size(); i += 4)
      centres.push_back({(v[i].x + v[i + 2].x) / 2, (v[i].y + v[i + 2].y) / 2});
    return centres;
  }

  MapLayerView* m_layer = nullptr;
};

TEST_F(MapLayerViewTest, RenderedLayer_HasItsTilesWhereTheGridFormulaPutsThem) {
  struct Case {
    Vector2Int cell;
    const char* sprite;
    engine::Vec2 centre;
    Rgba colour;
  };
  // The centres follow x = (cell.x + cell.y - 1) * 1.26 and y = (cell.y - cell.x) * 0.695, so cell
  // (2, 0) lands on (1.26, -1.39).
  const Case cases[] = {{{0, 0}, "red", {-1.26f, 0}, {255, 0, 0, 255}},
                        {{1, 1}, "green", {1.26f, 0}, {0, 255, 0, 255}},
                        {{0, 1}, "blue", {0, 0.695f}, {0, 0, 255, 255}},
                        {{2, 0}, "blue", {1.26f, -1.39f}, {0, 0, 255, 255}}};
  for (const Case& c : cases) m_layer->SetTile(c.cell.x, c.cell.y, c.sprite, "Lit");
  m_layer->Apply();
  Step(2);

  engine::SceneObject& cameraObject = Create("Camera");
  cameraObject.transform().SetPosition({0, 0, -10});
  auto* camera = cameraObject.AddComponent<engine::Camera>();
  camera->orthographicSize = 2;  // 50 pixels a world unit on a 200 × 200 image
  camera->targetWidth = camera->targetHeight = 200;
  camera->backgroundColor = {0, 0, 0, 1};
  const std::string path = folder() + "/layer.png";
  ASSERT_TRUE(engine::SoftwareRenderer::RenderToPng(eng(), *camera, path));
  auto bytes = engine::ReadWholeFile(path);
  ASSERT_TRUE(bytes);
  auto image = engine::Texture2D::DecodePng(*bytes, "layer");
  ASSERT_TRUE(image);

  // World (0, 0) is the middle of the image because the camera stays at x = y = 0. Rows count
  // downwards, so y is subtracted: the red centre at (-1.26, 0) falls in column 100 - 63 = 37 of
  // row 100.
  auto pixel = [&](engine::Vec2 world) {
    const int x = static_cast<int>(std::floor(100 + world.x * 50));
    const int row = static_cast<int>(std::floor(100 - world.y * 50));
    // Four bytes a pixel, row after row: row 100, column 37 starts at byte (100 * 200 + 37) * 4 =
    // 80148.
    const std::size_t i = (static_cast<std::size_t>(row) * image->width + x) * 4;
    return Rgba{image->pixels[i], image->pixels[i + 1], image->pixels[i + 2], image->pixels[i + 3]};
  };
  const Rgba background{0, 0, 0, 255};
  for (const Case& c : cases) {
    EXPECT_EQ(MapLayerView::CellCentre(c.cell).x, c.centre.x);
    EXPECT_NEAR(MapLayerView::CellCentre(c.cell).y, c.centre.y, 1e-6);
    EXPECT_EQ(pixel(c.centre), c.colour) << c.sprite << " at " << c.centre.x << ", " << c.centre.y;
    // A quarter-unit sprite: 0.2 units from the centre is inside, 0.3 is outside.
    EXPECT_EQ(pixel({c.centre.x + 0.2f, c.centre.y - 0.2f}), c.colour);
    EXPECT_EQ(pixel({c.centre.x + 0.3f, c.centre.y}), background);
    EXPECT_EQ(pixel({c.centre.x, c.centre.y + 0.3f}), background);
  }
  // The two blue cells share the Lit material and therefore one mesh, so four cells give three
  // meshes.
  EXPECT_EQ(m_layer->tileMeshes().size(), 3u);  // one mesh per (sprite, material)
}

TEST_F(MapLayerViewTest, MovedCell_LeavesItsOldMeshAndAnEmptyMeshIsHidden) {
  m_layer->SetTile(0, 0, "red", "Lit");
  m_layer->SetTile(1, 0, "red", "Lit");
  m_layer->Apply();
  Step(2);
  MapLayerView::TileMesh* red = m_layer->TileMeshAt({0, 0});
  ASSERT_TRUE(red);
  EXPECT_EQ(CellCentresOf(*red).size(), 2u);

  m_layer->SetTile(0, 0, "red", "Lit");  // its current pair: nothing changes
  EXPECT_FALSE(red->isDirty());
  // Changing the sprite alone keeps the cell's material, so the cell moves from the red-Lit mesh
  // to a green-Lit one. Both must be rebuilt: one loses a quad, the other gains it.
  m_layer->SetTileSprite(0, 0, "green");
  MapLayerView::TileMesh* green = m_layer->TileMeshAt({0, 0});
  ASSERT_NE(green, red);
  EXPECT_TRUE(red->isDirty());
  EXPECT_TRUE(green->isDirty());
  m_layer->Apply();
  Step(2);
  // The quad left in the red mesh has to be cell (1, 0), whose centre is at x = 0, and not the
  // departed cell at x = -1.26.
  ASSERT_EQ(CellCentresOf(*red).size(), 1u);
  EXPECT_NEAR(CellCentresOf(*red)[0].x, MapLayerView::CellCentre({1, 0}).x, 1e-5);
  EXPECT_EQ(CellCentresOf(*green).size(), 1u);

  m_layer->SetTileMaterial(1, 0, "Dark");  // same sprite, other material: a third mesh
  m_layer->SetTileMaterial(5, 5, "Dark");  // never set: nothing
  // The red-Lit mesh has lost its last cell but stays in the list, so the count is red-Lit,
  // green-Lit and red-Dark.
  EXPECT_EQ(m_layer->tileMeshes().size(), 3u);
  EXPECT_EQ(m_layer->TileMeshAt({5, 5}), nullptr);
  m_layer->Apply();
  Step(2);
  // Emptying a mesh deactivates its object rather than destroying it, which is why the pointer
  // taken at the start can still be read here.
  EXPECT_FALSE(red->sceneObject()->activeSelf());
  EXPECT_TRUE(m_layer->TileMeshAt({1, 0})->sceneObject()->activeSelf());
  EXPECT_EQ(m_layer->TileMeshAt({1, 0})->sceneObject()->name(), "redDark");
}

TEST_F(MapLayerViewTest, TenMeshesOfOneUnloadedSprite_ShareOneLoadAndAreAllBuilt) {
  // The delay keeps the sprite unloaded while all ten meshes ask for it; without it the first load
  // could finish before the second request and the sharing would go untested.
  m_loader.delayFrames["red"] = 3;
  for (int i = 0; i < 10; ++i) {
    auto material = std::make_shared<engine::Material>();
    material->name = "M" + std::to_string(i);
    // The material must be in the list before SetTile names it, or no mesh is created.
    m_layer->m_materials.push_back(material);
    m_layer->SetTile(i, 0, "red", material->name);
  }
  m_layer->Apply();
  Step(5);
  EXPECT_EQ(m_loader.loadCounts["red"], 1);
  EXPECT_FALSE(m_layer->isUpdating());
  for (const auto& tileMesh : m_layer->tileMeshes()) {
    EXPECT_FALSE(tileMesh->isDirty());
    EXPECT_EQ(tileMesh->mesh()->vertexCount(), 4);
  }
}

TEST_F(MapLayerViewTest, SecondApplyInOneFrame_RunsAfterTheFirstHasFinished) {
  m_loader.delayFrames["red"] = 3;
  m_layer->SetTile(0, 0, "red", "Lit");
  m_layer->Apply();
  m_layer->SetTile(1, 0, "green", "Lit");  // loads at once, but only in the second pass
  m_layer->Apply();
  // The mesh entry exists as soon as SetTile has run; only its mesh() waits for a pass.
  MapLayerView::TileMesh* green = m_layer->TileMeshAt({1, 0});
  Step(2);
  // Red needs three frames, so after two the first pass is still open and the green mesh must not
  // have been started.
  EXPECT_EQ(green->mesh(), nullptr);
  EXPECT_TRUE(m_layer->isUpdating());
  Step(4);
  ASSERT_NE(green->mesh(), nullptr);
  EXPECT_EQ(green->mesh()->vertexCount(), 4);
  EXPECT_FALSE(m_layer->isUpdating());
}

TEST_F(MapLayerViewTest, UnloadableSprite_IsSkippedOnceAndThePassEnds) {
  testing::LogCounter log;
  m_layer->SetTile(0, 0, "missing", "Lit");
  m_layer->SetTile(1, 0, "red", "Lit");
  m_layer->Apply();
  Step(3);
  EXPECT_FALSE(m_layer->isUpdating());
  MapLayerView::TileMesh* missing = m_layer->TileMeshAt({0, 0});
  // The failure is stored on the tile mesh, and the pass goes on to build the red one.
  EXPECT_TRUE(missing->failed());
  EXPECT_FALSE(missing->sceneObject()->activeSelf());
  EXPECT_EQ(m_layer->TileMeshAt({1, 0})->mesh()->vertexCount(), 4);

  // A second cell with the same sprite and material joins the failed mesh, so this pass neither
  // loads again nor logs again.
  m_layer->SetTile(2, 0, "missing", "Lit");
  m_layer->Apply();
  Step(3);
  EXPECT_FALSE(m_layer->isUpdating());
  EXPECT_EQ(m_loader.loadCounts["missing"], 1);
  EXPECT_EQ(log.Count("Failed to load sprite 'missing'"), 1);
}

TEST_F(MapLayerViewTest, CellChangedDuringAPass_WaitsForTheNextPassInsteadOfHanging) {
  // Red's delay holds the first pass open long enough for the green mesh to be dirtied again
  // behind it.
  m_loader.delayFrames["red"] = 2;
  m_layer->SetTile(0, 0, "red", "Lit");
  m_layer->SetTile(0, 1, "green", "Lit");
  m_layer->Apply();
  m_layer->SetTile(0, 2, "green", "Lit");  // the green mesh was rebuilt already; now dirty again
  Step(4);
  EXPECT_FALSE(m_layer->isUpdating());
  m_layer->Apply();
  Step(2);
  // Cells (0, 1) and (0, 2) share the green mesh, hence two quads of four vertices.
  EXPECT_EQ(m_layer->TileMeshAt({0, 2})->mesh()->vertexCount(), 8);
}

TEST_F(MapLayerViewTest, UnknownMaterial_CreatesNoMeshAndKeepsTheCell) {
  m_layer->SetTile(0, 0, "red", "Lit");
  // The rejected call must leave the earlier assignment whole, rather than clearing the cell first
  // and then failing to find the material.
  m_layer->SetTile(0, 0, "red", "Nope");
  EXPECT_EQ(m_layer->tileMeshes().size(), 1u);
  EXPECT_EQ(m_layer->TileMeshAt({0, 0})->material(), "Lit");
}

TEST_F(MapLayerViewTest, ForceApply_RebuildsLoadedMeshesAtOnce) {
  m_layer->SetTile(0, 0, "red", "Lit");
  m_layer->Apply();
  Step(2);
  MapLayerView::TileMesh* red = m_layer->TileMeshAt({0, 0});
  m_layer->SetTile(1, 0, "red", "Lit");
  m_layer->SetTile(2, 0, "blue", "Lit");  // not loaded yet: left out
  // No Step follows: red's sprite is already loaded, so its two cells become 8 vertices inside the
  // call, while blue would have to wait for a load.
  m_layer->ForceApply();
  EXPECT_EQ(red->mesh()->vertexCount(), 8);
  EXPECT_EQ(m_layer->TileMeshAt({2, 0})->mesh(), nullptr);
}

}  // namespace
}  // namespace harbor::views
