// Render textures as pixel buffers, with temporary ones pooled by size and format, and the blit
// that copies (or clears) a rectangle of one texture into another through a copy material.
#pragma once

#include <memory>
#include <string>

#include "engine/material.h"
#include "engine/texture.h"

namespace harbor::engine {

enum class RenderTextureFormat { ARGB32, Default };

std::string FormatName(RenderTextureFormat format);

struct RenderTexture {
  std::shared_ptr<Texture2D> texture;  // the pixels, RGBA rows from the top
  RenderTextureFormat format = RenderTextureFormat::ARGB32;
  int depth = 0;

  // Transparent black pixels.
  static std::shared_ptr<RenderTexture> Create(int width, int height, int depth = 0,
                                               RenderTextureFormat format = RenderTextureFormat::ARGB32);
  // A pooled texture of that size and format; give it back with ReleaseTemporary.
  static std::shared_ptr<RenderTexture> GetTemporary(int width, int height, int depth = 0,
                                                     RenderTextureFormat format = RenderTextureFormat::ARGB32);
  static void ReleaseTemporary(std::shared_ptr<RenderTexture> texture);
  int width() const { return texture->width; }
  int height() const { return texture->height; }
};

// The copy material's names.
struct BlitProperties {
  static constexpr std::string_view kClear = "_Clear";
  static constexpr std::string_view kExternalAlpha = "ENABLE_EXTERNAL_ALPHA";
  static constexpr std::string_view kAlphaTexture = "_AlphaTex";
  // (width, height, x, y) of the rectangles as fractions of their texture's size.
  static constexpr std::string_view kSourceRect = "_MainTexOffsetScaling";
  static constexpr std::string_view kDestRect = "_DestOffsetScaling";
};

// Copies the material's source rectangle of `source` into its destination rectangle of `dest`,
// scaled to fit (nearest pixel). With "_Clear" on the material it clears `dest` instead; with
// "ENABLE_EXTERNAL_ALPHA" the alpha comes from the red channel of "_AlphaTex". Rectangles have
// their origin at the bottom left, as texture rectangles do. Vector properties are stored as the
// colour of that name (r, g, b, a = width, height, x, y).
void Blit(const Texture2D* source, RenderTexture& dest, const Material& material);

}  // namespace harbor::engine
