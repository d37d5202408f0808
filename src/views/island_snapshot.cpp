/*
 * Builds a small island in a scene of its own, lets the engine run until its content has loaded,
 * and renders it to a PNG in software. Sprites are painted in code, and a temporary asset loader
 * serves the ground tiles and the fog piece template by key, passing other requests to the loader
 * installed before. The order matters: the loader goes in before anything is built, and sprites
 * and layers are set on the fog pieces only once they exist. The camera and WorldToPixel share the
 * layout's constants, so a world point can be looked up in the image.
 */
#include "views/island_snapshot.h"

#include <cmath>
#include <map>
#include <memory>

#include "engine/camera.h"
#include "engine/collider2d.h"
#include "engine/engine.h"
#include "engine/material.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/software_renderer.h"
#include "engine/template.h"
#include "views/fog_view.h"
#include "views/map_layer_view.h"
#include "views/view_content.h"
#include "views/views_components.h"

namespace harbor::views {
namespace {

using Layout = IslandSnapshotLayout;

constexpr float kPixelsPerUnit = 50;
// Bounds the wait, so content that never arrives ends in an error and not in an endless loop.
constexpr int kMaxFrames = 120;
constexpr const char* kFogPieceKey = "Island/FogPiece";

// A texture whose texels are `inside(x, y)`'s colour, transparent where it gives none.
template <typename Shape>
std::shared_ptr<engine::Texture2D> Paint(int width, int height, Shape inside) {
  // Texels are stored row by row, four bytes each. Row 0 is the top of the picture: the shapes
  // below put the roof's tip at low rows and the trunk and wall at high ones.
  auto texture = std::make_shared<engine::Texture2D>();
  texture->width = width;
  texture->height = height;
  texture->pixels.reserve(static_cast<std::size_t>(width * height * 4));
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x) {
      const Layout::Rgba c = inside(x, row);
      texture->pixels.insert(texture->pixels.end(), c.begin(), c.end());
    }
  return texture;
}

constexpr Layout::Rgba kClear{0, 0, 0, 0};

std::shared_ptr<engine::Sprite> MakeSprite(const std::string& name, std::shared_ptr<engine::Texture2D> texture,
                                           engine::Vec2 pivot) {
  texture->name = name;
  // Read before the texture is moved into Create; after the move the pointer is empty.
  const engine::Rect rect{0, 0, static_cast<float>(texture->width), static_cast<float>(texture->height)};
  auto sprite = engine::Sprite::Create(std::move(texture), rect, pivot, kPixelsPerUnit);
  sprite->name = name;
  return sprite;
}

// A diamond exactly one cell of the grid wide and high.
std::shared_ptr<engine::Sprite> TileSprite(const std::string& name, Layout::Rgba colour) {
  // The size is scaled by the same factor that MakeSprite passes as pixels per unit, so the two
  // cancel out and the sprite keeps the cell's size in world units.
  const int w = static_cast<int>(std::lround(MapLayerView::s_tileWidth * kPixelsPerUnit));
  const int h = static_cast<int>(std::lround(MapLayerView::s_tileHeight * kPixelsPerUnit));
  auto texture = Paint(w, h, [&](int x, int row) {
    // The half texel samples each texel at its centre, which keeps the diamond symmetrical: with w
    // = 4, x = 0 and x = 3 both give 0.75, and x = 1 and x = 2 both give 0.25.
    const float dx = std::abs(x + 0.5f - w / 2.0f) / (w / 2.0f);
    const float dy = std::abs(row + 0.5f - h / 2.0f) / (h / 2.0f);
    return dx + dy <= 1 ? colour : kClear;
  });
  return MakeSprite(name, std::move(texture), {0.5f, 0.5f});
}

std::shared_ptr<engine::Sprite> FogSprite() {
  // At 50 texels per unit the ellipse is 2.4 units wide and 1.6 high.
  auto texture = Paint(120, 80, [](int x, int row) {
    const float dx = (x + 0.5f - 60) / 60, dy = (row + 0.5f - 40) / 40;
    return dx * dx + dy * dy <= 1 ? Layout::kFog : kClear;
  });
  return MakeSprite("fog", std::move(texture), {0.5f, 0.5f});
}

// A round crown on a trunk, standing on its cell.
std::shared_ptr<engine::Sprite> TreeSprite() {
  constexpr Layout::Rgba trunk{110, 70, 40, 255};
  auto texture = Paint(40, 64, [&](int x, int row) {
    const float dx = (x + 0.5f - 20) / 20, dy = (row + 0.5f - 20) / 20;
    // The crown is tested first, so it covers the trunk in rows 36 to 39, where the two overlap;
    // the trunk shows from row 40 down.
    if (dx * dx + dy * dy <= 1) return Layout::kTreeCrown;
    return row >= 36 && x >= 16 && x < 24 ? trunk : kClear;
  });
  return MakeSprite("tree", std::move(texture), {0.5f, 0.1f});
}

// A wall under a gabled roof.
std::shared_ptr<engine::Sprite> HouseSprite() {
  constexpr Layout::Rgba wall{240, 235, 220, 255};
  auto texture = Paint(60, 56, [&](int x, int row) {
    // The roof widens by one texel on each side per row: row 0 fills x = 26 to 33 and row 25 fills
    // x = 1 to 58. The wall below spans x = 6 to 53, which leaves eaves of 5 texels on either
    // side.
    if (row < 26) return std::abs(x + 0.5f - 30) <= row + 4 ? Layout::kRoof : kClear;
    return x >= 6 && x < 54 ? wall : kClear;
  });
  return MakeSprite("house", std::move(texture), {0.5f, 0.15f});
}

// Serves the island's generated sprites and its fog piece template; anything else goes to the
// loader that was installed before.
class IslandContent : public ViewAssetLoader {
 public:
  explicit IslandContent(ViewAssetLoader& fallback) : m_fallback(fallback) {
    // Only the ground tiles are asked for by name; the tree, house and fog sprites are set on
    // their renderers directly.
    for (auto sprite : {TileSprite("sand", Layout::kSand), TileSprite("grass", Layout::kGrass)})
      m_sprites[sprite->name] = sprite;
    // The sorting orders 20 and 21 put the fog and its overlay above the island's elements, which
    // use 10.
    m_fogPiece = engine::Template::Parse(R"({"name": "FogPiece",
        "components": [{"type": "SpriteRenderer", "fields": {"sortingOrder": 20}}, {"type": "BoxCollider2D"},
                       {"type": "FogPieceView", "fields": {"m_renderer": {"ref": ""}, "m_extraRenderer": {"ref": "Extra"},
                        "m_collider": {"ref": "", "type": "BoxCollider2D"}}}],
        "children": [{"name": "Extra", "components": [{"type": "SpriteRenderer", "fields": {"sortingOrder": 21}}]}]})",
                                         kFogPieceKey);
  }

  engine::Task<std::shared_ptr<engine::Sprite>> LoadSprite(std::string fileKey, AssetReference reference) override {
    if (auto it = m_sprites.find(fileKey); it != m_sprites.end()) co_return it->second;
    auto loading = m_fallback.LoadSprite(std::move(fileKey), std::move(reference));
    co_return co_await loading;
  }
  engine::Task<std::shared_ptr<const engine::Template>> LoadTemplate(std::string fileKey,
                                                                     AssetReference reference) override {
    // The template is known by its reference alone; a request that also has a file key goes to the
    // fallback.
    if (fileKey.empty() && reference.runtimeKey == kFogPieceKey) co_return m_fogPiece;
    auto loading = m_fallback.LoadTemplate(std::move(fileKey), std::move(reference));
    co_return co_await loading;
  }
  engine::Task<std::shared_ptr<engine::SpriteAtlas>> LoadAtlas(AssetReference reference) override {
    auto loading = m_fallback.LoadAtlas(std::move(reference));
    co_return co_await loading;
  }
  engine::Task<std::optional<std::string>> LoadText(std::string fileKey) override {
    auto loading = m_fallback.LoadText(std::move(fileKey));
    co_return co_await loading;
  }

 private:
  // Not owned; it has to outlive this object.
  ViewAssetLoader& m_fallback;
  std::map<std::string, std::shared_ptr<engine::Sprite>> m_sprites;
  std::shared_ptr<const engine::Template> m_fogPiece;
};

// Restores the views' earlier loader however the snapshot ends.
class InstalledLoader {
 public:
  explicit InstalledLoader(ViewAssetLoader& loader) : m_previous(&ViewAssetLoader::Instance()) {
    ViewAssetLoader::Install(&loader);
  }
  ~InstalledLoader() { ViewAssetLoader::Install(m_previous); }
  // A copy would put the earlier loader back as soon as the first of the two ended.
  InstalledLoader(const InstalledLoader&) = delete;
  InstalledLoader& operator=(const InstalledLoader&) = delete;

 private:
  ViewAssetLoader* m_previous;
};

engine::Vec3 CellPoint(int x, int y, float z = 0) {
  const engine::Vec2 c = MapLayerView::CellCentre({x, y});
  return {c.x, c.y, z};
}

void BuildLayer(engine::Scene& scene) {
  auto* layer = scene.CreateObject("GroundLayer").AddComponent<MapLayerView>();
  auto material = std::make_shared<engine::Material>();
  material->name = "Ground";
  layer->m_materials.push_back(material);
  for (int x = 0; x < Layout::kGridSize; ++x)
    for (int y = 0; y < Layout::kGridSize; ++y) {
      // The outermost ring of cells is sand and the rest grass; a grid of 5 by 5 would have 16
      // sand cells and 9 grass ones.
      const bool shore = x == 0 || y == 0 || x == Layout::kGridSize - 1 || y == Layout::kGridSize - 1;
      layer->SetTile(x, y, shore ? "sand" : "grass", "Ground");
    }
  // Applied once all tiles are set. The layer may still be updating when this returns, which is
  // why Built asks it.
  layer->Apply();
}

void AddElement(engine::Scene& scene, const std::string& name, std::shared_ptr<engine::Sprite> sprite,
                std::array<int, 2> cell) {
  engine::SceneObject& object = scene.CreateObject("Element_" + name);
  object.transform().SetPosition(CellPoint(cell[0], cell[1]));
  auto* renderer = object.AddComponent<engine::SpriteRenderer>();
  renderer->sprite = std::move(sprite);
  renderer->sortingOrder = 10;
}

// Places one piece on each cell from column kFogFromX to the last. Indices run up each column in
// turn, so a cell's index is (x - kFogFromX) * kGridSize + y.
FogView& BuildFog(engine::Scene& scene) {
  auto* fog = scene.CreateObject("FogArea").AddComponent<FogView>();
  fog->m_fogPiece = {kFogPieceKey};
  int index = 0;
  for (int x = Layout::kFogFromX; x < Layout::kGridSize; ++x)
    for (int y = 0; y < Layout::kGridSize; ++y) fog->AddFogPiecePosition(CellPoint(x, y), index++);
  fog->Apply();
  return *fog;
}

// An empty piece list counts as not built, since the pieces may not have been started yet, and so
// does a slot whose piece is still null. A piece that never loads therefore keeps this false until
// the frame limit. The ground layer is looked for on root objects only, where BuildLayer puts it.
bool Built(engine::Scene& scene, const FogView& fog) {
  for (const auto& root : scene.roots())
    if (auto* layer = root->GetComponent<MapLayerView>(); layer && layer->isUpdating()) return false;
  if (fog.pieces().empty()) return false;
  for (const auto& piece : fog.pieces())
    if (!piece) return false;
  return true;
}

// Descends through the children too, so that the fog pieces and their overlay objects change layer
// with their root.
void MoveToLayer(engine::SceneObject& object, int layer) {
  object.SetLayer(layer);
  for (int i = 0; i < object.transform().childCount(); ++i)
    MoveToLayer(object.transform().GetChild(i).sceneObject(), layer);
}

engine::Camera& BuildCamera(engine::Scene& scene) {
  engine::SceneObject& object = scene.CreateObject("IslandCamera");
  const engine::Vec2 centre = Layout::CameraCentre();
  object.transform().SetPosition({centre.x, centre.y, -10});
  auto* camera = object.AddComponent<engine::Camera>();
  camera->orthographicSize = Layout::kOrthographicSize;
  camera->targetWidth = Layout::kWidth;
  camera->targetHeight = Layout::kHeight;
  // The camera draws this one layer, which keeps objects on other layers out of the picture, such
  // as those of other loaded scenes.
  camera->cullingMask = 1 << Layout::kLayer;
  camera->backgroundColor = {Layout::kSea[0] / 255.0f, Layout::kSea[1] / 255.0f, Layout::kSea[2] / 255.0f, 1};
  return *camera;
}

}  // namespace

engine::Vec2 IslandSnapshotLayout::CameraCentre() {
  // Integer division: a grid of 9 gives cell 4, the exact middle, and a grid of 10 gives cell 5,
  // just past it.
  const int middle = kGridSize / 2;
  return MapLayerView::CellCentre({middle, middle});
}

// Has to agree with BuildCamera: the orthographic size is half the visible height, and y is
// flipped because pixel rows count downwards. With a height of 600 and a size of 6, a unit is 50
// pixels, and a point one unit above the centre lands on row 250. Rounding down, not towards zero,
// keeps a point just off the left edge at -1 instead of moving it onto column 0.
std::array<int, 2> IslandSnapshotLayout::WorldToPixel(engine::Vec2 world) {
  const float pixelsPerUnit = kHeight / (2 * kOrthographicSize);
  const engine::Vec2 centre = CameraCentre();
  return {static_cast<int>(std::floor(kWidth / 2.0f + (world.x - centre.x) * pixelsPerUnit)),
          static_cast<int>(std::floor(kHeight / 2.0f - (world.y - centre.y) * pixelsPerUnit))};
}

bool WriteIslandSnapshot(engine::Engine& engine, const std::string& path, std::string* error) {
  RegisterViewComponents(engine.registry());
  // Created before the loader is installed, so that its fallback is the earlier loader and not
  // itself. Destruction runs in reverse: the earlier loader is back in place before this one goes.
  IslandContent content(ViewAssetLoader::Instance());
  auto fogSprite = FogSprite();
  InstalledLoader installed(content);

  engine::Scene* previousActive = engine.activeScene();
  engine::Scene& scene = engine.CreateScene("IslandSnapshot");
  engine.SetActiveScene(scene);
  BuildLayer(scene);
  AddElement(scene, "tree", TreeSprite(), Layout::kTreeCell);
  AddElement(scene, "house", HouseSprite(), Layout::kHouseCell);
  FogView& fog = BuildFog(scene);
  engine::Camera& camera = BuildCamera(scene);
  // The snapshot's scene is active only while its objects are made; the frames below run with the
  // earlier scene active again, if there was one.
  if (previousActive) engine.SetActiveScene(*previousActive);

  bool built = false;
  for (int frame = 0; frame < kMaxFrames && !built; ++frame) {
    engine.Frame();
    built = Built(scene, fog);
  }
  bool written = false;
  if (!built) {
    if (error) *error = "the island was not built within " + std::to_string(kMaxFrames) + " frames";
  } else {
    // The piece template names no sprite (its sprite is generated here), so the pieces get it now.
    for (const auto& piece : fog.pieces())
      if (piece->m_renderer) piece->m_renderer->sprite = fogSprite;
    // Done only now because the fog pieces are created during the frames above; an earlier pass
    // would miss them and the camera would not draw them.
    for (const auto& root : scene.roots()) MoveToLayer(*root, Layout::kLayer);
    written = engine::SoftwareRenderer::RenderToPng(engine, camera, path, error);
  }
  // Reached on failure as well, so the scene is unloaded whether or not a picture was written. The
  // frame that follows still runs with the island's loader installed.
  engine.UnloadSceneAsync(scene);
  engine.Frame();
  return written;
}

}  // namespace harbor::views
