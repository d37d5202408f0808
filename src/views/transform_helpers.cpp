/*
 * Offers static shortcuts for changing one part of a transform and for destroying objects or their
 * children. The setters read the current vector, replace the named components and write the whole
 * vector back, so the other components keep their values. The helpers keep no state of their own,
 * and destruction goes through the engine.
 */
#include "views/transform_helpers.h"

#include "engine/engine.h"
#include "engine/ui.h"

namespace harbor::views {

void TransformExt::DestroyAllChildren(engine::Transform& t) {
  // Counting down keeps the remaining indices valid whether or not Destroy takes the child out of
  // the list at once.
  for (int i = t.childCount() - 1; i >= 0; --i) engine::Engine::Get().Destroy(&t.GetChild(i).sceneObject());
}

void TransformExt::SetPosX(engine::Transform& t, float x) {
  engine::Vec3 p = t.position();
  t.SetPosition({x, p.y, p.z});
}
void TransformExt::SetPosY(engine::Transform& t, float y) {
  engine::Vec3 p = t.position();
  t.SetPosition({p.x, y, p.z});
}
void TransformExt::SetPosZ(engine::Transform& t, float z) {
  engine::Vec3 p = t.position();
  t.SetPosition({p.x, p.y, z});
}
// World space, unlike the SetLocalPos helpers, which work relative to the parent.
void TransformExt::SetPosXY(engine::Transform& t, float x, float y) { t.SetPosition({x, y, t.position().z}); }
void TransformExt::SetLocalPosX(engine::Transform& t, float x) {
  engine::Vec3 p = t.localPosition();
  t.SetLocalPosition({x, p.y, p.z});
}
void TransformExt::SetLocalPosY(engine::Transform& t, float y) {
  engine::Vec3 p = t.localPosition();
  t.SetLocalPosition({p.x, y, p.z});
}
void TransformExt::SetLocalPosZ(engine::Transform& t, float z) {
  engine::Vec3 p = t.localPosition();
  t.SetLocalPosition({p.x, p.y, z});
}
void TransformExt::SetLocalPosXY(engine::Transform& t, float x, float y) {
  t.SetLocalPosition({x, y, t.localPosition().z});
}

void TransformExt::SetAnchoredPosX(engine::Transform& t, float x) {
  // An object without a RectTransform is left unchanged.
  if (auto* rect = t.sceneObject().GetComponent<engine::RectTransform>()) rect->anchoredPosition.x = x;
}
void TransformExt::SetAnchoredPosY(engine::Transform& t, float y) {
  if (auto* rect = t.sceneObject().GetComponent<engine::RectTransform>()) rect->anchoredPosition.y = y;
}

void TransformExt::SetLocalScaleX(engine::Transform& t, float x) {
  engine::Vec3 s = t.localScale();
  t.SetLocalScale({x, s.y, s.z});
}
void TransformExt::SetLocalScaleY(engine::Transform& t, float y) {
  engine::Vec3 s = t.localScale();
  t.SetLocalScale({s.x, y, s.z});
}
void TransformExt::SetLocalScaleXY(engine::Transform& t, float scale) {
  // Depth scale is kept, so a uniform 2D zoom does not alter z.
  t.SetLocalScale({scale, scale, t.localScale().z});
}

void TransformExt::SetLocalRotationZ(engine::Transform& t, float degrees) {
  const engine::Vec3 euler = t.localEulerAngles();
  t.SetLocalEulerAngles({euler.x, euler.y, degrees});
}

// Turns by -360 degrees about z in each loop, without end. Linear easing keeps the speed constant
// across the seam between loops; with onceDuration 2 the object turns 180 degrees a second. The
// tween is returned so that the caller can adjust it further.
engine::Tween& TransformExt::DORotateLoop(engine::Transform& t, float onceDuration) {
  return engine::Engine::Get()
      .tweens()
      .RotateBy(t, {0, 0, -360}, onceDuration)
      .SetEase(engine::Ease::Linear)
      .SetLoops(-1, true);
}

void SceneObjectExtention::RemoveSelf(engine::SceneObject* o) {
  // Null is accepted and ignored, so callers need no check of their own.
  if (o) engine::Engine::Get().Destroy(o);
}

void SceneObjectExtention::RemoveSelf(engine::Component* o) {
  // Passes the component itself to Destroy, not the scene object it sits on.
  if (o) engine::Engine::Get().Destroy(o);
}

void SceneObjectExtention::RemoveChildren(engine::SceneObject& go) {
  engine::Transform& t = go.transform();
  while (t.childCount() > 0) {
    engine::SceneObject& child = t.GetChild(0).sceneObject();
    // Detaching lowers childCount at once, which is what ends this loop; it does not depend on
    // when Destroy takes effect. The child reference was taken beforehand, since index 0 now names
    // the next child.
    child.transform().SetParent(nullptr, true);
    engine::Engine::Get().Destroy(&child);
  }
}

void SceneObjectExtention::GetPos(const engine::SceneObject& go, float& x, float& y, float& z) {
  const engine::Vec3 p = go.transform().position();
  x = p.x;
  y = p.y;
  z = p.z;
}

}  // namespace harbor::views
