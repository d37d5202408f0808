// Conversions between C++ values and Lua values: numbers, strings, byte arrays (as Lua strings),
// lists and dictionaries (as Lua tables), references, and host objects in their three ownerships.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/object.h"
#include "engine/scene_object.h"
#include "luabind/core.h"
#include "luabind/ref.h"

namespace harbor::luabind {

// An out parameter: Lua does not pass it; its final value comes back as an extra result after the
// return value. (A non-const reference to a value type is in and out: Lua may pass it.)
template <typename T>
class Out {
 public:
  explicit Out(T& value) : m_value(&value) {}
  T& operator*() const { return *m_value; }
  T* operator->() const { return m_value; }

 private:
  T* m_value;
};

// Pushes nil.
struct Nil {};

// An integer parameter limited to [Min, Max]: sizes that a script chooses and the host allocates.
// Outside the range the call raises "X: argument 1: integer from 0 to N expected, got ...".
template <typename T, T Min, T Max>
struct Bounded {
  static_assert(std::is_integral_v<T> && Min <= Max);
  T value;
  operator T() const { return value; }
};

// A shared pointer that does not own: for process-wide singletons that outlive every environment.
template <typename T>
std::shared_ptr<T> Unowned(T& object) {
  return std::shared_ptr<T>(std::shared_ptr<T>(), &object);
}

// Types that Lua holds as weak handles: engine objects, and objects whose life is an engine
// object's (a Transform lives and dies with its scene object).
template <typename T, typename = void>
struct WeakTraits {
  static constexpr bool kWeak = false;
};
template <typename T>
struct WeakTraits<T, std::enable_if_t<std::is_base_of_v<engine::Object, T>>> {
  static constexpr bool kWeak = true;
  static std::shared_ptr<engine::Lifeline> LifelineOf(const T& object) { return object.lifeline(); }
};
template <>
struct WeakTraits<engine::Transform> {
  static constexpr bool kWeak = true;
  static std::shared_ptr<engine::Lifeline> LifelineOf(const engine::Transform& transform) {
    return transform.sceneObject().lifeline();
  }
};

namespace detail {

// Host containers that Lua fills or keeps (a shared_ptr to one is a host object with Get, Set and
// Count rather than a copied table). Registered on first use by "luabind/containers.h".
template <typename T>
struct IsContainer : std::false_type {};
template <typename T, typename A>
struct IsContainer<std::vector<T, A>> : std::true_type {};
template <typename K, typename V, typename C, typename A>
struct IsContainer<std::map<K, V, C, A>> : std::true_type {};
template <typename K, typename V, typename H, typename E, typename A>
struct IsContainer<std::unordered_map<K, V, H, E, A>> : std::true_type {};

template <typename C>
const ClassInfo& RegisterContainer(Core& core);

// The registered class of T: auto-registered for containers, else a std::runtime_error naming it.
template <typename T>
const ClassInfo& ClassOf(Core& core) {
  if (const ClassInfo* cls = core.Find(TypeKey<T>())) return *cls;
  if constexpr (IsContainer<T>::value) {
    return RegisterContainer<T>(core);
  } else {
    throw std::runtime_error(std::string("Failed to pass a host object to Lua: its class (") + typeid(T).name() +
                             ") is not registered.");
  }
}

template <typename T>
std::string ClassNameOf(lua_State* L) {
  const ClassInfo* cls = CoreOf(L).Find(TypeKey<T>());
  return cls ? cls->name : std::string("host object");
}

// The class and object pointer that Lua should see for `object`: its dynamic class when that is
// registered, so that a Component* to a LuaComponent shows LuaComponent's members.
template <typename T>
std::pair<const ClassInfo*, void*> Resolve(Core& core, T* object) {
  using Plain = std::remove_cv_t<T>;
  if constexpr (std::is_polymorphic_v<Plain>) {
    if (const ClassInfo* dynamic = core.FindDynamic(typeid(*object)))
      return {dynamic, const_cast<void*>(dynamic_cast<const void*>(object))};
  }
  return {&ClassOf<Plain>(core), const_cast<Plain*>(object)};
}

template <typename T>
void PushWeakObject(lua_State* L, T* object) {
  if (!object) {
    lua_pushnil(L);
    return;
  }
  auto [cls, pointer] = Resolve(CoreOf(L), object);
  PushWeak(L, *cls, pointer, WeakTraits<std::remove_cv_t<T>>::LifelineOf(*object));
}

template <typename T>
void PushSharedObject(lua_State* L, const std::shared_ptr<T>& object) {
  if (!object) {
    lua_pushnil(L);
    return;
  }
  auto [cls, pointer] = Resolve(CoreOf(L), object.get());
  PushShared(L, *cls, pointer, std::const_pointer_cast<std::remove_cv_t<T>>(object));
}

template <typename T>
void PushOwnedObject(lua_State* L, std::unique_ptr<T> object) {
  if (!object) {
    lua_pushnil(L);
    return;
  }
  auto [cls, pointer] = Resolve(CoreOf(L), object.get());
  void* storage = nullptr;
  Handle& handle = PushOwned(L, *cls, 0, 0, &storage);
  handle.owned = object.release();
  handle.destroy = [](void* owned) { delete static_cast<T*>(owned); };
  handle.object = pointer;
}

// Moves or copies `value` into a new Lua-owned userdata, inside it when the alignment allows.
template <typename T, typename V>
void PushOwnedValue(lua_State* L, V&& value) {
  const ClassInfo& cls = ClassOf<T>(CoreOf(L));
  void* storage = nullptr;
  Handle& handle = PushOwned(L, cls, sizeof(T), alignof(T), &storage);
  if (storage) {
    T* object = new (storage) T(std::forward<V>(value));
    handle.owned = object;
    handle.destroy = [](void* owned) { static_cast<T*>(owned)->~T(); };
    handle.object = object;
  } else {
    T* object = new T(std::forward<V>(value));
    handle.owned = object;
    handle.destroy = [](void* owned) { delete static_cast<T*>(owned); };
    handle.object = object;
  }
}

// The host object at `index` as a T*. `nullable`: nil and destroyed objects read as null.
template <typename T>
T* GetObject(lua_State* L, int index, bool nullable) {
  if (lua_isnoneornil(L, index)) {
    if (nullable) return nullptr;
    throw TypeMismatch{ClassNameOf<T>(L), Describe(L, index), {}};
  }
  Handle* handle = ToHandle(L, index);
  void* object = handle ? handle->Get() : nullptr;
  if (handle && !object && nullable && IsA(handle->cls, TypeKey<T>())) return nullptr;
  void* cast = object ? CastTo(handle->cls, object, TypeKey<T>()) : nullptr;
  if (!cast) throw TypeMismatch{ClassNameOf<T>(L), Describe(L, index), {}};
  return static_cast<T*>(cast);
}

template <typename T>
bool AcceptsObject(lua_State* L, int index, bool nullable) {
  if (lua_isnoneornil(L, index)) return nullable;
  const Handle* handle = ToHandle(L, index);
  return handle && IsA(handle->cls, TypeKey<T>());
}

// The converter of one C++ type. The primary template is a host class passed by value: Lua gets a
// Lua-owned copy, and a parameter gets a copy of the object Lua passes.
template <typename T, typename = void>
struct Type {
  static_assert(std::is_class_v<T>, "this type has no Lua conversion");
  static constexpr bool kValue = false;
  static constexpr bool kHostClass = true;
  static std::string Name(lua_State* L) { return ClassNameOf<T>(L); }
  static bool Accepts(lua_State* L, int index) { return AcceptsObject<T>(L, index, false); }
  static T Get(lua_State* L, int index) { return *GetObject<T>(L, index, false); }
  template <typename V>
  static void Push(lua_State* L, V&& value) {
    if constexpr (WeakTraits<T>::kWeak) {
      PushWeakObject(L, &value);
    } else {
      PushOwnedValue<T>(L, std::forward<V>(value));
    }
  }
};

template <typename T>
using TypeOf = Type<std::remove_cv_t<std::remove_reference_t<T>>>;

template <typename T>
void Push(lua_State* L, T&& value) {
  TypeOf<T>::Push(L, std::forward<T>(value));
}

template <typename T>
std::string NameOf(lua_State* L) {
  return TypeOf<T>::Name(L);
}

template <>
struct Type<bool> {
  static constexpr bool kValue = true;
  static std::string Name(lua_State*) { return "boolean"; }
  // nil reads as false, as Lua code often leaves a flag out.
  static bool Accepts(lua_State* L, int index) { return lua_isboolean(L, index) || lua_isnoneornil(L, index); }
  static bool Get(lua_State* L, int index) {
    if (!Accepts(L, index)) throw TypeMismatch{"boolean", Describe(L, index), {}};
    return lua_toboolean(L, index) != 0;
  }
  static void Push(lua_State* L, bool value) { lua_pushboolean(L, value); }
};

template <typename T>
struct Type<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr bool kValue = true;
  static std::string Name(lua_State*) { return "integer"; }
  static bool Accepts(lua_State* L, int index) {
    int isInteger = 0;
    if (lua_type(L, index) != LUA_TNUMBER) return false;
    lua_tointegerx(L, index, &isInteger);
    return isInteger != 0;
  }
  static T Get(lua_State* L, int index) {
    int isInteger = 0;
    const lua_Integer value = lua_type(L, index) == LUA_TNUMBER ? lua_tointegerx(L, index, &isInteger) : 0;
    if (!isInteger) throw TypeMismatch{"integer", Describe(L, index), {}};
    if (!InRange(value))
      throw TypeMismatch{"integer from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
                             std::to_string(std::numeric_limits<T>::max()),
                         std::to_string(value), {}};
    return static_cast<T>(value);
  }
  static void Push(lua_State* L, T value) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(lua_Integer)) {
      if (value > static_cast<T>(std::numeric_limits<lua_Integer>::max())) {
        lua_pushnumber(L, static_cast<lua_Number>(value));
        return;
      }
    }
    lua_pushinteger(L, static_cast<lua_Integer>(value));
  }

 private:
  static bool InRange(lua_Integer value) {
    if constexpr (std::is_signed_v<T>) {
      return value >= static_cast<lua_Integer>(std::numeric_limits<T>::min()) &&
             value <= static_cast<lua_Integer>(std::numeric_limits<T>::max());
    } else {
      return value >= 0 && static_cast<std::make_unsigned_t<lua_Integer>>(value) <= std::numeric_limits<T>::max();
    }
  }
};

template <typename T, T Min, T Max>
struct Type<Bounded<T, Min, Max>> {
  static constexpr bool kValue = true;
  static std::string Name(lua_State*) { return Range(); }
  static bool Accepts(lua_State* L, int index) { return Type<T>::Accepts(L, index); }
  static Bounded<T, Min, Max> Get(lua_State* L, int index) {
    const T value = Type<T>::Get(L, index);
    if (value < Min || value > Max) throw TypeMismatch{Range(), std::to_string(value), {}};
    return {value};
  }
  static void Push(lua_State* L, Bounded<T, Min, Max> value) { Type<T>::Push(L, value.value); }

 private:
  static std::string Range() { return "integer from " + std::to_string(Min) + " to " + std::to_string(Max); }
};

template <typename T>
struct Type<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static constexpr bool kValue = true;
  static std::string Name(lua_State*) { return "number"; }
  static bool Accepts(lua_State* L, int index) { return lua_type(L, index) == LUA_TNUMBER; }
  static T Get(lua_State* L, int index) {
    if (!Accepts(L, index)) throw TypeMismatch{"number", Describe(L, index), {}};
    return static_cast<T>(lua_tonumber(L, index));
  }
  static void Push(lua_State* L, T value) { lua_pushnumber(L, static_cast<lua_Number>(value)); }
};

template <typename T>
struct Type<T, std::enable_if_t<std::is_enum_v<T>>> {
  using Underlying = Type<std::underlying_type_t<T>>;
  static constexpr bool kValue = true;
  static std::string Name(lua_State* L) { return Underlying::Name(L); }
  static bool Accepts(lua_State* L, int index) { return Underlying::Accepts(L, index); }
  static T Get(lua_State* L, int index) { return static_cast<T>(Underlying::Get(L, index)); }
  static void Push(lua_State* L, T value) { Underlying::Push(L, static_cast<std::underlying_type_t<T>>(value)); }
};

// Strings: a number passed for a string is converted, as Lua's own functions do.
inline bool AcceptsString(lua_State* L, int index) {
  const int type = lua_type(L, index);
  return type == LUA_TSTRING || type == LUA_TNUMBER;
}
inline std::string_view GetStringView(lua_State* L, int index) {
  if (!AcceptsString(L, index)) throw TypeMismatch{"string", Describe(L, index), {}};
  std::size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return {text, length};
}

template <>
struct Type<std::string> {
  static constexpr bool kValue = true;
  static std::string Name(lua_State*) { return "string"; }
  static bool Accepts(lua_State* L, int index) { return AcceptsString(L, index); }
  static std::string Get(lua_State* L, int index) { return std::string(GetStringView(L, index)); }
  static void Push(lua_State* L, std::string_view value) { lua_pushlstring(L, value.data(), value.size()); }
};

// A view into the Lua string; valid while the argument is on the stack (the call's duration).
template <>
struct Type<std::string_view> {
  static constexpr bool kValue = true;
  static std::string Name(lua_State*) { return "string"; }
  static bool Accepts(lua_State* L, int index) { return AcceptsString(L, index); }
  static std::string_view Get(lua_State* L, int index) { return GetStringView(L, index); }
  static void Push(lua_State* L, std::string_view value) { lua_pushlstring(L, value.data(), value.size()); }
};

template <>
struct Type<const char*> {
  static constexpr bool kValue = true;
  static std::string Name(lua_State*) { return "string"; }
  static bool Accepts(lua_State* L, int index) { return AcceptsString(L, index); }
  static const char* Get(lua_State* L, int index) { return GetStringView(L, index).data(); }
  static void Push(lua_State* L, const char* value) {
    if (value)
      lua_pushstring(L, value);
    else
      lua_pushnil(L);
  }
};

template <std::size_t N>
struct Type<char[N]> {
  static constexpr bool kValue = true;
  static void Push(lua_State* L, const char (&value)[N]) { lua_pushlstring(L, value, strnlen(value, N)); }
};

// Byte arrays cross as Lua strings.
inline std::span<const std::uint8_t> GetBytes(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TSTRING) throw TypeMismatch{"string", Describe(L, index), {}};
  std::size_t length = 0;
  const char* bytes = lua_tolstring(L, index, &length);
  return {reinterpret_cast<const std::uint8_t*>(bytes), length};
}

template <>
struct Type<std::vector<std::uint8_t>> {
  static constexpr bool kValue = true;
  static std::string Name(lua_State*) { return "string"; }
  static bool Accepts(lua_State* L, int index) { return lua_type(L, index) == LUA_TSTRING; }
  static std::vector<std::uint8_t> Get(lua_State* L, int index) {
    const auto bytes = GetBytes(L, index);
    return {bytes.begin(), bytes.end()};
  }
  static void Push(lua_State* L, const std::vector<std::uint8_t>& value) {
    lua_pushlstring(L, reinterpret_cast<const char*>(value.data()), value.size());
  }
};

// A view of the Lua string's bytes for the call's duration.
template <>
struct Type<std::span<const std::uint8_t>> {
  static constexpr bool kValue = true;
  static std::string Name(lua_State*) { return "string"; }
  static bool Accepts(lua_State* L, int index) { return lua_type(L, index) == LUA_TSTRING; }
  static std::span<const std::uint8_t> Get(lua_State* L, int index) { return GetBytes(L, index); }
  static void Push(lua_State* L, std::span<const std::uint8_t> value) {
    lua_pushlstring(L, reinterpret_cast<const char*>(value.data()), value.size());
  }
};

std::string DescribeKey(lua_State* L, int index);

// Lists: Lua arrays from index 1.
template <typename T, typename A>
struct Type<std::vector<T, A>, std::enable_if_t<!std::is_same_v<T, std::uint8_t>>> {
  static constexpr bool kValue = true;
  static std::string Name(lua_State*) { return "table"; }
  static bool Accepts(lua_State* L, int index) { return lua_istable(L, index); }
  static std::vector<T, A> Get(lua_State* L, int index) {
    if (!lua_istable(L, index)) throw TypeMismatch{"table", Describe(L, index), {}};
    index = lua_absindex(L, index);
    const auto count = static_cast<lua_Integer>(lua_rawlen(L, index));
    std::vector<T, A> list;
    list.reserve(static_cast<std::size_t>(count));
    ReserveStack(L, 1);
    for (lua_Integer i = 1; i <= count; ++i) {
      lua_rawgeti(L, index, i);
      try {
        list.push_back(Type<T>::Get(L, -1));
      } catch (TypeMismatch& mismatch) {
        mismatch.path = "[" + std::to_string(i) + "]" + mismatch.path;
        throw;
      }
      lua_pop(L, 1);
    }
    return list;
  }
  static void Push(lua_State* L, const std::vector<T, A>& list) {
    ReserveStack(L, 2);
    lua_createtable(L, static_cast<int>(list.size()), 0);
    lua_Integer i = 0;
    for (const auto& item : list) {
      detail::Push(L, item);
      lua_rawseti(L, -2, ++i);
    }
  }
};

template <typename Map>
struct MapType {
  using K = typename Map::key_type;
  using V = typename Map::mapped_type;
  static constexpr bool kValue = true;
  static std::string Name(lua_State*) { return "table"; }
  static bool Accepts(lua_State* L, int index) { return lua_istable(L, index); }
  static Map Get(lua_State* L, int index) {
    if (!lua_istable(L, index)) throw TypeMismatch{"table", Describe(L, index), {}};
    index = lua_absindex(L, index);
    Map map;
    ReserveStack(L, 3);
    lua_pushnil(L);
    while (lua_next(L, index)) {
      try {
        // The key is converted from a copy: converting it in place would break lua_next.
        lua_pushvalue(L, -2);
        K key = Type<K>::Get(L, -1);
        lua_pop(L, 1);
        map.insert_or_assign(std::move(key), Type<V>::Get(L, -1));
      } catch (TypeMismatch& mismatch) {
        mismatch.path = "[" + DescribeKey(L, -2) + "]" + mismatch.path;
        throw;
      }
      lua_pop(L, 1);
    }
    return map;
  }
  static void Push(lua_State* L, const Map& map) {
    ReserveStack(L, 3);
    lua_createtable(L, 0, static_cast<int>(map.size()));
    for (const auto& [key, value] : map) {
      detail::Push(L, key);
      detail::Push(L, value);
      lua_rawset(L, -3);
    }
  }
};

template <typename K, typename V, typename C, typename A>
struct Type<std::map<K, V, C, A>> : MapType<std::map<K, V, C, A>> {};
template <typename K, typename V, typename H, typename E, typename A>
struct Type<std::unordered_map<K, V, H, E, A>> : MapType<std::unordered_map<K, V, H, E, A>> {};

// nil (or no value) is none; as a parameter it may be left out at the end.
template <typename T>
struct Type<std::optional<T>> {
  static constexpr bool kValue = Type<T>::kValue;
  static std::string Name(lua_State* L) { return Type<T>::Name(L); }
  static bool Accepts(lua_State* L, int index) { return lua_isnoneornil(L, index) || Type<T>::Accepts(L, index); }
  static std::optional<T> Get(lua_State* L, int index) {
    if (lua_isnoneornil(L, index)) return std::nullopt;
    return Type<T>::Get(L, index);
  }
  template <typename V>
  static void Push(lua_State* L, V&& value) {
    if (value)
      detail::Push(L, *std::forward<V>(value));
    else
      lua_pushnil(L);
  }
};

template <>
struct Type<Nil> {
  static constexpr bool kValue = true;
  static void Push(lua_State* L, Nil) { lua_pushnil(L); }
};

template <typename Ref, int LuaType, const char* TypeName>
struct ReferenceType {
  static constexpr bool kValue = true;
  static std::string Name(lua_State*) { return TypeName; }
  static bool Accepts(lua_State* L, int index) { return lua_type(L, index) == LuaType || lua_isnoneornil(L, index); }
  static Ref Get(lua_State* L, int index) {
    if (!Accepts(L, index)) throw TypeMismatch{TypeName, Describe(L, index), {}};
    if (lua_isnoneornil(L, index)) return Ref();
    lua_pushvalue(L, index);
    return Ref(MakeSlot(L, {}));
  }
  static void Push(lua_State* L, const Reference& ref) { PushRef(L, ref); }
};

inline constexpr char kFunctionName[] = "function";
inline constexpr char kTableName[] = "table";
template <>
struct Type<Function> : ReferenceType<Function, LUA_TFUNCTION, kFunctionName> {};
template <>
struct Type<Table> : ReferenceType<Table, LUA_TTABLE, kTableName> {};

template <typename R, typename... Args>
struct Type<Callable<R(Args...)>> {
  static constexpr bool kValue = true;
  static std::string Name(lua_State* L) { return Type<Function>::Name(L); }
  static bool Accepts(lua_State* L, int index) { return Type<Function>::Accepts(L, index); }
  static Callable<R(Args...)> Get(lua_State* L, int index) {
    return Callable<R(Args...)>(Type<Function>::Get(L, index));
  }
  static void Push(lua_State* L, const Callable<R(Args...)>& callable) { PushRef(L, callable.function()); }
};

// Logs a failed callback as "LuaException: " + message; defined in "luabind/call.h".
template <typename R, typename... Args>
R GuardedCall(const Function& function, Args&&... args);

// The host side of a Lua function handed in as a callback; kept inside the std::function so that
// reading the callback back gives Lua the same function.
template <typename R, typename... Args>
struct LuaCallback {
  Function function;
  R operator()(Args... args) const { return GuardedCall<R>(function, std::forward<Args>(args)...); }
};

// A Lua function handed to the host as a callback. It runs guarded: a Lua error is logged as
// "LuaException: " + message and the call returns R{}. A callback read back is the function Lua
// handed in (nil when there is none); a callback the host made itself does not cross.
template <typename R, typename... Args>
struct Type<std::function<R(Args...)>> {
  static_assert(std::is_void_v<R> || std::is_default_constructible_v<R>,
                "a callback's result must have a default for a failed call");
  static constexpr bool kValue = true;
  static std::string Name(lua_State* L) { return Type<Function>::Name(L); }
  static bool Accepts(lua_State* L, int index) { return Type<Function>::Accepts(L, index); }
  static std::function<R(Args...)> Get(lua_State* L, int index) {
    Function function = Type<Function>::Get(L, index);
    if (!function) return {};
    return LuaCallback<R, Args...>{std::move(function)};
  }
  static void Push(lua_State* L, const std::function<R(Args...)>& callback) {
    if (!callback) {
      lua_pushnil(L);
      return;
    }
    const auto* fromLua = callback.template target<LuaCallback<R, Args...>>();
    if (!fromLua) throw std::runtime_error("Failed to pass a host callback to Lua: only functions from Lua cross back.");
    PushRef(L, fromLua->function);
  }
};

// Host objects by pointer: engine objects only (weak handles); nil and destroyed objects read as
// null.
template <typename T>
struct Type<T*, std::enable_if_t<std::is_class_v<T>>> {
  using Plain = std::remove_cv_t<T>;
  static constexpr bool kValue = false;
  static std::string Name(lua_State* L) { return ClassNameOf<Plain>(L); }
  static bool Accepts(lua_State* L, int index) { return AcceptsObject<Plain>(L, index, true); }
  static T* Get(lua_State* L, int index) { return GetObject<Plain>(L, index, true); }
  static void Push(lua_State* L, T* object) {
    static_assert(WeakTraits<Plain>::kWeak,
                  "only engine objects cross by pointer; return std::shared_ptr, std::unique_ptr or a value");
    PushWeakObject(L, object);
  }
};

template <typename T>
struct Type<engine::Ref<T>> {
  static constexpr bool kValue = false;
  static std::string Name(lua_State* L) { return ClassNameOf<T>(L); }
  static bool Accepts(lua_State* L, int index) { return AcceptsObject<T>(L, index, true); }
  static engine::Ref<T> Get(lua_State* L, int index) { return engine::Ref<T>(GetObject<T>(L, index, true)); }
  static void Push(lua_State* L, const engine::Ref<T>& ref) { PushWeakObject(L, ref.get()); }
};

// Shared host objects. A parameter accepts only an object that Lua holds shared.
template <typename T>
struct Type<std::shared_ptr<T>> {
  using Plain = std::remove_cv_t<T>;
  static constexpr bool kValue = false;
  static std::string Name(lua_State* L) { return ClassNameOf<Plain>(L); }
  static bool Accepts(lua_State* L, int index) { return AcceptsObject<Plain>(L, index, true); }
  static std::shared_ptr<T> Get(lua_State* L, int index) {
    T* object = GetObject<Plain>(L, index, true);
    if (!object) return nullptr;
    const Handle* handle = ToHandle(L, index);
    if (handle->ownership != Ownership::Shared) throw TypeMismatch{"shared " + Name(L), Describe(L, index), {}};
    return std::shared_ptr<T>(handle->shared, object);
  }
  static void Push(lua_State* L, const std::shared_ptr<T>& object) { PushSharedObject(L, object); }
};

// Objects handed over to Lua: destroyed by Lua's garbage collector.
template <typename T, typename D>
struct Type<std::unique_ptr<T, D>> {
  static_assert(std::is_same_v<D, std::default_delete<T>>, "Lua deletes owned objects with delete");
  static constexpr bool kValue = false;
  static std::string Name(lua_State* L) { return ClassNameOf<T>(L); }
  static void Push(lua_State* L, std::unique_ptr<T> object) { PushOwnedObject(L, std::move(object)); }
};

// The host classes a C++ type crosses as (itself, or those inside a pointer, container, optional,
// tuple or callback signature), for finding members whose values no registered class carries.
// Host containers register themselves, so only their items count.
template <typename T, typename = void>
struct HostTypesOf {
  static void Add(std::vector<HostTypeUse>& out) {
    if constexpr (requires { Type<T>::kHostClass; } && !IsContainer<T>::value) out.push_back({TypeKey<T>(), &typeid(T)});
  }
};
template <typename T>
void AddHostTypes(std::vector<HostTypeUse>& out) {
  HostTypesOf<std::remove_cvref_t<T>>::Add(out);
}
// A host object behind a pointer or handle: the class, or a host container's items.
template <typename T>
struct HostObjectTypes {
  using Plain = std::remove_cv_t<T>;
  static void Add(std::vector<HostTypeUse>& out) {
    if constexpr (IsContainer<Plain>::value)
      HostTypesOf<Plain, int>::Add(out);
    else if constexpr (std::is_class_v<Plain>)
      out.push_back({TypeKey<Plain>(), &typeid(Plain)});
  }
};
template <typename T>
struct HostTypesOf<T*> : HostObjectTypes<T> {};
template <typename T>
struct HostTypesOf<engine::Ref<T>> : HostObjectTypes<T> {};
template <typename T>
struct HostTypesOf<std::shared_ptr<T>> : HostObjectTypes<T> {};
template <typename T, typename D>
struct HostTypesOf<std::unique_ptr<T, D>> : HostObjectTypes<T> {};
template <typename... T>
struct HostTypesOfAll {
  static void Add(std::vector<HostTypeUse>& out) { (AddHostTypes<T>(out), ...); }
};
template <typename T>
struct HostTypesOf<std::optional<T>> : HostTypesOfAll<T> {};
template <typename T>
struct HostTypesOf<Out<T>> : HostTypesOfAll<T> {};
// Containers by value, and (the `int` form) the items of host containers.
template <typename T, typename A, typename Any>
struct HostTypesOf<std::vector<T, A>, Any> : HostTypesOfAll<T> {};
template <typename K, typename V, typename C, typename A, typename Any>
struct HostTypesOf<std::map<K, V, C, A>, Any> : HostTypesOfAll<K, V> {};
template <typename K, typename V, typename H, typename E, typename A, typename Any>
struct HostTypesOf<std::unordered_map<K, V, H, E, A>, Any> : HostTypesOfAll<K, V> {};
template <typename... T>
struct HostTypesOf<std::tuple<T...>> : HostTypesOfAll<T...> {};
template <typename R, typename... A>
struct HostTypesOf<std::function<R(A...)>> : HostTypesOfAll<R, A...> {};
template <typename R, typename... A>
struct HostTypesOf<Callable<R(A...)>> : HostTypesOfAll<R, A...> {};
template <>
struct HostTypesOf<void> {
  static void Add(std::vector<HostTypeUse>&) {}
};

}  // namespace detail
}  // namespace harbor::luabind
