#include "engine/software_renderer.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/file_io.h"
#include "engine/renderer.h"

namespace harbor::engine {
namespace {

struct ScreenVertex {
  float x, y;  // pixels, origin at the bottom left
  Vec2 uv;
};

Color Multiply(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// Draws into an RGBA image (rows from the top) by the top-left fill rule, so that triangles
// sharing an edge cover each pixel once.
class Rasterizer {
 public:
  explicit Rasterizer(Texture2D& target) : m_target(target) {}

  void Clear(Color color) {
    const std::uint8_t c[4] = {ToByte(color.r), ToByte(color.g), ToByte(color.b), ToByte(color.a)};
    for (std::size_t i = 0; i < m_target.pixels.size(); i += 4) std::copy(c, c + 4, &m_target.pixels[i]);
  }

  void Triangle(ScreenVertex a, ScreenVertex b, ScreenVertex c, const Texture2D* texture, const Texture2D* alpha,
                Color tint) {
    float area = Edge(a, b, c.x, c.y);
    if (area == 0 || !std::isfinite(area)) return;
    if (area < 0) {
      std::swap(b, c);
      area = -area;
    }
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
    const int x1 = std::min(m_target.width - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
    const int y1 = std::min(m_target.height - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
    const bool tlA = IsTopLeft(b, c), tlB = IsTopLeft(c, a), tlC = IsTopLeft(a, b);
    for (int y = y0; y <= y1; ++y) {
      const float py = static_cast<float>(y) + 0.5f;
      for (int x = x0; x <= x1; ++x) {
        const float px = static_cast<float>(x) + 0.5f;
        const float wa = Edge(b, c, px, py), wb = Edge(c, a, px, py), wc = Edge(a, b, px, py);
        if (!Covers(wa, tlA) || !Covers(wb, tlB) || !Covers(wc, tlC)) continue;
        const Vec2 uv = (a.uv * wa + b.uv * wb + c.uv * wc) / area;
        Blend(x, y, Shade(uv, texture, alpha, tint));
      }
    }
  }

 private:
  static std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }
  static float Edge(const ScreenVertex& from, const ScreenVertex& to, float px, float py) {
    return (to.x - from.x) * (py - from.y) - (to.y - from.y) * (px - from.x);
  }
  // Counter-clockwise with y up: a left edge runs downwards, a top edge runs right to left.
  static bool IsTopLeft(const ScreenVertex& from, const ScreenVertex& to) {
    const float dx = to.x - from.x, dy = to.y - from.y;
    return dy < 0 || (dy == 0 && dx < 0);
  }
  static bool Covers(float w, bool topLeft) { return w > 0 || (w == 0 && topLeft); }

  static const std::uint8_t* Texel(const Texture2D& texture, Vec2 uv) {
    const int tx = std::clamp(static_cast<int>(std::floor(uv.x * texture.width)), 0, texture.width - 1);
    const int ty = std::clamp(static_cast<int>(std::floor((1 - uv.y) * texture.height)), 0, texture.height - 1);
    return &texture.pixels[(static_cast<std::size_t>(ty) * texture.width + tx) * 4];
  }

  static Color Shade(Vec2 uv, const Texture2D* texture, const Texture2D* alpha, Color tint) {
    if (!texture) return tint;
    const std::uint8_t* t = Texel(*texture, uv);
    Color texel{t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, t[3] / 255.0f};
    if (alpha) texel.a = Texel(*alpha, uv)[0] / 255.0f;
    return Multiply(texel, tint);
  }

  void Blend(int x, int y, Color src) {
    std::uint8_t* d = &m_target.pixels[(static_cast<std::size_t>(m_target.height - 1 - y) * m_target.width + x) * 4];
    const float sa = std::clamp(src.a, 0.0f, 1.0f);
    const float da = d[3] / 255.0f;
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
    if (!r->isActiveAndEnabled() || !(camera.cullingMask & (1 << (r->sceneObject().layer() & 31)))) continue;
    items.push_back({r, camera.WorldToViewportPoint(r->bounds().center).z});
  }
  std::stable_sort(items.begin(), items.end(), DrawsBefore);
  return items;
}

class Painter {
 public:
  Painter(const Camera& camera, Texture2D& target) : m_camera(camera), m_target(target), m_raster(target) {}

  void Clear() { m_raster.Clear(m_camera.backgroundColor); }

  void Draw(Renderer& renderer) {
    if (auto* sprite = dynamic_cast<SpriteRenderer*>(&renderer)) return DrawSprite(*sprite);
    if (auto* mesh = dynamic_cast<MeshRenderer*>(&renderer)) DrawMesh(*mesh);
  }

 private:
  ScreenVertex Project(const Transform& transform, Vec3 local, Vec2 uv) const {
    const Vec3 vp = m_camera.WorldToViewportPoint(transform.TransformPoint(local));
    return {vp.x * static_cast<float>(m_target.width), vp.y * static_cast<float>(m_target.height), uv};
  }

  void DrawSprite(SpriteRenderer& renderer) {
    const Sprite* sprite = renderer.sprite.get();
    if (!sprite || sprite->uv.size() < sprite->vertices.size()) return;
    const Color tint = Multiply(renderer.color, renderer.sharedMaterial ? renderer.sharedMaterial->color() : Color{});
    m_projected.clear();
    for (std::size_t i = 0; i < sprite->vertices.size(); ++i)
      m_projected.push_back(
          Project(renderer.transform(), {sprite->vertices[i].x, sprite->vertices[i].y, 0}, sprite->uv[i]));
    DrawTriangles(sprite->triangles, sprite->texture.get(), sprite->alphaTexture.get(), tint);
  }

  void DrawMesh(MeshRenderer& renderer) {
    const auto* filter = renderer.sceneObject().GetComponent<MeshFilter>();
    const Mesh* mesh = filter ? filter->sharedMesh.get() : nullptr;
    if (!mesh) return;
    const Material* material = renderer.sharedMaterial.get();
    const auto& vertices = mesh->vertices();
    const auto& uv = mesh->uv();
    m_projected.clear();
    for (std::size_t i = 0; i < vertices.size(); ++i)
      m_projected.push_back(Project(renderer.transform(), vertices[i], i < uv.size() ? uv[i] : Vec2{}));
    const Texture2D* texture = material ? material->mainTexture().get() : nullptr;
    const Color tint = material ? material->color() : Color{};
    for (int submesh = 0; submesh < mesh->subMeshCount(); ++submesh)
      DrawTriangles(mesh->triangles(submesh), texture, nullptr, tint);
  }

  void DrawTriangles(std::span<const std::uint16_t> indices, const Texture2D* texture, const Texture2D* alpha,
                     Color tint) {
    if (texture && (texture->width <= 0 || texture->height <= 0)) return;
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
      if (indices[i] >= m_projected.size() || indices[i + 1] >= m_projected.size() ||
          indices[i + 2] >= m_projected.size())
        continue;
      m_raster.Triangle(m_projected[indices[i]], m_projected[indices[i + 1]], m_projected[indices[i + 2]], texture,
                        alpha, tint);
    }
  }

  const Camera& m_camera;
  Texture2D& m_target;
  Rasterizer m_raster;
  std::vector<ScreenVertex> m_projected;
};

}  // namespace

std::shared_ptr<Texture2D> SoftwareRenderer::Render(const Engine& engine, const Camera& camera) {
  auto image = std::make_shared<Texture2D>();
  image->name = camera.sceneObject().name();
  image->width = camera.pixelWidth();
  image->height = camera.pixelHeight();
  image->pixels.resize(static_cast<std::size_t>(image->width) * image->height * 4);
  Painter painter(camera, *image);
  painter.Clear();
  for (const DrawItem& item : CollectVisible(engine, camera)) painter.Draw(*item.renderer);
  return image;
}

bool SoftwareRenderer::RenderToPng(const Engine& engine, const Camera& camera, const std::string& path,
                                   std::string* error) {
  const auto png = Render(engine, camera)->EncodePng();
  if (!png) {
    if (error) *error = "the image could not be encoded";
    return false;
  }
  return WriteFileAtomically(path, *png, error);
}

}  // namespace harbor::engine
