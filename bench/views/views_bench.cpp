// Map layer rebuild: one tile mesh of 16,384 cells of a four-vertex sprite rebuilt by
// MapLayerView's TileMesh, beside a plain loop filling the same vertex, UV and index arrays; heap
// allocations per rebuild are counted (goal: none).
// Culling: a culling group of 10,000 spheres tested per frame, beside a plain loop doing the same
// box test, reported in nanoseconds per sphere.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "common/ratio_reporter.h"
#include "common/counting_new.h"
#include "engine/camera.h"
#include "engine/culling_group.h"
#include "engine/engine.h"
#include "engine/sprite.h"
#include "views/map_layer_view.h"

namespace {

using namespace harbor;
using engine::Vec2;
using engine::Vec3;

constexpr int kSide = 128;  // 128 × 128 = 16,384 cells, 65,536 vertices
constexpr int kSpheres = 10000;

// Stays at -1 until a rebuild run stores its figure, so main can tell "not run", as under a
// benchmark filter, from a real result of zero.
double g_allocationsPerRebuild = -1;

// The 64 bytes are 4 × 4 pixels of four bytes, all 255, and the rectangle covers the whole
// texture. Both map benchmarks use this sprite, so they copy the same geometry.
std::shared_ptr<engine::Sprite> QuadSprite() {
  auto texture = std::make_shared<engine::Texture2D>();
  texture->width = texture->height = 4;
  texture->pixels.assign(64, 255);
  return engine::Sprite::Create(texture, {0, 0, 4, 4});
}

void BM_MapLayerRebuild(benchmark::State& state) {
  engine::Engine engine(engine::ApplicationInfo{}, std::make_unique<engine::ManualClock>(), 1);
  engine::Scene& scene = engine.CreateScene("Bench");
  auto* layer = scene.CreateObject("Layer").AddComponent<views::MapLayerView>();
  auto material = std::make_shared<engine::Material>();
  material->name = "M";
  layer->m_materials.push_back(material);
  for (int x = 0; x < kSide; ++x)
    for (int y = 0; y < kSide; ++y) layer->SetTile(x, y, "tile", "M");
  views::MapLayerView::TileMesh& tileMesh = *layer->tileMeshes().front();
  tileMesh.Init(*QuadSprite());
  tileMesh.Update(false);  // first build sizes the shared lists and the mesh
  tileMesh.Update(false);

  // Read after the two warm-up builds, so that allocations made while setting up or growing the
  // lists stay out of the per-rebuild figure.
  const std::uint64_t before = bench::g_allocations.load();
  for (auto _ : state) {
    tileMesh.Update(false);
    benchmark::DoNotOptimize(tileMesh.mesh()->vertices().data());
  }
  const double perRebuild = static_cast<double>(bench::g_allocations.load() - before) /
                            static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
  state.counters["allocs/rebuild"] = perRebuild;
  // The library may call this function several times with different iteration counts; the maximum
  // keeps the worst run, and any real figure replaces the initial -1.
  g_allocationsPerRebuild = std::max(g_allocationsPerRebuild, perRebuild);
  if (tileMesh.mesh()->vertexCount() != kSide * kSide * 4) state.SkipWithError("mesh incomplete");
}
BENCHMARK(BM_MapLayerRebuild)->Unit(benchmark::kMicrosecond);

void BM_PlainArrayFill(benchmark::State& state) {
  const auto sprite = QuadSprite();
  std::vector<views::Vector2Int> cells;
  for (int x = 0; x < kSide; ++x)
    for (int y = 0; y < kSide; ++y) cells.push_back({x, y});
  // Sized up front for four vertices and six indices per cell, so the timed loop only writes by
  // index. A sprite with more of either would run past the end.
  std::vector<Vec3> vertices(cells.size() * 4);
  std::vector<Vec2> uvs(cells.size() * 4);
  std::vector<int> indices(cells.size() * 6);
  for (auto _ : state) {
    std::size_t v = 0, i = 0;
    int offset = 0;
    for (const auto& cell : cells) {
      // Staggered grid position: cell (3, 1) gives x = 3 × 2.52 × 0.5 = 3.78 and y = -2 × 1.39 ×
      // 0.5 = -1.39.
      const Vec2 centre{(cell.x + cell.y - 1) * 2.52f * 0.5f, (cell.y - cell.x) * 1.39f * 0.5f};
      for (const Vec2& p : sprite->vertices) vertices[v++] = {centre.x + p.x, centre.y + p.y, 0};
      // The vertex loop has already moved v past this cell, so the UVs step back by their own
      // count: for the second cell v is 8 and entries 4 to 7 are written. This needs as many UVs
      // as vertices.
      for (std::size_t k = 0; k < sprite->uv.size(); ++k) uvs[v - sprite->uv.size() + k] = sprite->uv[k];
      // Sprite triangles number the sprite's own vertices; the offset moves them to this cell's
      // four, so index 2 in the second cell becomes 6.
      for (std::uint16_t t : sprite->triangles) indices[i++] = t + offset;
      offset += 4;
    }
    benchmark::DoNotOptimize(vertices.data());
    benchmark::DoNotOptimize(uvs.data());
    benchmark::DoNotOptimize(indices.data());
    // Makes the compiler treat the array contents as observed, so it can't drop the fills as dead
    // writes.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainArrayFill)->Unit(benchmark::kMicrosecond);

// A grid of spheres of which about half lie in the camera's view.
std::vector<engine::BoundingSphere> SphereGrid() {
  std::vector<engine::BoundingSphere> spheres;
  // Lays out 100 columns by 100 rows, one unit apart, from -50 to 49 on both axes: sphere 4237
  // sits at (-13, -8).
  for (int i = 0; i < kSpheres; ++i)
    spheres.push_back({{static_cast<float>(i % 100) - 50, static_cast<float>(i / 100) - 50, 0}, 0.5f});
  return spheres;
}

void BM_CullingGroup(benchmark::State& state) {
  engine::Engine engine(engine::ApplicationInfo{}, std::make_unique<engine::ManualClock>(), 1);
  engine::SceneObject& cameraObject = engine.CreateScene("Bench").CreateObject("Camera");
  cameraObject.transform().SetPosition({0, 0, -10});
  auto* camera = cameraObject.AddComponent<engine::Camera>();
  // Size 35 with a square target corresponds to the half extents of 35 by 35 in the plain loop;
  // change them together or the two stop testing the same box.
  camera->orthographicSize = 35;
  camera->targetWidth = camera->targetHeight = 100;
  const auto spheres = SphereGrid();
  engine::CullingGroup group;
  group.targetCamera = camera;
  group.SetBoundingSpheres(spheres);
  group.SetBoundingSphereCount(kSpheres);
  int changes = 0;
  group.onStateChanged = [&changes](const engine::CullingGroupEvent&) { ++changes; };
  bool shifted = false;
  for (auto _ : state) {
    // Alternating camera positions make a band of spheres change state every frame.
    cameraObject.transform().SetPosition({shifted ? 1.0f : 0.0f, 0, -10});
    shifted = !shifted;
    group.Cull();
  }
  state.SetItemsProcessed(state.iterations() * kSpheres);
  // The rate is spheres per second of measured time, and inverting it gives time per sphere:
  // 10,000 spheres in 20 microseconds come to 2 ns each.
  state.counters["ns/sphere"] = benchmark::Counter(static_cast<double>(state.iterations() * kSpheres),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["changes/frame"] = static_cast<double>(changes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CullingGroup)->Unit(benchmark::kMicrosecond);

void BM_PlainSphereLoop(benchmark::State& state) {
  const auto spheres = SphereGrid();
  // Starts all zero, so the first pass counts every visible sphere as a change: 71 columns × 71
  // rows = 5,041.
  std::vector<std::uint8_t> visible(spheres.size());
  const float halfX = 35, halfY = 35;
  bool shifted = false;
  int changes = 0;
  for (auto _ : state) {
    // Moving from 0 to 1 drops the column at x = -35 and gains the one at x = 36, so each later
    // pass changes 2 × 71 = 142 spheres.
    const float cx = shifted ? 1.0f : 0.0f;
    shifted = !shifted;
    for (std::size_t i = 0; i < spheres.size(); ++i) {
      const auto& s = spheres[i];
      const bool in = std::fabs(s.position.x - cx) <= halfX + s.radius && std::fabs(s.position.y) <= halfY + s.radius &&
                      s.position.z + 10 + s.radius >= 0.3f;
      changes += in != static_cast<bool>(visible[i]);
      visible[i] = in;
    }
    benchmark::DoNotOptimize(visible.data());
  }
  state.counters["ns/sphere"] = benchmark::Counter(static_cast<double>(state.iterations() * kSpheres),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // Uses the tally, so the compiler can't discard the comparison with the previous state.
  benchmark::DoNotOptimize(changes);
}
BENCHMARK(BM_PlainSphereLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before the allocation check, because running the benchmarks is what fills
  // g_allocationsPerRebuild.
  const int status = harbor::bench::RunWithRatios(
      argc, argv, {{"BM_MapLayerRebuild", "BM_PlainArrayFill", 0.67}, {"BM_CullingGroup", "BM_PlainSphereLoop", 0.67}});
  if (g_allocationsPerRebuild >= 0)
    harbor::bench::ReportAtMost("map layer: heap allocations per rebuild", g_allocationsPerRebuild, 0);
  return status;
}
