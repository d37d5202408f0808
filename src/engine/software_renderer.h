// A small software renderer: draws what a camera sees of the sprite renderers and mesh renderers
// of the loaded scenes as textured, alpha-blended triangles in sorting order, and the frame a
// player sees: that world through the main camera with the canvases' UI on top.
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

  // The frame at the engine's screen size into `frame` (resized when the screen size changed; its
  // pixels are plain RGBA rows from the top, as a window shows them, and opaque): the main
  // camera's world on its background colour (black without a main camera), then each active root canvas's graphics in hierarchy order,
  // camera and world canvases first, overlay canvases last, each group by sorting order. Overlay
  // canvases place their graphics in screen pixels, the others through their camera (the main
  // camera for world canvases). Images draw their sprite or their colour; mesh graphics their mesh
  // with its vertex colours, rich texts each quad from the font atlas or the sprite sheet of its
  // inline icon, the "UI/Outline" material with its outline; plain texts in the engine's font.
  static void RenderFrame(Engine& engine, Texture2D& frame);
  static bool RenderFrameToPng(Engine& engine, const std::string& path, std::string* error = nullptr);
};

}  // namespace harbor::engine
