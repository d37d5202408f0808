// Calls from the host into Lua: Function::Call with typed arguments and results, table member
// reads and writes, globals, and the guarded call that Lua callbacks run under.
#pragma once

#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "luabind/bind.h"
#include "luabind/environment.h"

namespace harbor::luabind {

namespace detail {

template <typename R>
constexpr int ResultCount() {
  if constexpr (std::is_void_v<R>)
    return 0;
  else if constexpr (IsTuple<R>::value)
    return static_cast<int>(std::tuple_size_v<R>);
  else
    return 1;
}

// " 'LuaUpdate'"; nothing for a value that Lua passed in as an argument, which has no name.
inline std::string QuotedName(const Reference& ref) {
  return ref.name().empty() ? std::string() : " '" + std::string(ref.name()) + "'";
}
inline std::string OfName(const Reference& ref) { return ref.name().empty() ? std::string() : " of" + QuotedName(ref); }

template <typename T>
T ReadValue(lua_State* L, int index, const Reference& from, const char* what) {
  static_assert(!std::is_reference_v<T>, "results are read as values");
  static_assert(!std::is_same_v<T, std::string_view> && !std::is_same_v<T, const char*> &&
                    !std::is_same_v<T, std::span<const std::uint8_t>>,
                "a view would outlive the Lua value; read std::string or std::vector<std::uint8_t>");
  try {
    return Type<T>::Get(L, index);
  } catch (const TypeMismatch& mismatch) {
    throw LuaError("Failed to read " + std::string(what) + OfName(from) + ": " +
                   mismatch.expected + " expected, got " + mismatch.got +
                   (mismatch.path.empty() ? "" : " at " + mismatch.path) + ".");
  }
}

template <typename R, std::size_t... I>
R ReadResults(lua_State* L, int first, const Reference& from, std::index_sequence<I...>) {
  return R{ReadValue<std::tuple_element_t<I, R>>(L, first + static_cast<int>(I), from, "a result")...};
}

}  // namespace detail

template <typename R, typename... Args>
R Function::Call(Args&&... args) const {
  const detail::RefSlot* own = slot().get();
  if (!own || own->ref < 0) throw LuaError("Failed to call Lua function" + detail::QuotedName(*this) + ": it is nil.");
  detail::HostCall call(*this, static_cast<int>(sizeof...(Args)) + detail::ResultCount<R>() + 1);
  lua_State* L = call.L();
  lua_rawgeti(L, LUA_REGISTRYINDEX, own->ref);  // the call runs in the function's own environment
  (detail::Push(L, std::forward<Args>(args)), ...);
  call.Call(static_cast<int>(sizeof...(Args)), detail::ResultCount<R>());
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (detail::IsTuple<R>::value) {
    return detail::ReadResults<R>(L, call.results(), *this, std::make_index_sequence<std::tuple_size_v<R>>{});
  } else {
    return detail::ReadValue<R>(L, call.results(), *this, "the result");
  }
}

// Calls Lua functions without results one after another under one host call, so the environment,
// the thread and the stack are checked once rather than per function: for the many callbacks of a
// frame. Each call is protected and fails as Function::Call does; a nil function or one of another
// environment is handed to Function::Call.
template <typename... Args>
class CallSequence {
 public:
  explicit CallSequence(const Function& first) : m_call(first, static_cast<int>(sizeof...(Args)) + 1) {}

  void Call(const Function& function, Args... args) {
    const detail::RefSlot* own = function.slot().get();
    if (!own || own->ref < 0 || own->core.get() != m_call.core()) return function.Call<void>(args...);
    lua_State* L = m_call.L();
    lua_rawgeti(L, LUA_REGISTRYINDEX, own->ref);
    (detail::Push(L, args), ...);
    m_call.Call(static_cast<int>(sizeof...(Args)), 0);
  }

 private:
  detail::HostCall m_call;
};

namespace detail {
template <typename T>
struct IsCallable : std::false_type {};
template <typename R, typename... A>
struct IsCallable<Callable<R(A...)>> : std::true_type {};
}  // namespace detail

template <typename T>
T Table::Get(std::string_view key) const {
  // Functions keep the key as their name, so that calling a missing one names it.
  if constexpr (std::is_same_v<T, Function>) {
    return GetFunction(key);
  } else if constexpr (detail::IsCallable<T>::value) {
    return T(GetFunction(key));
  }
  detail::HostCall call(*this, 3);
  lua_State* L = call.L();
  lua_pushcfunction(L, detail::ProtectedGet);
  detail::PushRef(L, *this);
  lua_pushlstring(L, key.data(), key.size());
  call.Call(2, 1);
  return detail::ReadValue<T>(L, call.results(), *this, ("member '" + std::string(key) + "'").c_str());
}

template <typename T>
T Table::Get(std::int64_t index) const {
  detail::HostCall call(*this, 3);
  lua_State* L = call.L();
  lua_pushcfunction(L, detail::ProtectedGet);
  detail::PushRef(L, *this);
  lua_pushinteger(L, static_cast<lua_Integer>(index));
  call.Call(2, 1);
  return detail::ReadValue<T>(L, call.results(), *this, ("member [" + std::to_string(index) + "]").c_str());
}

template <typename T>
void Table::Set(std::string_view key, T&& value) const {
  detail::HostCall call(*this, 4);
  lua_State* L = call.L();
  lua_pushcfunction(L, detail::ProtectedSet);
  detail::PushRef(L, *this);
  lua_pushlstring(L, key.data(), key.size());
  detail::Push(L, std::forward<T>(value));
  call.Call(3, 0);
}

template <typename T>
void Table::Set(std::int64_t index, T&& value) const {
  detail::HostCall call(*this, 4);
  lua_State* L = call.L();
  lua_pushcfunction(L, detail::ProtectedSet);
  detail::PushRef(L, *this);
  lua_pushinteger(L, static_cast<lua_Integer>(index));
  detail::Push(L, std::forward<T>(value));
  call.Call(3, 0);
}

template <typename T>
T Environment::Global(std::string_view name) const {
  return Globals().Get<T>(name);
}

template <typename T>
void Environment::SetGlobal(std::string_view name, T&& value) const {
  Globals().Set(name, std::forward<T>(value));
}

namespace detail {

template <typename R, typename... Args>
R GuardedCall(const Function& function, Args&&... args) {
  try {
    return function.Call<R>(std::forward<Args>(args)...);
  } catch (const std::exception& error) {
    LogLuaException(error);
  }
  if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace detail
}  // namespace harbor::luabind
