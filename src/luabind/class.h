// Registration of host classes, namespaces, enumerations and events, following the Lua-facing
// convention that game scripts rely on (docs/subsystems/luabind.md).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/event.h"
#include "luabind/bind.h"
#include "luabind/environment.h"

namespace harbor::luabind {

namespace detail {

// Subscribes a Lua function to a host event; the handler runs guarded (a Lua error is logged) and
// does nothing once its environment is disposed, as an event may outlive the environment.
template <typename... A>
std::pair<std::uint64_t, std::shared_ptr<Subscription>> SubscribeLua(engine::Event<A...>& event, Function function) {
  auto subscription = std::make_shared<Subscription>(Subscription{std::move(function)});
  const auto token = event.Add([subscription](A... args) {
    if (!subscription->function.expired()) GuardedCall<void>(subscription->function, args...);
  });
  return {token, std::move(subscription)};
}

template <typename T, typename C, typename... A>
class MemberEvent final : public EventAccess {
 public:
  explicit MemberEvent(engine::Event<A...> C::*member) : m_member(member) {}
  std::pair<std::uint64_t, std::shared_ptr<Subscription>> Add(void* object, Function function) const override {
    return SubscribeLua(EventOf(object), std::move(function));
  }
  void Remove(void* object, std::uint64_t token) const override { EventOf(object).Remove(token); }
  const void* Address(void* object) const override { return &EventOf(object); }
  void AddHostTypes(std::vector<HostTypeUse>& out) const override { (detail::AddHostTypes<A>(out), ...); }

 private:
  engine::Event<A...>& EventOf(void* object) const { return static_cast<C*>(static_cast<T*>(object))->*m_member; }
  engine::Event<A...> C::*m_member;
};

template <typename... A>
class StaticEvent final : public EventAccess {
 public:
  explicit StaticEvent(engine::Event<A...>* event) : m_event(event) {}
  std::pair<std::uint64_t, std::shared_ptr<Subscription>> Add(void*, Function function) const override {
    return SubscribeLua(*m_event, std::move(function));
  }
  void Remove(void*, std::uint64_t token) const override { m_event->Remove(token); }
  const void* Address(void*) const override { return m_event; }
  void AddHostTypes(std::vector<HostTypeUse>& out) const override { (detail::AddHostTypes<A>(out), ...); }

 private:
  engine::Event<A...>* m_event;
};

}  // namespace detail

// Adds members to the class T registered in one environment. Adding a member under a name that
// already has one adds an overload: Lua picks the first overload, in the order added, whose
// parameters accept the arguments' count and types.
template <typename T>
class ClassBuilder {
 public:
  ClassBuilder(detail::Core& core, detail::ClassInfo& info) : m_core(core), m_info(info) {}

  // `X(args)` in Lua makes a Lua-owned T from these argument types.
  template <typename... Args>
  ClassBuilder& Constructor() {
    if constexpr (std::is_move_constructible_v<T>) {
      return Constructor([](Args... args) { return T(std::forward<Args>(args)...); });
    } else {
      return Constructor([](Args... args) { return std::make_unique<T>(std::forward<Args>(args)...); });
    }
  }
  // `X(args)` calls a factory returning T, std::unique_ptr<T> or std::shared_ptr<T>.
  template <typename F>
  ClassBuilder& Constructor(F factory) {
    Declare(detail::MemberKind::Constructor, {}).overloads.push_back(detail::MakeStatic(std::move(factory)));
    return *this;
  }

  // `obj:Name(...)`: member functions of T or a base, or callables taking the object first.
  template <typename... Fs>
  ClassBuilder& Method(std::string_view name, Fs... overloads) {
    detail::Member& member = Declare(detail::MemberKind::Method, name);
    (member.overloads.push_back(detail::MakeMethod<T>(std::move(overloads))), ...);
    return *this;
  }

  // `obj.Name`. The getter is a const member function, a callable taking the object, or a data
  // member (then writable too, unless const). Without a setter, writing raises "X.Name: read-only".
  template <typename G>
  ClassBuilder& Property(std::string_view name, G getter) {
    if constexpr (std::is_member_object_pointer_v<G>) {
      using V = std::remove_reference_t<decltype(std::declval<T&>().*getter)>;
      AddGetter(name, [getter](const T& object) -> const V& { return object.*getter; });
      if constexpr (std::is_const_v<V>) {
        detail::DeclareReadOnly(m_core, m_info, name, false);
      } else {
        AddSetter(name, [getter](T& object, V value) { object.*getter = std::move(value); });
      }
    } else {
      AddGetter(name, std::move(getter));
      detail::DeclareReadOnly(m_core, m_info, name, false);
    }
    return *this;
  }
  template <typename G, typename S>
  ClassBuilder& Property(std::string_view name, G getter, S setter) {
    AddGetter(name, std::move(getter));
    AddSetter(name, std::move(setter));
    return *this;
  }

  // `X.Name(...)`.
  template <typename... Fs>
  ClassBuilder& Static(std::string_view name, Fs... overloads) {
    detail::Member& member = Declare(detail::MemberKind::Static, name);
    (member.overloads.push_back(detail::MakeStatic(std::move(overloads))), ...);
    return *this;
  }

  // `X.Name`: a callable without parameters, or a pointer to a static variable (then writable
  // too, unless const).
  template <typename G>
  ClassBuilder& StaticProperty(std::string_view name, G getter) {
    if constexpr (std::is_pointer_v<G> && !std::is_function_v<std::remove_pointer_t<G>>) {
      using V = std::remove_pointer_t<G>;
      AddStaticGetter(name, [getter]() -> const V& { return *getter; });
      if constexpr (std::is_const_v<V>) {
        detail::DeclareReadOnly(m_core, m_info, name, true);
      } else {
        AddStaticSetter(name, [getter](V value) { *getter = std::move(value); });
      }
    } else {
      AddStaticGetter(name, std::move(getter));
      detail::DeclareReadOnly(m_core, m_info, name, true);
    }
    return *this;
  }
  template <typename G, typename S>
  ClassBuilder& StaticProperty(std::string_view name, G getter, S setter) {
    AddStaticGetter(name, std::move(getter));
    AddStaticSetter(name, std::move(setter));
    return *this;
  }

  // `obj.Name:Add(fn)` and `obj.Name:Remove(fn)` on an engine::Event member of T or a base.
  template <typename C, typename... A>
  ClassBuilder& Event(std::string_view name, engine::Event<A...> C::*member) {
    static_assert(std::is_base_of_v<C, T>, "the event belongs to another class");
    auto event = std::make_unique<detail::MemberEvent<T, C, A...>>(member);
    event->owner = &m_info;
    detail::DeclareEvent(m_core, m_info, name, std::move(event));
    return *this;
  }
  // `X.Name:Add(fn)` and `X.Name:Remove(fn)` on an event that outlives the environment.
  template <typename... A>
  ClassBuilder& StaticEvent(std::string_view name, engine::Event<A...>* event) {
    detail::DeclareEvent(m_core, m_info, name, std::make_unique<detail::StaticEvent<A...>>(event));
    return *this;
  }

  // The same class table at another dotted global path as well, for scripts written against a
  // former name: `Old.X == X`.
  ClassBuilder& AlsoAt(std::string_view path) {
    detail::PlaceClassAlias(m_core, m_info, path);
    return *this;
  }

  // `obj[key]` and `obj[key] = value` for keys that name no member: a getter (object, key) and a
  // setter (object, key, value). A key of a type the getter does not take reads as nil.
  template <typename G, typename S>
  ClassBuilder& Indexer(G getter, S setter) {
    Declare(detail::MemberKind::Method, detail::kIndexGet).overloads.push_back(detail::MakeMethod<T>(std::move(getter)));
    Declare(detail::MemberKind::Method, detail::kIndexSet).overloads.push_back(detail::MakeMethod<T>(std::move(setter)));
    return *this;
  }

  // `obj:Name()` is true once the object is gone (and never raises, unlike other members).
  ClassBuilder& NullCheck(std::string_view name) {
    detail::DeclareNullCheck(m_core, m_info, name);
    return *this;
  }

  // `X.Name` is a table of name to number.
  ClassBuilder& Enum(std::string_view name, std::initializer_list<std::pair<std::string_view, std::int64_t>> values) {
    detail::DeclareClassEnum(m_core, m_info, name, values);
    return *this;
  }

 private:
  detail::Member& Declare(detail::MemberKind kind, std::string_view name) {
    return detail::DeclareMember(m_core, m_info, kind, name);
  }
  template <typename G>
  void AddGetter(std::string_view name, G getter) {
    Declare(detail::MemberKind::Getter, name).overloads.push_back(detail::MakeMethod<T>(std::move(getter)));
  }
  template <typename S>
  void AddSetter(std::string_view name, S setter) {
    Declare(detail::MemberKind::Setter, name).overloads.push_back(detail::MakeMethod<T>(std::move(setter)));
  }
  template <typename G>
  void AddStaticGetter(std::string_view name, G getter) {
    Declare(detail::MemberKind::StaticGetter, name).overloads.push_back(detail::MakeStatic(std::move(getter)));
  }
  template <typename S>
  void AddStaticSetter(std::string_view name, S setter) {
    Declare(detail::MemberKind::StaticSetter, name).overloads.push_back(detail::MakeStatic(std::move(setter)));
  }

  detail::Core& m_core;
  detail::ClassInfo& m_info;
};

namespace detail {

// Registers T (once; later calls return a builder for adding more members, as binding files
// that extend a class do).
template <typename T, typename Base>
ClassBuilder<T> RegisterClass(Core& core, std::string_view path, std::string_view name) {
  if (ClassInfo* existing = core.Find(TypeKey<T>())) return ClassBuilder<T>(core, *existing);
  const ClassInfo* base = nullptr;
  void* (*toBase)(void*) = nullptr;
  if constexpr (!std::is_void_v<Base>) {
    static_assert(std::is_base_of_v<Base, T>, "Base must be a base class of T");
    base = core.Find(TypeKey<Base>());
    if (!base)
      throw std::logic_error("Failed to register class '" + std::string(name) + "': its base class is not registered.");
    toBase = [](void* object) -> void* { return static_cast<Base*>(static_cast<T*>(object)); };
  }
  std::string qualified = path.empty() ? std::string(name) : std::string(path) + "." + std::string(name);
  return ClassBuilder<T>(core, core.AddClass(TypeKey<T>(), typeid(T), std::string(name), std::move(qualified),
                                             base, toBase));
}

}  // namespace detail

// A global table of classes, functions and enumerations: `WireKit.X`.
class NamespaceBuilder {
 public:
  NamespaceBuilder(detail::Core& core, std::string path) : m_core(core), m_path(std::move(path)) {}

  template <typename T, typename Base = void>
  ClassBuilder<T> Class(std::string_view name) {
    return detail::RegisterClass<T, Base>(m_core, m_path, name);
  }
  // `Namespace.Name(...)`.
  template <typename... Fs>
  NamespaceBuilder& Static(std::string_view name, Fs... overloads) {
    detail::Member& member = detail::DeclareFunction(m_core, m_path, name);
    (member.overloads.push_back(detail::MakeStatic(std::move(overloads))), ...);
    return *this;
  }
  NamespaceBuilder& Enum(std::string_view name, std::initializer_list<std::pair<std::string_view, std::int64_t>> values) {
    detail::DeclareEnum(m_core, m_path, name, values);
    return *this;
  }

 private:
  detail::Core& m_core;
  std::string m_path;
};

template <typename T, typename Base>
ClassBuilder<T> Environment::Class(std::string_view name) {
  return Namespace({}).Class<T, Base>(name);
}

}  // namespace harbor::luabind
