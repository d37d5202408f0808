// The calls the views make into script-bound components: a component whose behaviour lives in a
// script table answers `CallScript(name)` by running that function of its table, if it has one.
#pragma once

#include <string_view>

namespace harbor::views {

// Implemented by script-bound components; called on the main thread.
class ScriptCallTarget {
 public:
  virtual ~ScriptCallTarget() = default;
  virtual void CallScript(std::string_view function) = 0;
};

}  // namespace harbor::views
