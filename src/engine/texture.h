// Textures with RGBA pixels (PNG in and out) and sprites cut from them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"

namespace harbor::engine {

struct Texture2D {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // RGBA, 8 bits a channel, rows from the top

  // Null with `error` set when the bytes are not a readable PNG.
  static std::shared_ptr<Texture2D> DecodePng(std::string_view bytes, std::string name, std::string* error = nullptr);
  std::optional<std::string> EncodePng() const;
};

struct Sprite {
  std::string name;
  std::shared_ptr<Texture2D> texture;
  Rect rect;                  // in texture pixels
  Vec2 pivot{0.5f, 0.5f};
  float pixelsPerUnit = 100;
  // Outline mesh in sprite-local units (pivot at the origin), one UV per vertex, and its triangles.
  std::vector<Vec2> vertices;
  std::vector<Vec2> uv;
  std::vector<std::uint16_t> triangles;
  // Alpha split texture: its red channel is the alpha of a colour texture stored without one.
  std::shared_ptr<Texture2D> alphaTexture;

  // A sprite over `rect` (texture pixels, origin at the bottom left) with a quad outline.
  static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, Rect rect, Vec2 pivot = {0.5f, 0.5f},
                                        float pixelsPerUnit = 100);
};

}  // namespace harbor::engine
