// The calls the views make into script-bound components (the object pool tells them when they are
// parked and reused). The script host installs how its components are recognised and called, so
// the views need not depend on it; until then no component counts as script-bound.
#pragma once

#include <functional>
#include <string_view>

namespace harbor::engine {
class Component;
}

namespace harbor::views {

class ScriptCalls {
 public:
  using Recogniser = std::function<bool(const engine::Component&)>;
  using Caller = std::function<void(engine::Component&, std::string_view function)>;

  // Main thread; empty functions uninstall.
  static void Install(Recogniser isScript, Caller call);
  static bool IsScript(const engine::Component& component);
  // Runs that function of the component's script, if it has one.
  static void Call(engine::Component& component, std::string_view function);

 private:
  static Recogniser& recogniser();
  static Caller& caller();
};

}  // namespace harbor::views
