// Reading a texture's pixels in tests: rows are stored top first, points count from the bottom.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/texture.h"

namespace harbor::testing {

using Rgba = std::array<std::uint8_t, 4>;

// The pixel at column x, row y from the bottom.
inline Rgba PixelAt(const engine::Texture2D& image, int x, int yFromBottom) {
  const std::size_t i = (static_cast<std::size_t>(image.height - 1 - yFromBottom) * image.width + x) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

// The pixel at column x, row from the top.
inline Rgba PixelAtRow(const engine::Texture2D& image, int x, int rowFromTop) {
  return PixelAt(image, x, image.height - 1 - rowFromTop);
}

}  // namespace harbor::testing
