// Helpers through which the scripts change transforms and scene objects in one call: set one
// coordinate, destroy children, rotate forever, read and write positions, encode a texture as PNG.
#pragma once

#include <optional>
#include <string>

#include "engine/object.h"
#include "engine/scene_object.h"
#include "engine/texture.h"
#include "engine/tween.h"

namespace harbor::views {

class TransformExt {
 public:
  // Destroys every child's scene object, from the last child to the first.
  static void DestroyAllChildren(engine::Transform& t);
  static void SetPosX(engine::Transform& t, float x);
  static void SetPosY(engine::Transform& t, float y);
  static void SetPosZ(engine::Transform& t, float z);
  static void SetPosXY(engine::Transform& t, float x, float y);
  static void SetLocalPosX(engine::Transform& t, float x);
  static void SetLocalPosY(engine::Transform& t, float y);
  static void SetLocalPosZ(engine::Transform& t, float z);
  static void SetLocalPosXY(engine::Transform& t, float x, float y);
  static float GetLocalPosX(const engine::Transform& t) { return t.localPosition().x; }
  static float GetLocalPosY(const engine::Transform& t) { return t.localPosition().y; }
  // One coordinate of the UI rectangle's anchored position; nothing without a rectangle.
  static void SetAnchoredPosX(engine::Transform& t, float x);
  static void SetAnchoredPosY(engine::Transform& t, float y);
  static void SetLocalScaleX(engine::Transform& t, float x);
  static void SetLocalScaleY(engine::Transform& t, float y);
  // Local scale (scale, scale, z kept).
  static void SetLocalScaleXY(engine::Transform& t, float scale);
  // The local rotation with this z angle, keeping the local x and y angles.
  static void SetLocalRotationZ(engine::Transform& t, float degrees);
  // A linear tween turning the local rotation a full circle (to z −360) per loop, forever.
  static engine::Tween& DORotateLoop(engine::Transform& t, float onceDuration);
};

class SceneObjectExtention {
 public:
  // True when the object is missing or destroyed (or its destruction is under way).
  template <typename T>
  static bool IsNull(const engine::Ref<T>& o) {
    return !o || o->destroyRequested();
  }
  static void RemoveSelf(engine::SceneObject* o);
  static void RemoveSelf(engine::Component* o);
  // Detaches and destroys children one at a time, first child first.
  static void RemoveChildren(engine::SceneObject& go);
  // The PNG bytes of the texture; none when it has no pixels.
  static std::optional<std::string> EncodeToPNGData(const engine::Texture2D& texture) { return texture.EncodePng(); }
  static void SetPos(engine::SceneObject& go, float x, float y, float z) { go.transform().SetPosition({x, y, z}); }
  static void GetPos(const engine::SceneObject& go, float& x, float& y, float& z);
};

}  // namespace harbor::views
