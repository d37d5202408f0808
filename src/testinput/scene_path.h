// Scene paths of objects ("/UIRoot(Clone)/Canvas/EventLock") and the lookup of active objects by
// such a path, as recordings name their targets.
#pragma once

#include <string>
#include <string_view>

namespace harbor::engine {
class SceneObject;
}

namespace harbor::testinput {

// "/" and the name of each object from the root down to `object`; "" for null.
std::string GetSceneObjectPath(const engine::SceneObject* object);

// An active object of the loaded scenes. A path beginning with "/" is read from a root; any other
// path finds an object whose hierarchy ends with it ("Canvas/Button" finds "/UI/Canvas/Button").
engine::SceneObject* FindSceneObject(std::string_view path);

}  // namespace harbor::testinput
