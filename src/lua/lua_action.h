// Action: a callback that is a function and its target, so lists of callbacks copy without
// allocating and a callback is found again by equality to unregister it.
#pragma once

namespace harbor::lua {

template <typename... A>
class Action {
 public:
  using Function = void (*)(void* target, A... args);

  Action(void* target, Function function) : m_target(target), m_function(function) {}
  // Calls `Method` of `target`: Action<float>::Of<&LuaComponent::LuaUpdate>(component).
  template <auto Method, typename T>
  static Action Of(T* target) {
    return Action(target, [](void* self, A... args) { (static_cast<T*>(self)->*Method)(args...); });
  }

  void operator()(A... args) const { m_function(m_target, args...); }
  void* target() const { return m_target; }
  Function function() const { return m_function; }
  bool operator==(const Action&) const = default;

 private:
  void* m_target;
  Function m_function;
};

}  // namespace harbor::lua
