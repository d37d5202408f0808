// Scenes: named trees of root scene objects. The engine keeps the loaded scenes, the active one
// and the survive-scene-loads scene.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/scene_object.h"

namespace harbor::engine {

class Scene {
 public:
  explicit Scene(std::string name) : m_name(std::move(name)) {}
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  const std::string& name() const { return m_name; }
  const std::vector<std::unique_ptr<SceneObject>>& roots() const { return m_roots; }

  // Creates an empty active root object.
  SceneObject& CreateObject(std::string name);
  // Takes a detached object (built by a template) as a root and runs its components' lifecycle.
  SceneObject& AddRoot(std::unique_ptr<SceneObject> object);
  // Finds an object by "/"-separated path of names from a root, e.g. "Canvas/Panel/Button".
  SceneObject* Find(std::string_view path) const;

 private:
  friend class Transform;
  friend class Engine;
  std::unique_ptr<SceneObject> DetachRoot(SceneObject& object);

  std::string m_name;
  std::vector<std::unique_ptr<SceneObject>> m_roots;
};

}  // namespace harbor::engine
