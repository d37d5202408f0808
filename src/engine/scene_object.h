// Scene objects and their transforms: the tree that scenes hold and components live on.
// A scene object owns its components and its children; handles to it are `Ref<SceneObject>`.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"

namespace harbor::engine {

class Scene;
class SceneObject;

// Position, rotation and scale relative to the parent, and the link into the object tree.
class Transform {
 public:
  explicit Transform(SceneObject& owner) : m_owner(owner) {}

  SceneObject& sceneObject() const { return m_owner; }
  Transform* parent() const { return m_parent; }
  int childCount() const { return static_cast<int>(m_children.size()); }
  Transform& GetChild(int index) const;
  // Moves this object under `parent` (null: to the root of its scene). Detached objects are
  // placed with AddChild or Scene::AddRoot instead.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  // Takes a detached object as the last child; its components wake when this object is active.
  SceneObject& AddChild(std::unique_ptr<SceneObject> child);

  Vec3 localPosition() const { return m_localPosition; }
  void SetLocalPosition(Vec3 p) { m_localPosition = p; }
  Quaternion localRotation() const { return m_localRotation; }
  void SetLocalRotation(Quaternion q) { m_localRotation = q; }
  Vec3 localEulerAngles() const { return m_localRotation.EulerAngles(); }
  void SetLocalEulerAngles(Vec3 degrees) { m_localRotation = Quaternion::Euler(degrees); }
  Vec3 localScale() const { return m_localScale; }
  void SetLocalScale(Vec3 s) { m_localScale = s; }

  Vec3 position() const;
  void SetPosition(Vec3 world);
  Quaternion rotation() const;
  void SetRotation(Quaternion world);
  Vec3 eulerAngles() const { return rotation().EulerAngles(); }
  void SetEulerAngles(Vec3 degrees) { SetRotation(Quaternion::Euler(degrees)); }
  Vec3 lossyScale() const;

  // Maps a point from local to world space and back.
  Vec3 TransformPoint(Vec3 local) const;
  Vec3 InverseTransformPoint(Vec3 world) const;

  // Finds a descendant by a "/"-separated path of names.
  Transform* Find(std::string_view path) const;

 private:
  friend class SceneObject;
  friend class Scene;
  friend class Engine;
  SceneObject& m_owner;
  Transform* m_parent = nullptr;
  std::vector<std::unique_ptr<SceneObject>> m_children;
  Vec3 m_localPosition;
  Quaternion m_localRotation;
  Vec3 m_localScale{1, 1, 1};
};

class SceneObject final : public Object {
 public:
  explicit SceneObject(std::string name);
  ~SceneObject() override;

  const std::string& name() const { return m_name; }
  void SetName(std::string name) { m_name = std::move(name); }
  const std::string& tag() const { return m_tag; }
  void SetTag(std::string tag) { m_tag = std::move(tag); }
  int layer() const { return m_layer; }
  void SetLayer(int layer) { m_layer = layer; }

  Transform& transform() { return m_transform; }
  const Transform& transform() const { return m_transform; }
  // The scene whose tree holds this object; null while it is detached.
  Scene* scene() const;

  bool activeSelf() const { return m_activeSelf; }
  bool activeInHierarchy() const { return m_activeInHierarchy; }
  void SetActive(bool active);

  template <typename T, typename... Args>
  T* AddComponent(Args&&... args) {
    return static_cast<T*>(AddComponent(std::make_unique<T>(std::forward<Args>(args)...)));
  }
  Component* AddComponent(std::unique_ptr<Component> component);

  template <typename T>
  T* GetComponent() const {
    for (const auto& c : m_components)
      if (auto* typed = dynamic_cast<T*>(c.get()); typed && !c->destroyRequested()) return typed;
    return nullptr;
  }
  template <typename T>
  void GetComponents(std::vector<T*>& out) const {
    for (const auto& c : m_components)
      if (auto* typed = dynamic_cast<T*>(c.get()); typed && !c->destroyRequested()) out.push_back(typed);
  }
  // Depth first over this object and its descendants; inactive ones only when asked.
  template <typename T>
  T* GetComponentInChildren(bool includeInactive = false) {
    if (!includeInactive && !m_activeInHierarchy) return nullptr;
    if (auto* own = GetComponent<T>()) return own;
    for (auto& child : m_transform.m_children)
      if (auto* found = child->GetComponentInChildren<T>(includeInactive)) return found;
    return nullptr;
  }
  template <typename T>
  void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) {
    if (!includeInactive && !m_activeInHierarchy) return;
    GetComponents(out);
    for (auto& child : m_transform.m_children) child->GetComponentsInChildren(out, includeInactive);
  }
  template <typename T>
  T* GetComponentInParent() {
    for (Transform* t = &m_transform; t; t = t->parent())
      if (auto* found = t->sceneObject().GetComponent<T>()) return found;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return m_components; }

 private:
  friend class Transform;
  friend class Scene;
  friend class Engine;
  friend class Component;

  void RefreshActiveInHierarchy();
  void ActivateComponents();
  void DeactivateComponents();
  void RemoveDestroyedComponents();

  std::string m_name;
  std::string m_tag = "Untagged";
  int m_layer = 0;
  bool m_activeSelf = true;
  bool m_activeInHierarchy = false;  // false while detached from a scene
  Scene* m_rootScene = nullptr;      // set on root objects only
  Transform m_transform;
  std::vector<std::unique_ptr<Component>> m_components;
};

template <typename T>
T* FindComponent(SceneObject* object) {
  return object ? object->GetComponent<T>() : nullptr;
}

}  // namespace harbor::engine
