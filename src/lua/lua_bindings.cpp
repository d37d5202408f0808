#include "lua/lua_bindings.h"

#include <utility>
#include <vector>

namespace harbor::lua {
namespace {

std::vector<std::pair<std::string, LuaBinding>>& Bindings() {
  static std::vector<std::pair<std::string, LuaBinding>> bindings;
  return bindings;
}

}  // namespace

void AddLuaBinding(const std::string& name, LuaBinding binding) {
  for (auto& [existing, registered] : Bindings()) {
    if (existing == name) {
      registered = std::move(binding);
      return;
    }
  }
  Bindings().emplace_back(name, std::move(binding));
}

void RegisterLuaBindings(luabind::Environment& env) {
  for (const auto& [name, binding] : Bindings()) binding(env);
}

}  // namespace harbor::lua
