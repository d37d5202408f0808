/*
 * Turns a pointer position into hits on a canvas's graphics or on 2D colliders. Both raycasters
 * first reject a pointer outside the viewport, then append to the caller's list without clearing
 * it. For UI, the hierarchy is flattened into drawing order, each graphic is tested, the hits are
 * sorted front first, and a ray is crossed with each graphic's plane to get distance and position.
 * A null event camera means an overlay canvas there, with screen pixels as world units; for
 * colliders it means no hits.
 */
#include "engine/raycaster.h"

#include <algorithm>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/collider2d.h"
#include "engine/registry.h"
#include "engine/ui.h"

namespace harbor::engine {
namespace {

float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Each side is at least 1 because the result is used as a divisor; without a current engine it is
// 1 by 1.
Vec2 ScreenSize() {
  Engine* engine = Engine::Current();
  if (!engine) return {1, 1};
  return {static_cast<float>(std::max(1, engine->app().screenWidth)),
          static_cast<float>(std::max(1, engine->app().screenHeight))};
}

}  // namespace

// ---- UI ----

Canvas* GraphicRaycaster::canvas() const { return sceneObject().GetComponent<Canvas>(); }

// Null tells Raycast to treat the canvas as an overlay. A world-space canvas without its own
// camera falls back to the main one.
Camera* GraphicRaycaster::eventCamera() const {
  Canvas* c = canvas();
  if (!c || c->renderMode == RenderMode::ScreenSpaceOverlay) return nullptr;
  if (Camera* camera = c->worldCamera.get()) return camera;
  // A camera canvas without its camera is drawn as an overlay, so it is hit as one.
  return c->renderMode == RenderMode::ScreenSpaceCamera ? nullptr : Camera::main();
}

int GraphicRaycaster::sortOrderPriority() const {
  Canvas* c = canvas();
  // Canvases that are not overlays get the lowest int, so their sortingOrder plays no part in this
  // priority.
  return c && c->renderMode == RenderMode::ScreenSpaceOverlay ? c->sortingOrder : INT_MIN;
}

// Walks all the way up, so the outermost raycaster wins over nearer ones; without any above, it is
// this one.
const BaseRaycaster* GraphicRaycaster::rootRaycaster() const {
  const BaseRaycaster* root = this;
  for (Transform* t = transform().parent(); t; t = t->parent())
    if (auto* outer = t->sceneObject().GetComponent<GraphicRaycaster>()) root = outer;
  return root;
}

// Parents come before children and siblings in order, so a later index is drawn further in front.
// An inactive object cuts off its whole subtree. Graphics of a nested canvas are passed over, but
// the walk continues below them.
void GraphicRaycaster::CollectGraphics(Transform& node, std::vector<Graphic*>& out) const {
  SceneObject& object = node.sceneObject();
  if (!object.activeInHierarchy()) return;
  std::vector<Graphic*> own;
  object.GetComponents(own);
  for (Graphic* g : own)
    if (g->isActiveAndEnabled() && g->canvas() == canvas()) out.push_back(g);
  for (int i = 0; i < node.childCount(); ++i) CollectGraphics(node.GetChild(i), out);
}

void GraphicRaycaster::Raycast(const PointerEventData& data, std::vector<RaycastResult>& results) {
  Canvas* c = canvas();
  if (!c) return;
  Camera* camera = eventCamera();
  const Vec2 screen = data.position;
  Vec2 viewport;
  if (camera) {
    const Vec3 v = camera->ScreenToViewportPoint({screen.x, screen.y, 0});
    viewport = {v.x, v.y};
  } else {
    viewport = {screen.x / ScreenSize().x, screen.y / ScreenSize().y};
  }
  if (viewport.x < 0 || viewport.x > 1 || viewport.y < 0 || viewport.y > 1) return;

  std::vector<Graphic*> graphics;
  CollectGraphics(transform(), graphics);
  struct Hit {
    Graphic* graphic;
    int depth;
  };
  std::vector<Hit> hits;
  // Depth is the place among all collected graphics, hit or not. With background 0, panel 1 and
  // button 2, and raycastTarget off on the panel, the hits are 0 and 2 and are reported as 2, 0.
  for (std::size_t depth = 0; depth < graphics.size(); ++depth) {
    Graphic* g = graphics[depth];
    auto* rect = g->sceneObject().GetComponent<RectTransform>();
    if (!g->raycastTarget || !rect || !rect->ContainsScreenPoint(screen, camera)) continue;
    // Judged by the object's position alone, not by its corners.
    if (camera && camera->WorldToScreenPoint(g->transform().position()).z > camera->farClipPlane) continue;
    // The rectangle test comes first; the graphic's own test then has the last word.
    if (g->Raycast(screen, camera)) hits.push_back({g, static_cast<int>(depth)});
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.depth > b.depth; });

  const Ray ray = camera ? camera->ScreenPointToRay({screen.x, screen.y, 0}) : Ray{{screen.x, screen.y, -100}, {0, 0, 1}};
  const bool overlay = !camera;
  std::size_t index = 0;
  for (const Hit& hit : hits) {
    const Transform& t = hit.graphic->transform();
    const Vec3 forward = t.rotation() * Vec3{0, 0, 1};
    const float facing = Dot(forward, ray.direction);
    // The ray runs parallel to the graphic's plane, so there is no single crossing and the
    // division below would be by zero.
    if (facing == 0) continue;
    // Distance along the ray to the plane. In an overlay, an unrotated graphic at z 0 gives 100 /
    // 1 = 100 from the start at z -100, which puts worldPosition at z 0.
    const float planeDistance = Dot(forward, t.position() - ray.origin) / facing;
    // Behind the camera's ray start. Overlay graphics are kept, since their depth does not decide
    // whether they are on screen.
    if (!overlay && planeDistance < 0) continue;
    RaycastResult result;
    result.gameObject = &hit.graphic->sceneObject();
    result.module = this;
    result.distance = overlay ? 0 : planeDistance;  // overlay UI lies on the screen
    // Counted after the skips above, so the indices of the kept hits have no gaps.
    result.index = static_cast<float>(index++);
    result.depth = hit.depth;
    result.sortingLayer = c->sortingLayerID;
    result.sortingOrder = c->sortingOrder;
    // In an overlay, world units are screen pixels: the hit lies where the pointer crosses the plane.
    result.worldPosition = ray.GetPoint(planeDistance);
    // An unrotated graphic is looked at along +z, so its normal is turned back to face the viewer.
    result.worldNormal = forward * -1.0f;
    result.screenPosition = screen;
    results.push_back(result);
  }
}

// ---- 2D physics ----

Camera* Physics2DRaycaster::eventCamera() const { return sceneObject().GetComponent<Camera>(); }

void Physics2DRaycaster::Raycast(const PointerEventData& data, std::vector<RaycastResult>& results) {
  Camera* camera = eventCamera();
  if (!camera || !camera->isActiveAndEnabled()) return;
  const Vec3 viewport = camera->ScreenToViewportPoint({data.position.x, data.position.y, 0});
  if (viewport.x < 0 || viewport.x > 1 || viewport.y < 0 || viewport.y > 1) return;
  const Ray ray = camera->ScreenPointToRay({data.position.x, data.position.y, 0});
  // The depth between the clip planes: near 0.5 and far 100 give 99.5.
  const float maxDistance = camera->farClipPlane - camera->nearClipPlane;
  // A layer must be in both masks; the default eventMask of -1 has every bit set and leaves the
  // culling mask as it is.
  const auto hits = Physics2D::GetRayIntersectionAll(ray, maxDistance, camera->cullingMask & eventMask);
  // Numbers the hits in the order the query returned them; nothing is sorted here.
  std::size_t index = 0;
  for (const RaycastHit2D& hit : hits) {
    RaycastResult result;
    result.gameObject = &hit.collider->sceneObject();
    result.module = this;
    result.distance = hit.distance;
    result.index = static_cast<float>(index++);
    result.worldPosition = hit.point;
    result.worldNormal = hit.collider->transform().rotation() * Vec3{0, 0, -1};
    result.screenPosition = data.position;
    results.push_back(result);
  }
}

void RegisterRaycasterComponents(ComponentRegistry& registry) {
  registry.Register<GraphicRaycaster>();
  registry.Register<Physics2DRaycaster>().Field("eventMask", &Physics2DRaycaster::eventMask);
}

}  // namespace harbor::engine
