/*
 * Keeps images as RGBA bytes, reuses temporary ones through a pool and copies rectangles between
 * them. ReleaseTemporary files a texture under its size, depth and format, and GetTemporary takes
 * it from there or creates one. Blit reads its whole task from the material's keywords, colours
 * and textures; its rectangles count from the bottom while rows are stored from the top, and
 * PixelAt does the flip. The pool has no lock, so calls from several threads need one outside.
 */
#include "engine/render_texture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

namespace harbor::engine {
namespace {

using PoolKey = std::tuple<int, int, int, RenderTextureFormat>;

std::map<PoolKey, std::vector<std::shared_ptr<RenderTexture>>>& Pool() {
  static std::map<PoolKey, std::vector<std::shared_ptr<RenderTexture>>> pool;
  return pool;
}

struct PixelRect {
  int x, y, width, height;
};

// Red and green are the size, blue and alpha the position. On a 200 by 100 texture, (0.5, 0.25,
// 0.5, 0) gives a rectangle 100 wide and 25 high at x 100, y 0.
PixelRect ToPixels(Color fraction, int width, int height) {
  return {static_cast<int>(std::lround(fraction.b * width)), static_cast<int>(std::lround(fraction.a * height)),
          static_cast<int>(std::lround(fraction.r * width)), static_cast<int>(std::lround(fraction.g * height))};
}

// Rows are stored from the top; rectangles count from the bottom.
std::uint8_t* PixelAt(Texture2D& texture, int x, int yFromBottom) {
  // With height 4, y 0 is row 3 and y 3 is row 0. No range check here: callers must keep x and y
  // inside the texture.
  const int row = texture.height - 1 - yFromBottom;
  return texture.pixels.data() + (static_cast<std::size_t>(row) * texture.width + x) * 4;
}

const std::uint8_t* PixelAt(const Texture2D& texture, int x, int yFromBottom) {
  const int row = texture.height - 1 - yFromBottom;
  return texture.pixels.data() + (static_cast<std::size_t>(row) * texture.width + x) * 4;
}

}  // namespace

std::string FormatName(RenderTextureFormat format) { return format == RenderTextureFormat::ARGB32 ? "ARGB32" : "Default"; }

std::shared_ptr<RenderTexture> RenderTexture::Create(int width, int height, int depth, RenderTextureFormat format) {
  auto target = std::make_shared<RenderTexture>();
  target->texture = std::make_shared<Texture2D>();
  target->texture->width = width;
  target->texture->height = height;
  // The cast comes first so that the product is not computed in int.
  target->texture->pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  target->format = format;
  target->depth = depth;
  return target;
}

// A reused texture still holds its last pixels, unlike a new one; clear it or draw over all of it.
std::shared_ptr<RenderTexture> RenderTexture::GetTemporary(int width, int height, int depth, RenderTextureFormat format) {
  auto& free = Pool()[{width, height, depth, format}];
  if (free.empty()) return Create(width, height, depth, format);
  auto texture = std::move(free.back());
  free.pop_back();
  return texture;
}

// The caller must stop using the texture, as the next GetTemporary with the same key may hand it
// out again. Null is ignored.
void RenderTexture::ReleaseTemporary(std::shared_ptr<RenderTexture> texture) {
  if (!texture) return;
  Pool()[{texture->width(), texture->height(), texture->depth, texture->format}].push_back(std::move(texture));
}

void Blit(const Texture2D* source, RenderTexture& dest, const Material& material) {
  Texture2D& target = *dest.texture;
  // Clearing covers the whole target, whatever the rectangles say, and needs no source.
  if (material.IsKeywordEnabled(BlitProperties::kClear)) {
    std::fill(target.pixels.begin(), target.pixels.end(), 0);
    return;
  }
  if (!source || source->width <= 0 || source->height <= 0) return;
  const PixelRect from = ToPixels(material.GetColor(BlitProperties::kSourceRect), source->width, source->height);
  const PixelRect to = ToPixels(material.GetColor(BlitProperties::kDestRect), target.width, target.height);
  // Rounding can shrink a thin rectangle to 0 pixels; leaving here also keeps the divisions below
  // from dividing by zero.
  if (from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0) return;
  const bool externalAlpha = material.IsKeywordEnabled(BlitProperties::kExternalAlpha);
  const std::shared_ptr<Texture2D> alpha = externalAlpha ? material.GetTexture(BlitProperties::kAlphaTexture) : nullptr;
  for (int dy = 0; dy < to.height; ++dy) {
    const int ty = to.y + dy;
    // Parts outside the target are skipped rather than the rectangle cut, so the scale of the rest
    // does not change.
    if (ty < 0 || ty >= target.height) continue;
    // Nearest pixel by integer division: 2 source rows over 4 target rows read 0, 0, 1, 1. The
    // clamp repeats the edge row where the rectangle reaches past the source.
    const int sy = std::clamp(from.y + dy * from.height / to.height, 0, source->height - 1);
    for (int dx = 0; dx < to.width; ++dx) {
      const int tx = to.x + dx;
      if (tx < 0 || tx >= target.width) continue;
      const int sx = std::clamp(from.x + dx * from.width / to.width, 0, source->width - 1);
      std::uint8_t* out = PixelAt(target, tx, ty);
      const std::uint8_t* in = PixelAt(*source, sx, sy);
      // Replaces all four channels; nothing is blended.
      std::copy(in, in + 4, out);
      // Shares the source's coordinates, so an alpha texture of another size is ignored and the
      // source's alpha stays.
      if (alpha && alpha->width == source->width && alpha->height == source->height) out[3] = PixelAt(*alpha, sx, sy)[0];
    }
  }
}

}  // namespace harbor::engine
