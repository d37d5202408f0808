/*
 * Implements the reference operations that need no templates: some only inspect the shared slot,
 * the others push the referenced value onto the Lua stack within a HostCall.
 */
#include "luabind/ref.h"

#include "luabind/luabind.h"

namespace harbor::luabind {

std::string_view Reference::name() const { return m_slot ? std::string_view(m_slot->name) : std::string_view(); }

bool Reference::IsNil() const { return !m_slot || m_slot->ref < 0; }

bool Reference::expired() const { return m_slot && !m_slot->core->main; }

bool Reference::RawEquals(const Reference& other) const {
  // Settling nil first keeps m_slot non-null below. Two nils are equal even across environments,
  // but a non-nil reference whose environment is disposed equals nothing, not even itself.
  if (IsNil() || other.IsNil()) return IsNil() == other.IsNil();
  if (m_slot->core != other.m_slot->core || expired()) return false;
  detail::HostCall call(*this, 2);
  lua_State* L = call.L();
  detail::PushRef(L, *this);
  detail::PushRef(L, other);
  return lua_rawequal(L, -1, -2) != 0;
}

Function Table::GetFunction(std::string_view key) const {
  detail::HostCall call(*this, 3);
  lua_State* L = call.L();
  // The lookup may run an __index metamethod that raises, so it goes through a called C function.
  lua_pushcfunction(L, detail::ProtectedGet);
  detail::PushRef(L, *this);
  lua_pushlstring(L, key.data(), key.size());
  call.Call(2, 1);
  const int type = lua_type(L, -1);
  // Only real functions pass: a table with __call is rejected.
  if (type != LUA_TFUNCTION && type != LUA_TNIL)
    throw LuaError("Failed to read '" + std::string(key) + "' as a function: it is a " + lua_typename(L, type) + ".");
  // A nil member still gives a named reference, so that calling it names what is missing.
  return Function(detail::MakeSlot(L, std::string(key)));
}

std::int64_t Table::Length() const {
  detail::HostCall call(*this, 1);
  lua_State* L = call.L();
  detail::PushRef(L, *this);
  // Raw length runs no metamethod, so no Call is needed.
  return static_cast<std::int64_t>(lua_rawlen(L, -1));
}

}  // namespace harbor::luabind
