/*
 * Keeps one process-wide list of named registrations behind a mutex and replays it, in order, on
 * each environment passed in.
 */
#include "lua/lua_bindings.h"

#include <mutex>
#include <utility>
#include <vector>

namespace harbor::lua {
namespace {

using BindingList = std::vector<std::pair<std::string, LuaBinding>>;

BindingList& Bindings() {
  static BindingList bindings;
  return bindings;
}

std::mutex& BindingsLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

void AddLuaBinding(const std::string& name, LuaBinding binding) {
  std::lock_guard lock(BindingsLock());
  for (auto& [existing, registered] : Bindings()) {
    if (existing == name) {
      registered = std::move(binding);
      return;
    }
  }
  Bindings().emplace_back(name, std::move(binding));
}

void RegisterLuaBindings(luabind::Environment& env) {
  // Works on a copy outside the lock, so a binding may itself call AddLuaBinding without a
  // deadlock; what it adds waits for the next environment.
  BindingList bindings;
  {
    std::lock_guard lock(BindingsLock());
    bindings = Bindings();
  }
  for (const auto& [name, binding] : bindings) binding(env);
}

}  // namespace harbor::lua
