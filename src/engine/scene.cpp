/*
 * Owns a scene's root objects and finds objects by slash-separated path. Created and adopted roots
 * both enter through AddRoot, and DetachRoot hands ownership back; the root's pointer to its scene
 * is set and cleared along with it.
 */
#include "engine/scene.h"

#include <algorithm>

namespace harbor::engine {

Scene::~Scene() = default;

SceneObject& Scene::CreateObject(std::string name) { return AddRoot(std::make_unique<SceneObject>(std::move(name))); }

SceneObject& Scene::AddRoot(std::unique_ptr<SceneObject> object) {
  SceneObject& placed = *object;
  placed.m_rootScene = this;
  m_roots.push_back(std::move(object));
  // Runs once the object is linked to its scene and listed among the roots.
  placed.RefreshActiveInHierarchy();
  return placed;
}

std::unique_ptr<SceneObject> Scene::DetachRoot(SceneObject& object) {
  auto it = std::find_if(m_roots.begin(), m_roots.end(), [&](const auto& r) { return r.get() == &object; });
  if (it == m_roots.end()) return nullptr;
  auto detached = std::move(*it);
  m_roots.erase(it);
  detached->m_rootScene = nullptr;
  return detached;
}

SceneObject* Scene::Find(std::string_view path) const {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::size_t slash = path.find('/');
  std::string_view rootName = path.substr(0, slash);
  for (const auto& root : m_roots) {
    if (root->name() != rootName) continue;
    if (slash == std::string_view::npos) return root.get();
    // For "A/B/C" the root "A" searches "B/C"; if it fails, the next root named "A" is tried.
    if (Transform* found = root->transform().Find(path.substr(slash + 1))) return &found->sceneObject();
  }
  return nullptr;
}

}  // namespace harbor::engine
