// Owning references from C++ to Lua values: `Function`, `Table` and the typed `Callable<R(Args...)>`.
// Each holds one registry slot of its environment and gives it back when the last copy goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace harbor::luabind {

namespace detail {
struct RefSlot;
}

// Copies share the slot. A reference may outlive its environment: after Dispose every use throws
// LuaError and dropping it is a no-op. Use it on the environment's thread; one dropped on another
// thread gives its slot back at the environment's next Tick.
class Reference {
 public:
  Reference() = default;
  explicit Reference(std::shared_ptr<const detail::RefSlot> slot) : m_slot(std::move(slot)) {}

  // True for a reference to nil (a default one, or a read of an absent member).
  bool IsNil() const;
  explicit operator bool() const { return !IsNil(); }
  // True once the environment it belongs to is disposed.
  bool expired() const;
  // Both refer to the same Lua value (compared raw, without __eq).
  bool RawEquals(const Reference& other) const;
  // What the reference was read as ("LuaUpdate", "chunk 'Main'"), for error messages.
  std::string_view name() const;

  const std::shared_ptr<const detail::RefSlot>& slot() const { return m_slot; }

 private:
  std::shared_ptr<const detail::RefSlot> m_slot;
};

// A Lua function (or any callable Lua value). The templates are defined in "luabind/luabind.h",
// which the calling .cpp file includes.
class Function : public Reference {
 public:
  using Reference::Reference;

  // Calls the function; R is void, one result type or std::tuple of several. A Lua error, a nil
  // function or a result of the wrong type throws LuaError with the Lua message.
  template <typename R = void, typename... Args>
  R Call(Args&&... args) const;
};

// A Lua table. Reads and writes go through metamethods, so a member inherited through __index
// (the usual Lua class pattern) is found.
class Table : public Reference {
 public:
  using Reference::Reference;

  template <typename T>
  T Get(std::string_view key) const;
  template <typename T>
  T Get(std::int64_t index) const;
  template <typename T>
  void Set(std::string_view key, T&& value) const;
  template <typename T>
  void Set(std::int64_t index, T&& value) const;

  // The member as a function; nil when absent.
  Function GetFunction(std::string_view key) const;
  // The raw length (the border of the array part), without __len.
  std::int64_t Length() const;
};

// A Lua function with its C++ signature fixed at the point of reading, e.g.
// `Callable<void(float)> update = env.Global<Callable<void(float)>>("LuaUpdate");`.
template <typename Signature>
class Callable;

template <typename R, typename... Args>
class Callable<R(Args...)> {
 public:
  Callable() = default;
  explicit Callable(Function function) : m_function(std::move(function)) {}

  R operator()(Args... args) const { return m_function.template Call<R>(args...); }
  explicit operator bool() const { return static_cast<bool>(m_function); }
  const Function& function() const { return m_function; }

 private:
  Function m_function;
};

}  // namespace harbor::luabind
