/*
 * Renders the island snapshot to a PNG, reads it back and compares single pixels with the layout's
 * colours. Sample points are given in world units, mostly relative to cell centres, and converted
 * to pixels by the same layout that the picture follows.
 */
#include <gtest/gtest.h>

#include "engine/file_io.h"
#include "engine/texture.h"
#include "views/island_snapshot.h"
#include "views/map_layer_view.h"
#include "support/engine_fixture.h"
#include "support/texture_pixels.h"

namespace harbor::views {
namespace {

using Layout = IslandSnapshotLayout;

class IslandSnapshotTest : public harbor::testing::EngineFixture {
 protected:
  // Goes through a real file, so writing and encoding are covered too. It reuses one path, so a
  // second snapshot replaces the first. An unreadable file gives null, which callers must check.
  std::shared_ptr<engine::Texture2D> Snapshot() {
    const std::string path = folder() + "/island.png";
    std::string error;
    EXPECT_TRUE(WriteIslandSnapshot(eng(), path, &error)) << error;
    auto bytes = engine::ReadWholeFile(path);
    return bytes ? engine::Texture2D::DecodePng(*bytes, "island") : nullptr;
  }
};

Layout::Rgba PixelAt(const engine::Texture2D& image, engine::Vec2 world) {
  const auto [x, row] = Layout::WorldToPixel(world);
  // A point outside the picture is reported as a failure and gives a zero colour, so no pixel is
  // read out of bounds.
  if (x < 0 || x >= image.width || row < 0 || row >= image.height) {
    ADD_FAILURE() << "(" << world.x << ", " << world.y << ") lies outside the picture";
    return {};
  }
  return testing::PixelAtRow(image, x, row);
}

engine::Vec2 Cell(int x, int y) { return MapLayerView::CellCentre({x, y}); }

// The fog colour at its alpha over an opaque ground colour.
Layout::Rgba FogOver(Layout::Rgba ground) {
  Layout::Rgba out{};
  const float a = Layout::kFog[3] / 255.0f;
  // Mixes each colour channel by the fog's alpha and rounds to the nearest byte; an alpha of 0
  // would leave the ground as it is.
  for (int i = 0; i < 3; ++i) out[i] = static_cast<std::uint8_t>(std::lround(Layout::kFog[i] * a + ground[i] * (1 - a)));
  out[3] = 255;
  return out;
}

void ExpectNear(Layout::Rgba actual, Layout::Rgba expected, const std::string& where) {
  // Allows a difference of 2 per channel, which absorbs rounding in blending.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], 2) << where << ", channel " << i;
}

TEST_F(IslandSnapshotTest, Picture_ShowsTheLayerOnItsGridTheElementsAndTheFog) {
  auto image = Snapshot();
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, Layout::kWidth);
  ASSERT_EQ(image->height, Layout::kHeight);

  struct Case {
    const char* where;
    engine::Vec2 world;
    Layout::Rgba colour;
  };
  // Tree and house are sampled above their cell's centre, where the crown and the roof are.
  const engine::Vec2 tree = Cell(Layout::kTreeCell[0], Layout::kTreeCell[1]);
  const engine::Vec2 house = Cell(Layout::kHouseCell[0], Layout::kHouseCell[1]);
  const Case cases[] = {
      {"the middle cell, grass", Cell(3, 3), Layout::kGrass},
      {"a shore cell, sand", Cell(0, 3), Layout::kSand},
      {"a corner cell, sand", Cell(0, 0), Layout::kSand},
      // Half a tile left of the westmost cell's centre lies outside its diamond.
      {"beyond the west corner, sea", {Cell(0, 0).x - 1.4f, Cell(0, 0).y}, Layout::kSea},
      {"beyond the north corner, sea", {Cell(0, 6).x, Cell(0, 6).y + 0.9f}, Layout::kSea},
      {"the tree's crown", {tree.x, tree.y + 0.75f}, Layout::kTreeCrown},
      {"the house's roof", {house.x, house.y + 0.7f}, Layout::kRoof},
      {"fog over grass", Cell(5, 3), FogOver(Layout::kGrass)},
      {"fog over sand", Cell(6, 3), FogOver(Layout::kSand)},
      {"grass just west of the fog", Cell(4, 3), Layout::kGrass},
  };
  for (const Case& c : cases) ExpectNear(PixelAt(*image, c.world), c.colour, c.where);
}

TEST_F(IslandSnapshotTest, Snapshot_LeavesNoSceneBehindAndCanBeTakenAgain) {
  // Counted before the snapshot, so any scene left over from taking it would show as a difference.
  const std::size_t scenes = eng().scenes().size();
  ASSERT_TRUE(Snapshot());
  EXPECT_EQ(eng().scenes().size(), scenes);
  auto again = Snapshot();
  ASSERT_TRUE(again);
  ExpectNear(PixelAt(*again, Cell(3, 3)), Layout::kGrass, "the middle cell the second time");
}

}  // namespace
}  // namespace harbor::views
