/*
 * Builds the path of a scene object from its parents' names and finds an object from such a path.
 * An absolute path goes to the engine's own Find, while any other is searched depth first through
 * the roots of the loaded scenes, comparing names from the end of the path upwards.
 */
#include "testinput/scene_path.h"

#include "engine/engine.h"

namespace harbor::testinput {
namespace {

// Whether the names from `object` upwards match the "/"-separated segments of `path`, read from
// its end.
bool HierarchyEndsWith(const engine::SceneObject& object, std::string_view path) {
  const engine::Transform* t = &object.transform();
  while (!path.empty()) {
    if (!t) return false;
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (t->sceneObject().name() != name) return false;
    // "A/B/C" becomes "A/B" after C has matched; the first segment leaves an empty path, which
    // ends the loop as a match.
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
    t = t->parent();
  }
  return true;
}

engine::SceneObject* FindBySuffix(engine::SceneObject& object, std::string_view path) {
  // An inactive object rules out its whole subtree, as nothing below it can be active in the
  // hierarchy.
  if (!object.activeInHierarchy()) return nullptr;
  if (HierarchyEndsWith(object, path)) return &object;
  engine::Transform& t = object.transform();
  for (int i = 0; i < t.childCount(); ++i)
    if (engine::SceneObject* found = FindBySuffix(t.GetChild(i).sceneObject(), path)) return found;
  return nullptr;
}

}  // namespace

std::string GetSceneObjectPath(const engine::SceneObject* object) {
  if (!object) return {};
  std::string path;
  for (const engine::Transform* t = &object->transform(); t; t = t->parent()) path = "/" + t->sceneObject().name() + path;
  return path;
}

engine::SceneObject* FindSceneObject(std::string_view path) {
  engine::Engine* engine = engine::Engine::Current();
  // An empty path must stop here, because HierarchyEndsWith would accept any object for it.
  if (!engine || path.empty()) return nullptr;
  if (path.front() == '/') return engine->Find(path);
  for (const auto& scene : engine->scenes())
    for (const auto& root : scene->roots())
      if (engine::SceneObject* found = FindBySuffix(*root, path)) return found;
  return nullptr;
}

}  // namespace harbor::testinput
