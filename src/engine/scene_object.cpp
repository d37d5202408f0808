/*
 * Maintains the object tree and the active state that follows from it. World position, rotation
 * and scale are worked out on demand by climbing the parents, so moving an ancestor needs no
 * update below it. A parent's transform owns its children, so reparenting hands a unique_ptr from
 * one list to another. Placing a child or switching an object on or off ends in
 * RefreshActiveInHierarchy, which wakes or puts to sleep components through the current engine and
 * carries the change down the tree.
 */
#include "engine/scene_object.h"

#include <algorithm>
#include <stdexcept>

#include "engine/engine.h"
#include "engine/scene.h"

namespace harbor::engine {

// ---- Transform ----

Transform& Transform::GetChild(int index) const {
  if (index < 0 || index >= childCount())
    throw std::out_of_range("Failed to get child " + std::to_string(index) + " of '" + m_owner.name() + "'.");
  return m_children[static_cast<std::size_t>(index)]->transform();
}

// The parent's TransformPoint calls its own position(), so this recurses up to the root, whose
// local position is its world position.
Vec3 Transform::position() const { return m_parent ? m_parent->TransformPoint(m_localPosition) : m_localPosition; }

void Transform::SetPosition(Vec3 world) {
  m_localPosition = m_parent ? m_parent->InverseTransformPoint(world) : world;
}

Quaternion Transform::rotation() const { return m_parent ? m_parent->rotation() * m_localRotation : m_localRotation; }

void Transform::SetRotation(Quaternion world) {
  m_localRotation = m_parent ? m_parent->rotation().Inverse() * world : world;
}

Vec3 Transform::lossyScale() const { return m_parent ? Vec3::Scale(m_parent->lossyScale(), m_localScale) : m_localScale; }

Vec3 Transform::TransformPoint(Vec3 local) const { return position() + rotation() * Vec3::Scale(lossyScale(), local); }

// Undoes TransformPoint in reverse order: translation, rotation, then scale. An axis with zero
// scale has no inverse and gives 0, so an unrotated {6, 5, 3} under scale {2, 0, 1} becomes {3, 0,
// 3}.
Vec3 Transform::InverseTransformPoint(Vec3 world) const {
  Vec3 unrotated = rotation().Inverse() * (world - position());
  Vec3 s = lossyScale();
  return {s.x != 0 ? unrotated.x / s.x : 0, s.y != 0 ? unrotated.y / s.y : 0, s.z != 0 ? unrotated.z / s.z : 0};
}

// Takes the first child with a matching name at each level and does not go back to try a namesake.
// An empty path returns this transform.
Transform* Transform::Find(std::string_view path) const {
  const Transform* node = this;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view name = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    const Transform* next = nullptr;
    for (const auto& child : node->m_children)
      if (child->name() == name) {
        next = &child->transform();
        break;
      }
    if (!next) return nullptr;
    node = next;
  }
  return const_cast<Transform*>(node);
}

SceneObject& Transform::AddChild(std::unique_ptr<SceneObject> child) {
  SceneObject& placed = *child;
  // The link must be in place before the refresh below, which reads the parent's active state.
  placed.m_transform.m_parent = this;
  m_children.push_back(std::move(child));
  placed.RefreshActiveInHierarchy();
  return placed;
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == m_parent) return;
  // Climbs from the new parent to its root. Meeting this transform there would mean a cycle, and
  // loops over parents would not end.
  for (Transform* p = parent; p; p = p->m_parent)
    if (p == this) throw std::logic_error("Failed to set parent of '" + m_owner.name() + "': it would contain itself.");
  Scene* scene = m_owner.scene();
  if (!scene && !parent) throw std::logic_error("Failed to set parent of '" + m_owner.name() + "': it is detached.");
  // Read while the old parent is still linked, because both values are computed through it.
  const Vec3 worldPosition = position();
  const Quaternion worldRotation = rotation();

  std::unique_ptr<SceneObject> self;
  if (m_parent) {
    auto& siblings = m_parent->m_children;
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == &m_owner; });
    self = std::move(*it);
    siblings.erase(it);
  } else {
    self = scene->DetachRoot(m_owner);
  }
  // The active flag is not touched here, so a move from one active parent to another does not wake
  // the components again.
  m_parent = nullptr;
  if (parent) parent->AddChild(std::move(self));
  else scene->AddRoot(std::move(self));
  // Only position and rotation are restored. The local scale stays, so the world size can change
  // under a scaled parent.
  if (worldPositionStays) {
    SetPosition(worldPosition);
    SetRotation(worldRotation);
  }
}

// ---- SceneObject ----

SceneObject::SceneObject(std::string name) : m_name(std::move(name)), m_transform(*this) {}

SceneObject::~SceneObject() {
  // Children first, then own components, so handles to them read empty before this one does.
  m_transform.m_children.clear();
  m_components.clear();
}

// Only a root stores its scene, so this climbs to the root first. A detached tree ends in a root
// without one and gives null.
Scene* SceneObject::scene() const {
  const Transform* t = &m_transform;
  while (t->parent()) t = t->parent();
  return t->sceneObject().m_rootScene;
}

void SceneObject::SetActive(bool active) {
  if (m_activeSelf == active) return;
  m_activeSelf = active;
  RefreshActiveInHierarchy();
}

Component* SceneObject::AddComponent(std::unique_ptr<Component> component) {
  Component& added = *component;
  // The owner is set before activation, so lifecycle code can already reach its object. On an
  // inactive object the component waits for ActivateComponents.
  added.m_owner = this;
  m_components.push_back(std::move(component));
  if (m_activeInHierarchy) {
    if (Engine* engine = Engine::Current()) engine->ActivateComponent(added);
  }
  return &added;
}

void SceneObject::RefreshActiveInHierarchy() {
  const Transform* parent = m_transform.parent();
  const bool attached = parent || m_rootScene;
  const bool now = m_activeSelf && attached && (!parent || parent->sceneObject().activeInHierarchy());
  // Descendants depend on this flag, not on m_activeSelf alone, so when it is unchanged the walk
  // can stop here.
  if (now == m_activeInHierarchy) return;
  m_activeInHierarchy = now;
  if (now) ActivateComponents();
  else DeactivateComponents();
  // Index loop: a child's lifecycle call may add children.
  for (std::size_t i = 0; i < m_transform.m_children.size(); ++i) m_transform.m_children[i]->RefreshActiveInHierarchy();
}

void SceneObject::ActivateComponents() {
  Engine* engine = Engine::Current();
  if (!engine) return;
  // The size and the active flag are read again each turn, since a component woken here may add
  // others or switch the object off.
  for (std::size_t i = 0; i < m_components.size() && m_activeInHierarchy; ++i)
    engine->ActivateComponent(*m_components[i]);
}

void SceneObject::DeactivateComponents() {
  Engine* engine = Engine::Current();
  if (!engine) return;
  for (std::size_t i = 0; i < m_components.size(); ++i) engine->DeactivateComponent(*m_components[i]);
}

void SceneObject::RemoveDestroyedComponents() {
  std::erase_if(m_components, [](const auto& c) { return c->m_destroyed; });
}

}  // namespace harbor::engine
