// What the input recording calls in the game scripts. The Lua layer fills these when it binds the
// recording; while one is empty (no Lua bindings) the call is skipped ("UpdateLog" with a log line).
#pragma once

#include <functional>
#include <string>

#include "engine/math.h"

namespace harbor::engine {
class SceneObject;
}

namespace harbor::testinput {

struct ScriptHooks {
  // The scripts' "UpdateLog" of the module "AutoTestingServer", through the Lua manager.
  std::function<void(const std::string& message)> updateLog;
  // "_SetCameraTo" of the Lua-bound component's table on the "IslandInput" object, with (position, true).
  std::function<void(engine::SceneObject& islandInput, engine::Vec2 position)> setCameraTo;

  static ScriptHooks& Get() {
    static ScriptHooks hooks;
    return hooks;
  }
};

}  // namespace harbor::testinput
