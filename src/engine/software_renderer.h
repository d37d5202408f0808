// A small software renderer: draws what a camera sees of the sprite renderers and mesh renderers
// of the loaded scenes as textured, alpha-blended triangles in sorting order, into a texture or PNG.
#pragma once

#include <memory>
#include <string>

#include "engine/texture.h"

namespace harbor::engine {

class Camera;
class Engine;

class SoftwareRenderer {
 public:
  // An image of the camera's pixel size, cleared to its background colour. Draws the active, enabled
  // renderers on layers in the camera's culling mask: ascending sorting layer, then order, then far
  // to near; textures are sampled at the nearest texel and tinted by the renderer's colours.
  static std::shared_ptr<Texture2D> Render(const Engine& engine, const Camera& camera);
  // Renders and writes a PNG file atomically; false with `error` set on failure.
  static bool RenderToPng(const Engine& engine, const Camera& camera, const std::string& path,
                          std::string* error = nullptr);
};

}  // namespace harbor::engine
