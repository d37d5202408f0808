// A picture of what the views build: the sample island (a map layer of sand and grass, two
// elements on it, fog over its eastern part) drawn by the software renderer into a PNG file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/math.h"

namespace harbor::engine {
class Engine;
}

namespace harbor::views {

// Where things are in the picture, so a viewer (or a test) can find them.
struct IslandSnapshotLayout {
  static constexpr int kWidth = 720;
  static constexpr int kHeight = 400;
  static constexpr int kGridSize = 7;           // cells 0..6 on both axes
  static constexpr int kFogFromX = 5;           // cells with x >= 5 lie under fog
  static constexpr float kOrthographicSize = 5.5f;
  static constexpr int kLayer = 29;             // the island's objects and camera use only this layer
  using Rgba = std::array<std::uint8_t, 4>;
  static constexpr Rgba kSea{40, 90, 160, 255};
  static constexpr Rgba kSand{230, 200, 130, 255};
  static constexpr Rgba kGrass{90, 170, 70, 255};
  static constexpr Rgba kFog{235, 235, 240, 220};  // drawn over the ground
  static constexpr Rgba kTreeCrown{30, 110, 40, 255};
  static constexpr Rgba kRoof{190, 60, 50, 255};
  static constexpr std::array<int, 2> kTreeCell{2, 2};
  static constexpr std::array<int, 2> kHouseCell{3, 1};

  // The camera looks at the middle cell.
  static engine::Vec2 CameraCentre();
  // Pixel column and row (row 0 at the top) of a world point.
  static std::array<int, 2> WorldToPixel(engine::Vec2 world);
};

// Builds the island in a scene of its own, runs frames until the map layer and the fog are built,
// renders it and removes it again. False with `error` set when the PNG cannot be written. Main
// thread; the engine keeps running its other scenes meanwhile.
bool WriteIslandSnapshot(engine::Engine& engine, const std::string& path, std::string* error = nullptr);

}  // namespace harbor::views
