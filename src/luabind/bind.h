// Bound callables: deduces parameters and results from member function pointers, function
// pointers and lambdas, and turns each into an Overload that converts, calls and pushes.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "luabind/stack.h"

namespace harbor::luabind::detail {

// Carries a parameter pack as a single type, so that a signature can be handed on whole; BoundFor
// and SplitFirst unpack it again by specialisation.
template <typename... T>
struct TypeList {};

// The signature of a callable: Result, Args and, for member functions, Class (const for const
// members). The primary template reads a functor's call operator.
template <typename M>
struct CallOperator;
// Const and noexcept are part of a member function's type, so each combination needs its own
// specialisation. The functor's class is dropped and Class is void, which lets MakeStatic accept
// lambdas. A call operator that is overloaded or a template has no single address, so such a
// functor cannot be bound.
#define HARBOR_LUABIND_CALL_OPERATOR(QUALIFIERS)              \
  template <typename R, typename F, typename... A>            \
  struct CallOperator<R (F::*)(A...) QUALIFIERS> {            \
    using Result = R;                                         \
    using Args = TypeList<A...>;                              \
    using Class = void;                                       \
  };
HARBOR_LUABIND_CALL_OPERATOR()
HARBOR_LUABIND_CALL_OPERATOR(const)
HARBOR_LUABIND_CALL_OPERATOR(noexcept)
HARBOR_LUABIND_CALL_OPERATOR(const noexcept)
#undef HARBOR_LUABIND_CALL_OPERATOR

template <typename F>
struct Callee : CallOperator<decltype(&F::operator())> {};

template <typename R, typename... A>
struct Callee<R (*)(A...)> {
  using Result = R;
  using Args = TypeList<A...>;
  using Class = void;
};
// A noexcept function pointer is a distinct type that the specialisation above does not match, so
// it inherits the same signature from there.
template <typename R, typename... A>
struct Callee<R (*)(A...) noexcept> : Callee<R (*)(A...)> {};

// CLASS carries the constness of the member: for a const member of C it is 'const C', so the self
// reference that MakeMethod forms from it is const too.
#define HARBOR_LUABIND_MEMBER(QUALIFIERS, CLASS)  \
  template <typename R, typename C, typename... A> \
  struct Callee<R (C::*)(A...) QUALIFIERS> {       \
    using Result = R;                              \
    using Args = TypeList<A...>;                   \
    using Class = CLASS;                           \
  };
HARBOR_LUABIND_MEMBER(, C)
HARBOR_LUABIND_MEMBER(const, const C)
HARBOR_LUABIND_MEMBER(noexcept, C)
HARBOR_LUABIND_MEMBER(const noexcept, const C)
#undef HARBOR_LUABIND_MEMBER

template <typename T>
concept HostClass = requires { Type<T>::kHostClass; };

template <typename T>
struct IsTuple : std::false_type {};
template <typename... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// How one declared parameter takes its Lua argument. The primary template: a value or const
// reference of a value type, or a host class by value (a copy).
template <typename P, typename = void>
struct Param {
  using T = std::remove_cvref_t<P>;
  using Holder = T;
  // These three flags drive BoundOverload: kConsumes means the parameter uses up a Lua argument,
  // kOmittable that the argument may be missing, kOut that the holder's value is pushed as a
  // result after the call. Here only std::optional may be left out, and its absent value is an
  // empty optional.
  static constexpr bool kConsumes = true;
  static constexpr bool kOmittable = IsOptional<T>::value;
  static constexpr bool kOut = false;
  static std::string Name(lua_State* L) { return Type<T>::Name(L); }
  static bool Accepts(lua_State* L, int index) { return Type<T>::Accepts(L, index); }
  static Holder Get(lua_State* L, int index) { return Type<T>::Get(L, index); }
  static Holder Absent() { return Holder{}; }
  // A reference parameter sees the holder itself, which outlives the call in InvokeWith. A
  // by-value parameter is moved out of it, which is fine because the holder is not read again:
  // kOut is false here.
  static decltype(auto) Pass(Holder& holder) {
    if constexpr (std::is_reference_v<P>)
      return static_cast<const T&>(holder);
    else
      return std::move(holder);
  }
};

// A host object by reference: no copy; nil and destroyed objects are refused.
template <typename T>
struct Param<T&, std::enable_if_t<HostClass<std::remove_const_t<T>>>> {
  using Plain = std::remove_const_t<T>;
  using Holder = T*;
  // The holder is just a pointer to the object, so changes made through a non-const reference
  // reach the original. A const reference to a host class comes here as well, since the constness
  // is stripped before the HostClass test.
  static constexpr bool kConsumes = true;
  static constexpr bool kOmittable = false;
  static constexpr bool kOut = false;
  static std::string Name(lua_State* L) { return Type<Plain>::Name(L); }
  static bool Accepts(lua_State* L, int index) { return AcceptsObject<Plain>(L, index, false); }
  static Holder Get(lua_State* L, int index) { return GetObject<Plain>(L, index, false); }
  static Holder Absent() { return nullptr; }
  static T& Pass(Holder holder) { return *holder; }
};

// A non-const reference to a value type is in and out: Lua may pass it (nil or nothing gives the
// default), and its final value comes back as an extra result.
template <typename T>
struct Param<T&, std::enable_if_t<!std::is_const_v<T> && !HostClass<T>>> {
  using Holder = T;
  static constexpr bool kConsumes = true;
  static constexpr bool kOmittable = true;
  static constexpr bool kOut = true;
  static std::string Name(lua_State* L) { return Type<T>::Name(L); }
  static bool Accepts(lua_State* L, int index) { return lua_isnoneornil(L, index) || Type<T>::Accepts(L, index); }
  static Holder Get(lua_State* L, int index) { return lua_isnoneornil(L, index) ? T{} : Type<T>::Get(L, index); }
  static Holder Absent() { return T{}; }
  static T& Pass(Holder& holder) { return holder; }
};

// A pure output: it uses up no Lua argument, so the parameters after it move one position forward
// in Lua. The callee gets an Out built from the holder, and the holder's value is pushed after the
// call.
template <typename T>
struct Param<Out<T>> {
  using Holder = T;
  static constexpr bool kConsumes = false;
  static constexpr bool kOmittable = true;
  static constexpr bool kOut = true;
  static std::string Name(lua_State* L) { return Type<T>::Name(L); }
  static bool Accepts(lua_State*, int) { return true; }
  static Holder Get(lua_State*, int) { return T{}; }
  static Holder Absent() { return T{}; }
  static Out<T> Pass(Holder& holder) { return Out<T>(holder); }
};

// The Lua type of a result; "?" marks one that may be nil.
template <typename R>
std::string ResultName(lua_State* L) {
  using V = std::remove_cvref_t<R>;
  // The value type is named first and the mark added after it, so an optional and a plain pointer
  // both end in '?'.
  if constexpr (IsOptional<V>::value) {
    return ResultName<typename V::value_type>(L) + "?";
  } else if constexpr (std::is_same_v<V, Nil>) {
    return "nil";
  } else if constexpr (requires { Type<V>::Name(L); }) {
    return Type<V>::Name(L) + (std::is_pointer_v<V> ? "?" : "");
  } else {
    // Reached by a type whose Type has no usable Name.
    return "any";
  }
}

// T is the class whose objects `self` points to (void for statics); SelfP the declared self
// parameter (a reference or pointer to T or a base), void for statics.
template <typename T, typename Fn, typename SelfP, typename R, typename... Ps>
class BoundOverload final : public Overload {
  // Counts the C++ parameters, Out ones included; kMax below counts only those that use up a Lua
  // argument.
  static constexpr std::size_t kCount = sizeof...(Ps);

  // Maps each C++ parameter to its zero-based Lua argument. For (int, Out<int>, std::string) the
  // offsets are 0, 1, 1: the Out parameter does not advance the count, so the string is the second
  // Lua argument. The offset stored for an Out parameter is not read.
  static constexpr std::array<int, kCount> Offsets() {
    std::array<int, kCount> offsets{};
    [[maybe_unused]] int consumed = 0;
    [[maybe_unused]] std::size_t i = 0;
    ((offsets[i++] = consumed, consumed += Param<Ps>::kConsumes ? 1 : 0), ...);
    return offsets;
  }
  // Only omittable parameters at the end lower the minimum, because a later required one raises it
  // to its own position. (int, optional, optional) needs 1 argument, while (int, optional, int)
  // needs 3.
  static constexpr int MinCount() {
    [[maybe_unused]] int consumed = 0;
    int required = 0;
    ((Param<Ps>::kConsumes ? (++consumed, required = Param<Ps>::kOmittable ? required : consumed) : 0), ...);
    return required;
  }

  static constexpr std::array<int, kCount> kOffsets = Offsets();
  static constexpr int kMax = (0 + ... + (Param<Ps>::kConsumes ? 1 : 0));
  static constexpr int kMin = MinCount();

  using Holders = std::tuple<typename Param<Ps>::Holder...>;
  template <std::size_t I>
  using P = std::tuple_element_t<I, std::tuple<Ps...>>;

 public:
  explicit BoundOverload(Fn fn) : m_fn(std::move(fn)) {}

  int MinArgs() const override { return kMin; }
  int MaxArgs() const override { return kMax; }

  int Mismatch(lua_State* L, int first, int count) const override {
    return MismatchOf(L, first, count, std::index_sequence_for<Ps...>{});
  }

  // The position is one-based and counts Lua arguments, the same numbering that Mismatch returns.
  std::string Expected(lua_State* L, int position) const override {
    return ExpectedOf(L, position, std::index_sequence_for<Ps...>{});
  }

  std::string Signature([[maybe_unused]] lua_State* L) const override {
    std::string signature;
    ((Param<Ps>::kConsumes ? void(signature += (signature.empty() ? "" : ", ") + Param<Ps>::Name(L)) : void()), ...);
    return "(" + signature + ")";
  }

  std::vector<ParameterType> Parameters([[maybe_unused]] lua_State* L) const override {
    std::vector<ParameterType> parameters;
    ((Param<Ps>::kConsumes ? parameters.push_back({Param<Ps>::Name(L), Param<Ps>::kOmittable}) : void()), ...);
    return parameters;
  }

  // Lists the declared result, or each element of a tuple, and then the out parameters. InvokeWith
  // pushes in this same order, so the two must change together.
  std::vector<std::string> Results([[maybe_unused]] lua_State* L) const override {
    std::vector<std::string> results;
    using V = std::remove_cvref_t<R>;
    if constexpr (IsTuple<V>::value) {
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (results.push_back(ResultName<std::tuple_element_t<I, V>>(L)), ...);
      }(std::make_index_sequence<std::tuple_size_v<V>>{});
    } else if constexpr (!std::is_void_v<R>) {
      results.push_back(ResultName<R>(L));
    }
    ((Param<Ps>::kOut ? results.push_back(Param<Ps>::Name(L)) : void()), ...);
    return results;
  }

  void AddHostTypes(std::vector<HostTypeUse>& out) const override {
    // Uses the holder types rather than the declared parameters, so references and Out wrappers
    // are already gone: a host reference is seen as a pointer, an Out<T> as T.
    detail::AddHostTypes<R>(out);
    (detail::AddHostTypes<typename Param<Ps>::Holder>(out), ...);
  }

  int Invoke(lua_State* L, void* self, int first, int count, const Member& member) const override {
    // Every out parameter may push a value on top of the function's own results, so the stack room
    // grows with the parameter count and is reserved before the first push.
    ReserveStack(L, static_cast<int>(kCount) + 4);
    return InvokeWith(L, self, first, count, member, std::index_sequence_for<Ps...>{});
  }

 private:
  template <std::size_t... I>
  static int MismatchOf([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, [[maybe_unused]] int count,
                        std::index_sequence<I...>) {
    // Finds the one-based position of the first refused argument, or 0 when none is refused.
    // Parameters at or beyond count are not tested: with two parameters and count 1, only the
    // first is checked. Too few or too many arguments therefore give 0 here, and have to be judged
    // by MinArgs and MaxArgs.
    int bad = 0;
    ((bad == 0 && Param<Ps>::kConsumes && kOffsets[I] < count && !Param<Ps>::Accepts(L, first + kOffsets[I])
          ? void(bad = kOffsets[I] + 1)
          : void()),
     ...);
    return bad;
  }

  template <std::size_t... I>
  static std::string ExpectedOf([[maybe_unused]] lua_State* L, [[maybe_unused]] int position,
                                std::index_sequence<I...>) {
    // Remains the answer when no parameter takes the position, as for position 3 of a function
    // with two Lua parameters.
    std::string expected = "no value";
    ((Param<Ps>::kConsumes && kOffsets[I] + 1 == position ? void(expected = Param<Ps>::Name(L)) : void()), ...);
    return expected;
  }

  template <std::size_t I>
  static typename Param<P<I>>::Holder GetArg(lua_State* L, int first, int count, const Member& member) {
    using Parameter = Param<P<I>>;
    if constexpr (!Parameter::kConsumes) {
      return Parameter::Absent();
    } else {
      const int offset = kOffsets[I];
      // A TypeMismatch knows the types but not where they occurred, so it is rethrown with the
      // member and the argument's position. That position is the Lua one: in (Out<int>, int) a bad
      // integer is reported as argument 1.
      try {
        if constexpr (Parameter::kOmittable) {
          // Only trailing arguments can be missing. A missing one that is not omittable goes on to
          // Get, with an index past the last argument.
          if (offset >= count) return Parameter::Absent();
        }
        return Parameter::Get(L, first + offset);
      } catch (const TypeMismatch& mismatch) {
        throw BindingError(ArgumentMessage(member, offset + 1, mismatch));
      }
    }
  }

  static decltype(auto) SelfArg(void* self) {
    // The void pointer must be cast to T, the type it was made from, before any conversion to a
    // base. With several bases the base part may sit at another address, and only the cast from T
    // adjusts for it.
    T* object = static_cast<T*>(self);
    if constexpr (std::is_pointer_v<SelfP>)
      return static_cast<SelfP>(object);
    else
      return static_cast<SelfP>(*object);
  }

  // decltype(auto) keeps a returned reference a reference, so the callee's object is not copied on
  // its way to Push. For statics, where SelfP is void, self is not used.
  template <std::size_t... I>
  decltype(auto) CallWith(void* self, Holders& holders, std::index_sequence<I...>) const {
    if constexpr (std::is_void_v<SelfP>)
      return std::invoke(m_fn, Param<Ps>::Pass(std::get<I>(holders))...);
    else
      return std::invoke(m_fn, SelfArg(self), Param<Ps>::Pass(std::get<I>(holders))...);
  }

  template <std::size_t... I>
  int InvokeWith(lua_State* L, void* self, [[maybe_unused]] int first, [[maybe_unused]] int count,
                 [[maybe_unused]] const Member& member, std::index_sequence<I...> indices) const {
    // Braced initialisation converts the arguments from left to right.
    Holders holders{GetArg<I>(L, first, count, member)...};
    int results = 0;
    if constexpr (std::is_void_v<R>) {
      CallWith(self, holders, indices);
    } else if constexpr (IsTuple<std::remove_cvref_t<R>>::value) {
      // When R is a reference type this binds to the callee's tuple instead of copying it. The
      // elements are pushed from first to last, and their number becomes the result count.
      R result = CallWith(self, holders, indices);
      results = std::apply(
          [L](auto&&... values) {
            (Push(L, std::forward<decltype(values)>(values)), ...);
            return static_cast<int>(sizeof...(values));
          },
          std::move(result));
    } else {
      R result = CallWith(self, holders, indices);
      // Forwarding as R moves a result returned by value, but hands a returned reference on as a
      // reference.
      Push(L, std::forward<R>(result));
      results = 1;
    }
    // Runs after the call, so the holders contain the values the callee left in them. The index is
    // a template parameter so that the Push is not even compiled for parameters that are not
    // outputs, whose holder type may have no conversion to Lua.
    [[maybe_unused]] const auto pushOut = [&]<std::size_t J>() {
      if constexpr (Param<P<J>>::kOut) {
        Push(L, std::get<J>(holders));
        ++results;
      }
    };
    (pushOut.template operator()<I>(), ...);
    return results;
  }

  Fn m_fn;
};

// Turns a TypeList back into the parameter pack that BoundOverload expects.
template <typename T, typename Fn, typename SelfP, typename R, typename List>
struct BoundFor;
template <typename T, typename Fn, typename SelfP, typename R, typename... Ps>
struct BoundFor<T, Fn, SelfP, R, TypeList<Ps...>> {
  using type = BoundOverload<T, Fn, SelfP, R, Ps...>;
};

// Separates the object parameter of a method callable from its Lua arguments. There is no
// definition for an empty list, so a callable without parameters fails to compile as a method.
template <typename List>
struct SplitFirst;
template <typename First, typename... Rest>
struct SplitFirst<TypeList<First, Rest...>> {
  using Head = First;
  using Tail = TypeList<Rest...>;
};

// An instance member of T: a member function of T or a base, or a callable whose first
// parameter is the object (T&, const T&, T* or const T*).
template <typename T, typename F>
std::unique_ptr<Overload> MakeMethod(F fn) {
  using Signature = Callee<F>;
  using R = typename Signature::Result;
  if constexpr (std::is_member_function_pointer_v<F>) {
    using C = typename Signature::Class;
    // A member inherited from a base has the base as its class, so equality with T would be too
    // strict. The declared class becomes the self type, and SelfArg converts the T object to it.
    static_assert(std::is_base_of_v<std::remove_const_t<C>, T>, "the member function belongs to another class");
    return std::make_unique<typename BoundFor<T, F, C&, R, typename Signature::Args>::type>(std::move(fn));
  } else {
    using Split = SplitFirst<typename Signature::Args>;
    using SelfP = typename Split::Head;
    using Self = std::remove_cvref_t<std::remove_pointer_t<std::remove_reference_t<SelfP>>>;
    // Reference, pointer and const are stripped first, so 'const T*' and 'T&' are both compared as
    // T.
    static_assert(std::is_base_of_v<Self, T>, "the first parameter of a method callable must be the object");
    return std::make_unique<typename BoundFor<T, F, SelfP, R, typename Split::Tail>::type>(std::move(fn));
  }
}

// A static member or free function: a function pointer or a callable.
template <typename F>
std::unique_ptr<Overload> MakeStatic(F fn) {
  using Signature = Callee<F>;
  static_assert(std::is_void_v<typename Signature::Class>, "a static member cannot be a member function pointer");
  // The two void arguments stand for the object type and the self parameter; they make CallWith
  // invoke the function with the Lua arguments alone.
  return std::make_unique<typename BoundFor<void, F, void, typename Signature::Result, typename Signature::Args>::type>(
      std::move(fn));
}

}  // namespace harbor::luabind::detail
