/*
 * Draws scenes and canvases on the CPU into RGBA images. There is no depth buffer: later drawing
 * covers earlier, so the sorting of renderers and canvases decides what is seen. Painter projects
 * sprites and meshes through a camera and UiPainter does the same for canvas graphics. Both hand
 * screen triangles to Rasterizer, which finds the covered pixels, shades them and blends them into
 * the target. The target's size and pixels must be set before painting, because the rasterizer
 * indexes straight into them.
 */
#include "engine/software_renderer.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include <iterator>
#include <optional>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/file_io.h"
#include "engine/font_library.h"
#include "engine/renderer.h"
#include "engine/rich_text.h"
#include "engine/scene_object.h"
#include "engine/ui.h"
#include "engine/ui_mesh.h"

namespace harbor::engine {
namespace {

// Corners may lie outside the image; Rasterizer::Triangle clips to it.
struct ScreenVertex {
  float x, y;  // pixels, origin at the bottom left
  Vec2 uv;
  Color color;
};

// The "UI/Outline" material's effect: the glyph's own texture rectangle, and a ring of the outline
// colour as wide as the outline around its coverage.
struct Outline {
  Color color;
  Vec2 radius;  // in texture coordinates
  // Filled in triangle by triangle in UiPainter::Triangles. Samples outside this rectangle count
  // as empty, so a neighbouring glyph in the atlas does not leak into the ring.
  Vec2 uvMin, uvMax;
};

// How a triangle's pixels take their colour from its texture.
struct Paint {
  const Texture2D* texture = nullptr;
  const Texture2D* alpha = nullptr;  // red channel as the texture's alpha
  bool smooth = false;               // bilinear, for glyphs drawn smaller than rasterised
  const Outline* outline = nullptr;
};

Color Multiply(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// Draws into an RGBA image (rows from the top) by the top-left fill rule, so that triangles
// sharing an edge cover each pixel once.
class Rasterizer {
 public:
  explicit Rasterizer(Texture2D& target) : m_target(target) {}

  // Overwrites all four channels instead of blending, so nothing of the old image shows through.
  void Clear(Color color) {
    const std::uint8_t c[4] = {ToByte(color.r), ToByte(color.g), ToByte(color.b), ToByte(color.a)};
    for (std::size_t i = 0; i < m_target.pixels.size(); i += 4) std::copy(c, c + 4, &m_target.pixels[i]);
  }

  // Each corner's weight is the edge function of the opposite side, and the three weights add up
  // to `area`, twice the triangle's area. For (0,0), (4,0), (0,4) the area is 16, and the pixel
  // centre (0.5, 0.5) gets weights 12, 2 and 2, so the first corner counts for three quarters.
  void Triangle(ScreenVertex a, ScreenVertex b, ScreenVertex c, const Paint& paint) {
    float area = Edge(a, b, c.x, c.y);
    // A degenerate triangle would divide by zero below, and a corner that is not finite has no
    // meaningful pixel box.
    if (area == 0 || !std::isfinite(area)) return;
    // Swapping two corners turns a clockwise triangle counter-clockwise, which the coverage tests
    // need. Both windings are therefore drawn, with no back-face culling.
    if (area < 0) {
      std::swap(b, c);
      area = -area;
    }
    // The bounding box is clipped to the image, so Blend gets valid pixels. A triangle wholly
    // outside gives an empty range.
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
    const int x1 = std::min(m_target.width - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
    const int y1 = std::min(m_target.height - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
    // Each flag belongs to the side opposite its corner, matching the order of wa, wb and wc
    // below.
    const bool tlA = IsTopLeft(b, c), tlB = IsTopLeft(c, a), tlC = IsTopLeft(a, b);
    const bool flat = a.color == b.color && a.color == c.color;
    for (int y = y0; y <= y1; ++y) {
      // Coverage is tested at the pixel's centre, not its corner.
      const float py = static_cast<float>(y) + 0.5f;
      for (int x = x0; x <= x1; ++x) {
        const float px = static_cast<float>(x) + 0.5f;
        const float wa = Edge(b, c, px, py), wb = Edge(c, a, px, py), wc = Edge(a, b, px, py);
        if (!Covers(wa, tlA) || !Covers(wb, tlB) || !Covers(wc, tlC)) continue;
        const Vec2 uv = (a.uv * wa + b.uv * wb + c.uv * wc) / area;
        const Color tint = flat ? a.color : Mix(a.color, b.color, c.color, wa / area, wb / area, wc / area);
        Blend(x, y, Shade(uv, paint, tint));
      }
    }
  }

 private:
  // Clamps before scaling, so values outside 0 to 1 cannot wrap round in a byte. 0.5 gives 127.5,
  // which rounds to 128.
  static std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }
  // Positive when the point lies left of the line from `from` to `to`, zero on it and negative on
  // its right, with y up.
  static float Edge(const ScreenVertex& from, const ScreenVertex& to, float px, float py) {
    return (to.x - from.x) * (py - from.y) - (to.y - from.y) * (px - from.x);
  }
  // Counter-clockwise with y up: a left edge runs downwards, a top edge runs right to left.
  static bool IsTopLeft(const ScreenVertex& from, const ScreenVertex& to) {
    const float dx = to.x - from.x, dy = to.y - from.y;
    return dy < 0 || (dy == 0 && dx < 0);
  }
  // A weight of zero means the centre is exactly on a side. The neighbouring triangle runs that
  // side in the opposite direction, so just one of the two sees it as top-left and takes the
  // pixel.
  static bool Covers(float w, bool topLeft) { return w > 0 || (w == 0 && topLeft); }

  // Nearest-texel lookup. Rows are stored from the top while v grows upwards, hence 1 - uv.y. The
  // clamp keeps the far edge inside: with width 4, u = 1 gives column 4 and becomes 3. The texture
  // must have passed Usable.
  static const std::uint8_t* Texel(const Texture2D& texture, Vec2 uv) {
    const int tx = std::clamp(static_cast<int>(std::floor(uv.x * texture.width)), 0, texture.width - 1);
    const int ty = std::clamp(static_cast<int>(std::floor((1 - uv.y) * texture.height)), 0, texture.height - 1);
    return &texture.pixels[(static_cast<std::size_t>(ty) * texture.width + tx) * 4];
  }

  static Color Mix(Color a, Color b, Color c, float wa, float wb, float wc) {
    return {a.r * wa + b.r * wb + c.r * wc, a.g * wa + b.g * wb + c.g * wc, a.b * wa + b.b * wb + c.b * wc,
            a.a * wa + b.a * wb + c.a * wc};
  }

  // The alpha between the four texels around the point, for glyph coverage.
  static float SmoothAlpha(const Texture2D& texture, Vec2 uv) {
    // The half-texel shift puts texel centres on whole numbers. With width 4, u = 0.5 gives 1.5,
    // halfway between texels 1 and 2.
    const float fx = uv.x * static_cast<float>(texture.width) - 0.5f;
    const float fy = (1 - uv.y) * static_cast<float>(texture.height) - 0.5f;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
    // Neighbours beyond the border repeat the edge texel; the + 3 selects the alpha byte.
    auto at = [&texture](int x, int y) {
      x = std::clamp(x, 0, texture.width - 1);
      y = std::clamp(y, 0, texture.height - 1);
      return texture.pixels[(static_cast<std::size_t>(y) * texture.width + x) * 4 + 3] / 255.0f;
    };
    const float top = at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx;
    const float bottom = at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx;
    return top * (1 - ty) + bottom * ty;
  }

  static float GlyphAlpha(const Texture2D& texture, const Outline& outline, Vec2 uv) {
    if (uv.x < outline.uvMin.x || uv.y < outline.uvMin.y || uv.x > outline.uvMax.x || uv.y > outline.uvMax.y) return 0;
    return SmoothAlpha(texture, uv);
  }

  // The glyph over its outline: the outline's coverage is the most glyph coverage within its radius.
  static Color ShadeOutline(Vec2 uv, const Texture2D& texture, const Outline& outline, Color tint) {
    const float glyph = GlyphAlpha(texture, outline, uv) * tint.a;
    // Starting from the glyph's own coverage keeps the ring at least as strong as the glyph over
    // it.
    float ring = glyph;
    constexpr float kDiagonal = 0.70710678f;
    constexpr Vec2 kDirections[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {kDiagonal, kDiagonal},
                                    {-kDiagonal, kDiagonal}, {kDiagonal, -kDiagonal}, {-kDiagonal, -kDiagonal}};
    // Eight directions are sampled at the full and at half the radius. The half step catches thin
    // strokes that the full one would jump over.
    for (float reach : {1.0f, 0.5f})
      for (Vec2 d : kDirections)
        ring = std::max(ring, GlyphAlpha(texture, outline,
                                         {uv.x + d.x * outline.radius.x * reach, uv.y + d.y * outline.radius.y * reach}));
    // The outline contributes only where the glyph leaves room. With glyph 0.25, ring 1 and an
    // opaque outline, `under` is 0.75 and alpha is 1, so the colour is one quarter tint and three
    // quarters outline.
    const float under = ring * outline.color.a * (1 - glyph);
    const float alpha = glyph + under;
    // Avoids dividing by zero below; Blend then skips the transparent result.
    if (alpha <= 0) return {0, 0, 0, 0};
    return {(tint.r * glyph + outline.color.r * under) / alpha, (tint.g * glyph + outline.color.g * under) / alpha,
            (tint.b * glyph + outline.color.b * under) / alpha, alpha};
  }

  // Without a texture the tint is the colour. An outline takes over the shading completely.
  // Otherwise a separate alpha texture comes last and so overrides both the texel's own alpha and
  // the smoothed one.
  static Color Shade(Vec2 uv, const Paint& paint, Color tint) {
    if (!paint.texture) return tint;
    if (paint.outline) return ShadeOutline(uv, *paint.texture, *paint.outline, tint);
    const std::uint8_t* t = Texel(*paint.texture, uv);
    Color texel{t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, t[3] / 255.0f};
    if (paint.smooth) texel.a = SmoothAlpha(*paint.texture, uv);
    if (paint.alpha) texel.a = Texel(*paint.alpha, uv)[0] / 255.0f;
    return Multiply(texel, tint);
  }

  void Blend(int x, int y, Color src) {
    if (src.a <= 0) return;
    // y counts from the bottom but rows are stored from the top, so y = 0 lands in the last row.
    std::uint8_t* d = &m_target.pixels[(static_cast<std::size_t>(m_target.height - 1 - y) * m_target.width + x) * 4];
    const float sa = std::clamp(src.a, 0.0f, 1.0f);
    const float da = d[3] / 255.0f;
    // Source-over with colours not premultiplied by alpha, which is why each channel is divided by
    // `outA` below. White at alpha 0.5 over opaque black gives outA 1 and channels of 0.5, stored
    // as 128.
    const float outA = sa + da * (1 - sa);
    const float channels[3] = {src.r, src.g, src.b};
    for (int i = 0; i < 3; ++i) {
      const float dc = d[i] / 255.0f;
      const float blended = outA > 0 ? (channels[i] * sa + dc * da * (1 - sa)) / outA : 0;
      d[i] = ToByte(blended);
    }
    d[3] = ToByte(outA);
  }

  Texture2D& m_target;
};

struct DrawItem {
  Renderer* renderer;
  float depth;  // camera-space distance of the bounds' centre
};

// Layer first, then order within the layer, then the farther renderer first, so that nearer ones
// paint over it.
bool DrawsBefore(const DrawItem& a, const DrawItem& b) {
  if (a.renderer->sortingLayerID != b.renderer->sortingLayerID)
    return a.renderer->sortingLayerID < b.renderer->sortingLayerID;
  if (a.renderer->sortingOrder != b.renderer->sortingOrder) return a.renderer->sortingOrder < b.renderer->sortingOrder;
  return a.depth > b.depth;
}

std::vector<DrawItem> CollectVisible(const Engine& engine, const Camera& camera) {
  std::vector<Renderer*> renderers;
  for (const auto& scene : engine.scenes())
    for (const auto& root : scene->roots()) root->GetComponentsInChildren(renderers);
  std::vector<DrawItem> items;
  for (Renderer* r : renderers) {
    // The mask has one bit per layer: layer 5 needs bit value 32. The & 31 keeps the shift within
    // the width of an int.
    if (!r->isActiveAndEnabled() || !(camera.cullingMask & (1 << (r->sceneObject().layer() & 31)))) continue;
    items.push_back({r, camera.WorldToViewportPoint(r->bounds().center).z});
  }
  // A stable sort leaves equal items in tree order, so their overlap does not change from one
  // frame to the next.
  std::stable_sort(items.begin(), items.end(), DrawsBefore);
  return items;
}

// A texture whose pixels cover its size; others are not sampled.
bool Usable(const Texture2D* texture) {
  // Widening before the multiplication keeps large sizes from overflowing an int. A 2 by 2 texture
  // needs 16 bytes.
  return texture && texture->width > 0 && texture->height > 0 &&
         texture->pixels.size() >= static_cast<std::size_t>(texture->width) * texture->height * 4;
}

// Draws the world through one camera into a target of the camera's pixel size.
class Painter {
 public:
  Painter(const Camera& camera, Texture2D& target) : m_camera(camera), m_target(target), m_raster(target) {}

  // A screen has no transparency, so the frame's background is opaque whatever the camera's alpha.
  void Clear(bool opaque) {
    Color background = m_camera.backgroundColor;
    if (opaque) background.a = 1;
    m_raster.Clear(background);
  }

  void Draw(Renderer& renderer) {
    if (auto* sprite = dynamic_cast<SpriteRenderer*>(&renderer)) return DrawSprite(*sprite);
    if (auto* mesh = dynamic_cast<MeshRenderer*>(&renderer)) DrawMesh(*mesh);
  }

 private:
  // Viewport coordinates are fractions of the image, so x = 0.5 on a target 200 pixels wide
  // becomes 100. The depth is dropped here; CollectVisible has already used it for sorting.
  ScreenVertex Project(const Transform& transform, Vec3 local, Vec2 uv, Color color) const {
    const Vec3 vp = m_camera.WorldToViewportPoint(transform.TransformPoint(local));
    return {vp.x * static_cast<float>(m_target.width), vp.y * static_cast<float>(m_target.height), uv, color};
  }

  void DrawSprite(SpriteRenderer& renderer) {
    const Sprite* sprite = renderer.sprite.get();
    // The loop below reads a uv for each vertex, so a sprite with fewer uvs than vertices is left
    // out.
    if (!sprite || sprite->uv.size() < sprite->vertices.size()) return;
    const Color tint = Multiply(renderer.color, renderer.sharedMaterial ? renderer.sharedMaterial->color() : Color{});
    // The buffer is reused between renderers to save allocations. Triangle indices refer to it, so
    // it must hold just this sprite's vertices.
    m_projected.clear();
    for (std::size_t i = 0; i < sprite->vertices.size(); ++i)
      m_projected.push_back(
          Project(renderer.transform(), {sprite->vertices[i].x, sprite->vertices[i].y, 0}, sprite->uv[i], tint));
    DrawTriangles(sprite->triangles, {sprite->texture.get(), sprite->alphaTexture.get()});
  }

  void DrawMesh(MeshRenderer& renderer) {
    const auto* filter = renderer.sceneObject().GetComponent<MeshFilter>();
    const Mesh* mesh = filter ? filter->sharedMesh.get() : nullptr;
    if (!mesh) return;
    const Material* material = renderer.sharedMaterial.get();
    const auto& vertices = mesh->vertices();
    const auto& uv = mesh->uv();
    const Color tint = material ? material->color() : Color{};
    m_projected.clear();
    // Vertices beyond the end of the uv list get a default uv, so the mesh is still drawn.
    for (std::size_t i = 0; i < vertices.size(); ++i)
      m_projected.push_back(Project(renderer.transform(), vertices[i], i < uv.size() ? uv[i] : Vec2{}, tint));
    const Paint paint{material ? material->mainTexture().get() : nullptr};
    // All submeshes are drawn with the renderer's one shared material.
    for (int submesh = 0; submesh < mesh->subMeshCount(); ++submesh) DrawTriangles(mesh->triangles(submesh), paint);
  }

  void DrawTriangles(std::span<const std::uint16_t> indices, const Paint& paint) {
    // No texture at all means plain colour, but one that is present and cannot be sampled drops
    // the whole draw.
    if ((paint.texture && !Usable(paint.texture)) || (paint.alpha && !Usable(paint.alpha))) return;
    // Leftover indices that do not complete a triangle are ignored: 7 indices give two triangles.
    // An index past the vertices skips only its own triangle.
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
      if (indices[i] >= m_projected.size() || indices[i + 1] >= m_projected.size() ||
          indices[i + 2] >= m_projected.size())
        continue;
      m_raster.Triangle(m_projected[indices[i]], m_projected[indices[i + 1]], m_projected[indices[i + 2]], paint);
    }
  }

  const Camera& m_camera;
  Texture2D& m_target;
  Rasterizer m_raster;
  std::vector<ScreenVertex> m_projected;
};

void DrawWorld(const Engine& engine, const Camera& camera, Texture2D& target, bool opaque) {
  Painter painter(camera, target);
  painter.Clear(opaque);
  for (const DrawItem& item : CollectVisible(engine, camera)) painter.Draw(*item.renderer);
}

Color ToColor(VertexColor c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }

// Draws the graphics of root canvases into the frame.
class UiPainter {
 public:
  UiPainter(Engine& engine, Texture2D& frame) : m_engine(engine), m_frame(frame), m_raster(frame) {}

  void DrawCanvas(Canvas& canvas) {
    // A camera canvas without a camera is drawn as an overlay, as its raycaster hits it.
    m_camera = nullptr;
    if (canvas.renderMode == RenderMode::ScreenSpaceCamera) m_camera = canvas.worldCamera.get();
    // A world canvas needs a camera to be projected: its own, else the main one. With neither it
    // is not drawn.
    if (canvas.renderMode == RenderMode::WorldSpace) {
      m_camera = canvas.worldCamera ? canvas.worldCamera.get() : Camera::main();
      if (!m_camera) return;
    }
    // Collected depth first, so a child is drawn over its parent and a later sibling over an
    // earlier one.
    std::vector<Graphic*> graphics;
    canvas.sceneObject().GetComponentsInChildren(graphics);
    for (Graphic* graphic : graphics) {
      if (!graphic->isActiveAndEnabled()) continue;
      // The order of the tests matters: a RichText also passes as a MeshGraphic, so tested later
      // it would be drawn as one plain mesh, without its icons and outline.
      if (auto* image = dynamic_cast<Image*>(graphic)) DrawImage(*image);
      else if (auto* rich = dynamic_cast<RichText*>(graphic)) DrawRichText(*rich);
      else if (auto* mesh = dynamic_cast<MeshGraphic*>(graphic)) DrawMeshGraphic(*mesh);
      else if (auto* text = dynamic_cast<Text*>(graphic)) DrawText(*text);
    }
  }

 private:
  ScreenVertex Project(const Transform& transform, Vec3 local, Vec2 uv, Color color) const {
    const Vec3 world = transform.TransformPoint(local);
    // Without a camera, world units are taken directly as pixels of the frame.
    if (!m_camera) return {world.x, world.y, uv, color};
    const Vec3 vp = m_camera->WorldToViewportPoint(world);
    return {vp.x * static_cast<float>(m_frame.width), vp.y * static_cast<float>(m_frame.height), uv, color};
  }

  // Splits the rectangle along the diagonal from bottom left to top right. The fill rule gives
  // pixels on that diagonal to one triangle, so a translucent quad shows no seam. Triangle accepts
  // the clockwise corner order.
  void Quad(const Transform& transform, Rect r, Rect uv, Color color, const Paint& paint) {
    const ScreenVertex bl = Project(transform, {r.x, r.y, 0}, {uv.x, uv.y}, color);
    const ScreenVertex tl = Project(transform, {r.x, r.y + r.height, 0}, {uv.x, uv.y + uv.height}, color);
    const ScreenVertex tr =
        Project(transform, {r.x + r.width, r.y + r.height, 0}, {uv.x + uv.width, uv.y + uv.height}, color);
    const ScreenVertex br = Project(transform, {r.x + r.width, r.y, 0}, {uv.x + uv.width, uv.y}, color);
    m_raster.Triangle(bl, tl, tr, paint);
    m_raster.Triangle(tr, br, bl, paint);
  }

  void DrawImage(Image& image) {
    const auto* box = image.sceneObject().GetComponent<RectTransform>();
    if (!box) return;
    const Sprite* sprite = image.sprite.get();
    if (sprite && Usable(sprite->texture.get())) {
      const Texture2D& texture = *sprite->texture;
      const float w = static_cast<float>(texture.width), h = static_cast<float>(texture.height);
      // Turns the sprite's pixel rectangle into texture fractions: 32 pixels of a texture 128 wide
      // span 0.25.
      const Rect uv{sprite->rect.x / w, sprite->rect.y / h, sprite->rect.width / w, sprite->rect.height / h};
      // An alpha texture that cannot be sampled is ignored, and the main texture's own alpha is
      // used.
      const Texture2D* alpha = Usable(sprite->alphaTexture.get()) ? sprite->alphaTexture.get() : nullptr;
      Quad(image.transform(), box->rect(), uv, image.color, {&texture, alpha});
      return;
    }
    // With no sprite, or one whose texture cannot be sampled, the box is filled with the image's
    // colour.
    Quad(image.transform(), box->rect(), {}, image.color, {});
  }

  // Draws `count` triangles from `firstTriangle`, stopping early where the indices end. `paint` is
  // a copy, so the outline set on it below does not reach the caller. `outline` is written to and
  // must not be shared between concurrent draws.
  void Triangles(const MeshGraphic& graphic, std::size_t firstTriangle, std::size_t count, Paint paint,
                 Outline* outline = nullptr) {
    const VertexHelper& mesh = graphic.mesh();
    const auto& vertices = mesh.vertices();
    const auto& indices = mesh.indices();
    for (std::size_t t = firstTriangle; t < firstTriangle + count && t * 3 + 2 < indices.size(); ++t) {
      ScreenVertex corners[3];
      bool valid = true;
      for (std::size_t k = 0; k < 3; ++k) {
        const int index = indices[t * 3 + k];
        // The negative test comes before the cast, which would turn -1 into a huge number. A bad
        // index drops only this triangle.
        if (index < 0 || static_cast<std::size_t>(index) >= vertices.size()) {
          valid = false;
          break;
        }
        const UIVertex& v = vertices[static_cast<std::size_t>(index)];
        corners[k] = Project(graphic.transform(), v.position, {v.uv0.x, v.uv0.y}, ToColor(v.color));
        // A mesh the outline effect did not build carries no glyph rectangle: drawn without outline.
        if (outline && v.uv2.x > v.uv1.x && v.uv2.y > v.uv1.y) {
          // uv1 and uv2 hold the lower and upper corners of the glyph's rectangle in the atlas.
          // They are stored before the triangle is drawn, because shading reads them through
          // `paint`.
          outline->uvMin = {v.uv1.x, v.uv1.y};
          outline->uvMax = {v.uv2.x, v.uv2.y};
          paint.outline = outline;
        }
      }
      if (valid) m_raster.Triangle(corners[0], corners[1], corners[2], paint);
    }
  }

  void DrawMeshGraphic(MeshGraphic& graphic) {
    const Material* material = graphic.material.get();
    const Texture2D* texture = material ? material->mainTexture().get() : nullptr;
    Triangles(graphic, 0, graphic.mesh().indices().size() / 3, {Usable(texture) ? texture : nullptr});
  }

  // Each visible character owns two triangles of the mesh, in order, however mesh effects rebuilt it;
  // an inline icon's pair samples the sprite sheet, the others the font atlas.
  void DrawRichText(RichText& text) {
    // The material's main texture is preferred as atlas, with the font's own atlas used when that
    // one cannot be sampled.
    const auto material = text.materialForRendering();
    const Texture2D* atlas = material ? material->mainTexture().get() : nullptr;
    if (!Usable(atlas) && text.font) atlas = text.font->atlasTexture.get();
    const Texture2D* sheet = text.spriteAsset ? text.spriteAsset->spriteSheet.get() : nullptr;
    // Glyphs get smoothed alpha, while icons are sampled at the nearest texel.
    const Paint glyphs{Usable(atlas) ? atlas : nullptr, nullptr, true};
    const Paint icons{Usable(sheet) ? sheet : nullptr};
    std::optional<Outline> outline = OutlineOf(text, material.get(), glyphs.texture);
    std::size_t triangle = 0;
    for (const CharacterInfo& info : text.textInfo().characterInfo) {
      // Invisible characters own no triangles, so the counter stays put. If the second of three is
      // invisible, the first owns triangles 0 and 1 and the third owns 2 and 3.
      if (!info.isVisible) continue;
      const bool icon = info.elementType == TextElementType::Sprite;
      if ((icon ? icons : glyphs).texture)
        Triangles(text, triangle, 2, icon ? icons : glyphs, icon || !outline ? nullptr : &*outline);
      // Advances even when the texture is absent and nothing was drawn; otherwise later characters
      // would take the wrong triangles.
      triangle += 2;
    }
  }

  // The outline of a text drawn with the "UI/Outline" material, its width in the text's units
  // turned into atlas texels at the font's rasterised size.
  static std::optional<Outline> OutlineOf(const RichText& text, const Material* material, const Texture2D* atlas) {
    if (!material || material->shader != "UI/Outline" || !atlas || !text.font || text.fontSize <= 0) return std::nullopt;
    const float width = material->GetFloat("_OutlineWidth");
    if (width <= 0) return std::nullopt;
    // With width 2, a font rasterised at 90 and text at size 45, the outline is 4 texels wide.
    // Dividing by the atlas size then gives the radius in texture coordinates, separately for each
    // axis.
    const float texels = width * text.font->faceInfo.pointSize / text.fontSize;
    return Outline{material->GetColor("_OutlineColor"),
                   {texels / static_cast<float>(atlas->width), texels / static_cast<float>(atlas->height)},
                   {},
                   {}};
  }

  void DrawText(Text& text) {
    const auto* box = text.sceneObject().GetComponent<RectTransform>();
    if (!box || text.text.empty()) return;
    // An empty font name selects the built-in font. If no font is found, the text is not drawn.
    const auto font = m_engine.fonts().Font(text.font.empty() ? FontLibrary::kBuiltinFont : text.font);
    if (!font) return;
    m_placed.clear();
    LayOutPlainText(*font, text.text, static_cast<float>(text.fontSize), box->rect(), &m_placed);
    const Texture2D* atlas = font->atlasTexture.get();
    if (!Usable(atlas)) return;
    const float w = static_cast<float>(atlas->width), h = static_cast<float>(atlas->height);
    for (const PlacedGlyph& placed : m_placed) {
      const GlyphRect& g = placed.glyph->glyphRect;
      // The glyph's rectangle is in atlas pixels, so it is divided by the atlas size to give
      // texture fractions.
      const Rect uv{static_cast<float>(g.x) / w, static_cast<float>(g.y) / h, static_cast<float>(g.width) / w,
                    static_cast<float>(g.height) / h};
      Quad(text.transform(), placed.quad, uv, text.color, {atlas, nullptr, true});
    }
  }

  Engine& m_engine;
  Texture2D& m_frame;
  Rasterizer m_raster;
  const Camera* m_camera = nullptr;
  std::vector<PlacedGlyph> m_placed;
};

// Root canvases in drawing order: camera and world canvases, then overlays; each by sorting order.
std::vector<Canvas*> RootCanvases(const Engine& engine) {
  std::vector<Canvas*> canvases;
  for (const auto& scene : engine.scenes())
    for (const auto& root : scene->roots()) root->GetComponentsInChildren(canvases);
  // Nested canvases are dropped because DrawCanvas on their root already collects the graphics
  // below them; keeping them would draw those twice.
  std::erase_if(canvases, [](Canvas* c) { return !c->isActiveAndEnabled() || c->rootCanvas() != c; });
  std::stable_sort(canvases.begin(), canvases.end(), [](const Canvas* a, const Canvas* b) {
    const bool aOverlay = a->renderMode == RenderMode::ScreenSpaceOverlay;
    const bool bOverlay = b->renderMode == RenderMode::ScreenSpaceOverlay;
    // When just one of the two is an overlay, `a` goes first if `b` is that overlay. The sorting
    // order counts only within a group.
    if (aOverlay != bOverlay) return bOverlay;
    return a->sortingOrder < b->sortingOrder;
  });
  return canvases;
}

}  // namespace

// Draws only the world, without canvases, at the camera's own pixel size. The camera's background
// alpha is kept, so the image can have transparent areas.
std::shared_ptr<Texture2D> SoftwareRenderer::Render(const Engine& engine, const Camera& camera) {
  auto image = std::make_shared<Texture2D>();
  image->name = camera.sceneObject().name();
  image->width = camera.pixelWidth();
  image->height = camera.pixelHeight();
  image->pixels.resize(static_cast<std::size_t>(image->width) * image->height * 4);
  DrawWorld(engine, camera, *image, false);
  return image;
}

bool SoftwareRenderer::RenderToPng(const Engine& engine, const Camera& camera, const std::string& path,
                                   std::string* error) {
  const auto png = Render(engine, camera)->EncodePng();
  if (!png) {
    if (error) *error = "the image could not be encoded";
    return false;
  }
  // Reached only with an encoded image, so a failed encoding leaves the file at `path` untouched.
  return WriteFileAtomically(path, *png, error);
}

void SoftwareRenderer::RenderFrame(Engine& engine, Texture2D& frame) {
  // At least one pixel each way, so the image is not empty when the configured screen size is zero
  // or negative.
  frame.width = std::max(1, engine.app().screenWidth);
  frame.height = std::max(1, engine.app().screenHeight);
  // A reused frame may keep old pixels through the resize; both branches below clear it before
  // anything is drawn.
  frame.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height * 4);
  const Camera* camera = Camera::main();
  // A main camera with a target texture or a target width of its own does not draw to the screen.
  // The frame then starts as opaque black and shows only the canvases.
  if (camera && camera->targetTexture == nullptr && camera->targetWidth == 0) {
    DrawWorld(engine, *camera, frame, true);
  } else {
    Rasterizer(frame).Clear({0, 0, 0, 1});
  }
  // The canvases come after the world because they blend over what is already in the frame.
  UiPainter ui(engine, frame);
  for (Canvas* canvas : RootCanvases(engine)) ui.DrawCanvas(*canvas);
}

// The frame is local to the call, so each call draws afresh. `error` may be null when encoding
// fails, in which case only the false result tells.
bool SoftwareRenderer::RenderFrameToPng(Engine& engine, const std::string& path, std::string* error) {
  Texture2D frame;
  frame.name = "Frame";
  RenderFrame(engine, frame);
  const auto png = frame.EncodePng();
  if (!png) {
    if (error) *error = "the frame could not be encoded";
    return false;
  }
  return WriteFileAtomically(path, *png, error);
}

}  // namespace harbor::engine
