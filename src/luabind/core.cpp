/*
 * Builds the Lua side of host classes and runs the calls that scripts make into it. Registration
 * fills registry tables with C closures, most of which carry a raw pointer to a Member or
 * EventAccess kept by the Core; at run time the metamethods look keys up in those tables, and
 * InvokeMember picks an overload and runs it. A C++ failure travels in two steps: the code that
 * catches it stores the text in the Core, and RaisePending raises it once the C++ locals are gone,
 * because lua_error may leave by a long jump that runs no destructors. InstallRuntime has to come
 * first, as the object cache, the event metatable and the message handler are its work.
 */
#include "luabind/core.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/log.h"

namespace harbor::luabind::detail {
namespace {

// Registry keys (their addresses). The metatables of host objects are registry keys too (see
// ToHandle).
const char kCacheKey = 0;
// Holds the traceback of a failed call from MessageHandler until ThrowCallError takes it.
const char kTracebackKey = 0;
// Holds the metatable shared by the event proxies, which is also how IsEventProxy recognises them.
const char kEventMetatableKey = 0;

int Dispatch(lua_State* L);

// "chunk:line: " of the nearest Lua caller; binding functions called through metamethods have
// C frames between them and the script line that caused the call.
void PushWhere(lua_State* L) {
  lua_Debug frame;
  // Level 0 is the running C function itself, so the search starts at 1. C functions report line
  // -1 and are passed over. If no level has a line, an empty string is pushed, so callers can
  // concatenate two values either way.
  for (int level = 1; level <= 3 && lua_getstack(L, level, &frame); ++level) {
    lua_getinfo(L, "Sl", &frame);
    if (frame.currentline > 0) {
      lua_pushfstring(L, "%s:%d: ", frame.short_src, frame.currentline);
      return;
    }
  }
  lua_pushliteral(L, "");
}

// Does not return; the int result lets callers write `return RaiseText(...)`. The text may belong
// to a string on the Lua stack, which has to stay there until lua_pushstring has copied it.
int RaiseText(lua_State* L, const char* text) {
  PushWhere(L);
  lua_pushstring(L, text);
  lua_concat(L, 2);
  return lua_error(L);
}

// Metamethods are reachable by scripts through the debug library, so they check what they are
// given like any bound member. `subject`: "Tally.__gc".
int StoreNotHostObject(lua_State* L, const char* subject, const char* expected) noexcept {
  Core& core = CoreOf(L);
  try {
    core.pendingError = std::string(subject) + ": argument 1: " + expected + " expected, got " + Describe(L, 1);
    core.pendingWhere = true;
  } catch (...) {
    // Building the message can itself run out of memory. That failure is then stored in its place,
    // since no exception may leave this function.
    return StoreCurrentException(core, subject);
  }
  return -1;
}

// For the metamethods of instances, whose upvalue `classNameUpvalue` is the class's name.
int RaiseNotHostObject(lua_State* L, int classNameUpvalue, const char* metamethod) {
  // The subject is built as a Lua string rather than a std::string, because RaisePending may jump
  // out of this frame. It stays on the stack while StoreNotHostObject reads it.
  lua_pushfstring(L, "%s.%s", lua_tostring(L, lua_upvalueindex(classNameUpvalue)), metamethod);
  StoreNotHostObject(L, lua_tostring(L, -1), "host object");
  return RaisePending(L);
}

}  // namespace

// Runs at the point of the error, before the stack unwinds, which is the last moment a traceback
// can be taken. It leaves the message as a string for the caller and puts the traceback in the
// registry, since a handler returns a single value.
int HostCall::MessageHandler(lua_State* L) {
  // A number is converted in place, so error(42) arrives as "42". Other values need a __tostring
  // that yields a string; failing that, their type is named.
  if (!lua_tostring(L, 1)) {
    if (!(luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING))
      lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    lua_replace(L, 1);
  }
  // Also drops a __tostring result that was not a string, which is still lying under the
  // replacement.
  lua_settop(L, 1);
  // Level 1 leaves this handler out of the traceback.
  luaL_traceback(L, L, nullptr, 1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kTracebackKey);
  return 1;
}

namespace {

// A destroyed object (or a released one) is refused like an object of another class.
void* SelfOf(lua_State* L, const Member& member) {
  // A script can pass whatever it likes as self, as in `a.Method(b)`, so the class is checked on
  // each call and not only when the member is looked up.
  const Handle* handle = ToHandle(L, 1);
  void* object = handle && IsA(handle->cls, member.owner->key) ? handle->Get() : nullptr;
  if (!object) throw BindingError("self: " + member.owner->name + " expected, got " + Describe(L, 1));
  // The handle's class may derive from the member's owner, and a base subobject can lie at another
  // address, so the pointer is converted before use.
  return CastTo(handle->cls, object, member.owner->key);
}

std::string NoOverloadMessage(lua_State* L, const Member& member, int first, int count) {
  std::string given;
  for (int i = 0; i < count; ++i) given += (i ? ", " : "") + Describe(L, first + i);
  std::string accepted;
  for (std::size_t i = 0; i < member.overloads.size(); ++i)
    accepted += (i ? " or " : "") + member.overloads[i]->Signature(L);
  return "no overload takes (" + given + "); it takes " + accepted;
}

std::string Arguments(int count) { return std::to_string(count) + (count == 1 ? " argument" : " arguments"); }

// The overload for the arguments; `count` drops trailing nils that no overload has room for.
const Overload& Choose(lua_State* L, const Member& member, int first, int& count) {
  // With a widest overload of 2 parameters, f(1, 2, nil, nil) counts as 2 arguments, and f(1, 2,
  // nil, 3) stays at 4 because its last value is not nil. In f(1, nil) the nil is kept, for
  // Mismatch to judge.
  int widest = 0;
  for (const auto& overload : member.overloads) widest = std::max(widest, overload->MaxArgs());
  while (count > widest && lua_isnil(L, first + count - 1)) --count;

  const Overload* countFit = nullptr;
  int countFits = 0;
  for (const auto& overload : member.overloads) {
    // The first match wins, so an overload that accepts more must be added after the narrower ones
    // it would otherwise hide.
    if (count < overload->MinArgs() || count > overload->MaxArgs()) continue;
    if (overload->Mismatch(L, first, count) == 0) return *overload;
    if (countFits++ == 0) countFit = overload.get();
  }
  // When a single overload takes this many arguments, the error can name the one that did not fit.
  // With two or more candidates no position would be right for all, so the full list is shown
  // further down.
  if (countFits == 1) {
    const int position = countFit->Mismatch(L, first, count);
    throw BindingError(ArgumentMessage(
        member, position, {countFit->Expected(L, position), Describe(L, first + position - 1), {}}));
  }
  // The lone overload did not fit by count. If it needs 2 and got 1, the message is about argument
  // 2 with "no value"; if it takes 1 at most and got 3, it reads "at most 1 argument expected, got
  // 3".
  if (member.overloads.size() == 1) {
    const Overload& only = *member.overloads.front();
    if (count < only.MinArgs())
      throw BindingError(ArgumentMessage(member, count + 1, {only.Expected(L, count + 1), "no value", {}}));
    throw BindingError("at most " + Arguments(only.MaxArgs()) + " expected, got " + std::to_string(count));
  }
  throw BindingError(NoOverloadMessage(L, member, first, count));
}

// The C++ part of a member call. The stack holds self (instance members) or the class table
// (constructors) and then the arguments.
int InvokeMember(lua_State* L, const Member& member) noexcept {
  // Declared outside the try block because the handler below needs its core to store the error.
  BindingScope scope(L);
  try {
    void* self = nullptr;
    // Stack index of the first real argument. Static functions and static accessors have nothing
    // in front of their arguments and keep 1.
    int first = 1;
    switch (member.kind) {
      case MemberKind::Method:
      case MemberKind::Getter:
      case MemberKind::Setter:
        self = SelfOf(L, member);
        first = 2;
        break;
      case MemberKind::Constructor:
        first = 2;
        break;
      default:
        break;
    }
    const int top = lua_gettop(L);
    // A constructor closure called with an empty stack would give 0 - 2 + 1 = -1, hence the lower
    // bound.
    int count = std::max(0, top - first + 1);
    const Overload& overload = Choose(L, member, first, count);
    const int results = overload.Invoke(L, self, first, count, member);
    // The expected height is the untouched arguments plus the results, so an overload must not pop
    // its arguments.
    CheckStack(L, top + results);
    return results;
  } catch (...) {
    return StoreCurrentException(scope.core(), member.display);
  }
}

// The closure has to be one made by PushMember, whose first upvalue is the Member; BoundMember
// checks that before calling this.
const Member& MemberOf(lua_State* L, int closureIndex) {
  lua_getupvalue(L, closureIndex, 1);
  const auto* member = static_cast<const Member*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return *member;
}

// Entry point for bound members that Lua calls directly. By the time RaisePending raises,
// InvokeMember has returned and its scope and other locals are destroyed, so the jump skips
// nothing that needs cleaning up.
int Dispatch(lua_State* L) {
  const auto* member = static_cast<const Member*>(lua_touserdata(L, lua_upvalueindex(1)));
  const int results = InvokeMember(L, *member);
  return results < 0 ? RaisePending(L) : results;
}

}  // namespace

namespace {

// An engine object whose destruction is under way: it stays readable until the frame ends.
bool DestroyRequested(const Handle& handle) {
  return handle.ownership == Ownership::Weak && handle.lifeline && handle.lifeline->object &&
         handle.lifeline->object->destroyRequested();
}

}  // namespace

// Accepts whatever it is given and raises nothing: a missing argument, nil, a null light userdata
// and a handle without a live object are null, other values are not. An object whose destruction
// was requested already counts as null here, although its members can still be used.
int IsNull(lua_State* L) {
  bool null = false;
  switch (lua_type(L, 1)) {
    case LUA_TNONE:
    case LUA_TNIL:
      null = true;
      break;
    case LUA_TLIGHTUSERDATA:
      null = lua_touserdata(L, 1) == nullptr;
      break;
    case LUA_TUSERDATA:
      if (const Handle* handle = ToHandle(L, 1)) null = handle->Get() == nullptr || DestroyRequested(*handle);
      break;
    default:
      break;
  }
  lua_pushboolean(L, null);
  return 1;
}

// Bound accessors run directly on the metamethod's stack, saving a Lua call on every property
// access.
const Member* BoundMember(lua_State* L, int index) {
  // Null means the caller must go through lua_call instead, as for the ReadOnly and EventGet
  // closures. lua_tocfunction gives null for nil and for Lua functions, so a failed lookup may be
  // passed in as well.
  if (lua_tocfunction(L, index) != Dispatch) return nullptr;
  return &MemberOf(L, index);
}

namespace {

// The caller must first trim the stack to self and arguments as a normal call would have them,
// because InvokeMember derives the argument count from the stack height.
int RunBound(lua_State* L, const Member& member) {
  const int results = InvokeMember(L, member);
  return results < 0 ? RaisePending(L) : results;
}

// obj[key] for a key that names no member: the class's indexer, when it has one and takes the key.
int IndexByKey(lua_State* L) {
  lua_settop(L, 2);
  lua_pushstring(L, kIndexGet);
  lua_gettable(L, lua_upvalueindex(1));
  const Member* indexer = BoundMember(L, 3);
  // Only the first overload is asked, and only about the key. A key it does not take reads as nil,
  // where running the member would raise an argument error.
  if (!indexer || indexer->overloads.front()->Mismatch(L, 2, 1) != 0) {
    lua_pushnil(L);
    return 1;
  }
  // Drops the looked-up closure, which would otherwise count as a second argument. The Member
  // stays valid, as the Core owns it.
  lua_settop(L, 2);
  return RunBound(L, *indexer);
}

// __index of instances: methods (inherited through the member tables' metatables), then
// properties, then the indexer; an unknown member reads as nil.
int InstanceIndex(lua_State* L) {
  // Upvalues: 1 the methods table, 2 the getters table, 3 the class name. AddClass pushes them in
  // this order.
  lua_settop(L, 2);
  lua_pushvalue(L, 2);
  // A method is handed out without looking at the object; SelfOf checks it when the method is
  // called.
  if (lua_gettable(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
  lua_pop(L, 1);
  lua_pushvalue(L, 2);
  if (lua_gettable(L, lua_upvalueindex(2)) == LUA_TNIL) return IndexByKey(L);
  if (const Member* getter = BoundMember(L, 3)) {
    // Drops the key and the closure, so the getter sees self and no arguments.
    lua_settop(L, 1);
    return RunBound(L, *getter);
  }
  // Getters that are not bound members, such as EventGet, store the object unchecked, so it has to
  // be checked before they run.
  if (!ToHandle(L, 1)) return RaiseNotHostObject(L, 3, "__index");
  lua_pushvalue(L, 1);
  lua_call(L, 1, 1);
  return 1;
}

// "Request.Nope", or "Request[3]" for a key that is not a string: what a script assigned to.
void PushMemberPath(lua_State* L, const char* className, int key) {
  switch (lua_type(L, key)) {
    case LUA_TSTRING:
      lua_pushfstring(L, "%s.%s", className, lua_tostring(L, key));
      break;
    case LUA_TNUMBER:
      lua_pushvalue(L, key);  // a copy: lua_tostring converts in place
      lua_pushfstring(L, "%s[%s]", className, lua_tostring(L, -1));
      // Takes the copy out from under the result, so this case too leaves exactly one string.
      lua_remove(L, -2);
      break;
    default:
      lua_pushfstring(L, "%s[<%s>]", className, luaL_typename(L, key));
      break;
  }
}

// Expects the class name in upvalue 2 and the key at stack index 2; both __newindex functions are
// laid out to match.
int RaiseNoSuchProperty(lua_State* L, const char* kind) {
  PushMemberPath(L, lua_tostring(L, lua_upvalueindex(2)), 2);
  lua_pushfstring(L, "%s: no such %s", lua_tostring(L, -1), kind);
  return RaiseText(L, lua_tostring(L, -1));
}

// Upvalues: 1 the setters table, 2 the class name, 3 the methods table, where the indexer's setter
// is stored. A named setter comes first, then the indexer, then an error. Method names are not
// looked up here, so on a class without an indexer assigning to one raises "no such property".
int InstanceNewIndex(lua_State* L) {
  lua_settop(L, 3);
  lua_pushvalue(L, 2);
  if (lua_gettable(L, lua_upvalueindex(1)) == LUA_TNIL) {
    lua_pushstring(L, kIndexSet);
    lua_gettable(L, lua_upvalueindex(3));
    if (const Member* indexer = BoundMember(L, 5)) {
      lua_settop(L, 3);
      return RunBound(L, *indexer);
    }
    lua_settop(L, 3);
    return RaiseNoSuchProperty(L, "property");
  }
  if (const Member* setter = BoundMember(L, 4)) {
    lua_settop(L, 3);
    // Removing the key turns object, key, value into self and one argument, the shape a bound
    // setter expects.
    lua_remove(L, 2);
    return RunBound(L, *setter);
  }
  // Other entries are plain closures such as ReadOnly: the function goes below the three operands
  // and is called with all of them.
  lua_insert(L, 1);
  lua_call(L, 3, 0);
  return 0;
}

// Static functions and class enums sit in the class table itself, so Lua comes here only for keys
// that table lacks. Upvalue 1 is the static getters table, and an unknown name reads as nil.
int StaticIndex(lua_State* L) {
  lua_settop(L, 2);
  lua_pushvalue(L, 2);
  if (lua_gettable(L, lua_upvalueindex(1)) == LUA_TNIL) return 1;
  if (const Member* getter = BoundMember(L, 3)) {
    // A static getter has no self, so even the class table must go, or it would count as an
    // argument.
    lua_settop(L, 0);
    return RunBound(L, *getter);
  }
  // The closure is alone above the operands and gets no arguments; EventGet for a static event
  // needs none.
  lua_call(L, 0, 1);
  return 1;
}

int StaticNewIndex(lua_State* L) {
  lua_settop(L, 3);
  lua_pushvalue(L, 2);
  if (lua_gettable(L, lua_upvalueindex(1)) == LUA_TNIL) return RaiseNoSuchProperty(L, "static property");
  if (const Member* setter = BoundMember(L, 4)) {
    lua_settop(L, 3);
    // Rotating table, key, value by one gives value, table, key. Cutting the stack to 1 then
    // leaves the value as the setter's sole argument.
    lua_rotate(L, 1, 1);
    lua_settop(L, 1);
    return RunBound(L, *setter);
  }
  lua_insert(L, 1);
  lua_call(L, 3, 0);
  return 0;
}

int ReadOnly(lua_State* L) {
  lua_pushfstring(L, "%s: read-only", lua_tostring(L, lua_upvalueindex(1)));
  return RaiseText(L, lua_tostring(L, -1));
}

// Stands in the class table's __call from AddClass on, until DeclareMember replaces it with the
// first declared constructor.
int NoConstructor(lua_State* L) {
  lua_pushfstring(L, "%s: cannot be constructed from Lua", lua_tostring(L, lua_upvalueindex(1)));
  return RaiseText(L, lua_tostring(L, -1));
}

int HandleGc(lua_State* L) {
  Handle* handle = ToHandle(L, 1);
  if (!handle) return RaiseNotHostObject(L, 1, "__gc");
  // Opened only after the check above, because RaiseNotHostObject may jump out and would skip the
  // scope's destructor.
  BindingScope scope(L);
  handle->Release();
  return 0;
}

int HandleEq(lua_State* L) {
  const Handle* a = ToHandle(L, 1);
  const Handle* b = ToHandle(L, 2);
  // The address alone is not enough, as a new object may reuse that of a destroyed one; the
  // lifelines then differ. Handles without an object are not equal to each other here, though Lua
  // finds a value equal to itself without calling __eq.
  lua_pushboolean(L, a && b && a->object && a->object == b->object && a->lifeline == b->lifeline);
  return 1;
}

int HandleToString(lua_State* L) {
  const Handle* handle = ToHandle(L, 1);
  if (!handle) return RaiseNotHostObject(L, 1, "__tostring");
  if (!handle->Get())
    lua_pushfstring(L, "destroyed %s", handle->cls->name.c_str());
  else
    lua_pushfstring(L, "%s: %p", handle->cls->name.c_str(), handle->object);
  return 1;
}

// A member table whose misses fall through to `baseTable` (the base class's table).
int NewMemberTable(lua_State* L, int baseTable) {
  // The parent is consulted at lookup time and not copied, so members added to the base class
  // later show up in its derived classes too.
  lua_newtable(L);
  if (baseTable != LUA_NOREF) {
    lua_createtable(L, 0, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, baseTable);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
  }
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Pops the value on top into the table below it. The write is raw, so no __newindex runs.
void SetField(lua_State* L, const char* key) {
  lua_pushstring(L, key);
  lua_insert(L, -2);
  lua_rawset(L, -3);
}

// Pops the value on top into the global at the dotted `path`, creating the tables on the way.
void PlaceGlobal(lua_State* L, std::string_view path) {
  // For "A.B.C" this walks or creates A and A.B and stores the value as C, replacing what was
  // there. Access is raw throughout, so a metatable that a script put on the globals has no say.
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  std::size_t start = 0;
  for (std::size_t dot = path.find('.'); dot != std::string_view::npos; dot = path.find('.', start)) {
    const std::string_view segment = path.substr(start, dot - start);
    lua_pushlstring(L, segment.data(), segment.size());
    const int type = lua_rawget(L, -2);
    if (type == LUA_TNIL) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushlstring(L, segment.data(), segment.size());
      lua_pushvalue(L, -2);
      lua_rawset(L, -4);
    } else if (type != LUA_TTABLE) {
      // Pops the value that is not a table, the table it was found in and the value to be placed,
      // so the stack is balanced before the throw.
      lua_pop(L, 3);
      throw std::logic_error("Failed to register '" + std::string(path) + "': '" + std::string(segment) +
                             "' is not a table.");
    }
    // Removes the parent from under the child, so each round ends with the value to place and one
    // table above it.
    lua_remove(L, -2);
    start = dot + 1;
  }
  const std::string_view last = path.substr(start);
  lua_pushlstring(L, last.data(), last.size());
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 2);
}

void PushEnumTable(lua_State* L, std::initializer_list<std::pair<std::string_view, std::int64_t>> values) {
  lua_createtable(L, 0, static_cast<int>(values.size()));
  for (const auto& [name, value] : values) {
    lua_pushlstring(L, name.data(), name.size());
    lua_pushinteger(L, static_cast<lua_Integer>(value));
    lua_rawset(L, -3);
  }
}

// The closure keeps the bare address, so the Member must neither move nor die while Lua can call
// it. Core::AddMember therefore allocates each one separately, and growth of the list moves only
// pointers.
void PushMember(lua_State* L, const Member& member) {
  lua_pushlightuserdata(L, const_cast<Member*>(&member));
  lua_pushcclosure(L, Dispatch, 1);
}

// Events: `obj.OnX` is a proxy holding the owner; `proxy:Add(fn)` and `proxy.Add(fn)` both work.
struct EventProxy {
  // Owned by the Core. For an instance event the owning object is the userdata's user value, so
  // this struct holds nothing that needs a __gc.
  const EventAccess* access;
};

int EventGet(lua_State* L) {
  const auto* access = static_cast<const EventAccess*>(lua_touserdata(L, lua_upvalueindex(1)));
  const bool instance = access->owner != nullptr;
  // Each read makes a new proxy. That does no harm to Remove, which finds a subscription by event
  // address and function and not by proxy.
  auto* proxy = static_cast<EventProxy*>(lua_newuserdatauv(L, sizeof(EventProxy), 1));
  proxy->access = access;
  if (instance) {
    // Keeps the owner's userdata reachable for as long as the script holds the proxy.
    lua_pushvalue(L, 1);
    lua_setiuservalue(L, -2, 1);
  }
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kEventMetatableKey);
  lua_setmetatable(L, -2);
  return 1;
}

int ChangeSubscription(lua_State* L, bool add) noexcept {
  BindingScope scope(L);
  Core& core = scope.core();
  std::string display;  // "Request.OnDone:Add", the subject of its errors
  try {
    // EventIndex put the proxy in this upvalue after checking it, so its type is not tested again
    // here.
    const int proxyIndex = lua_upvalueindex(1);
    const auto* proxy = static_cast<const EventProxy*>(lua_touserdata(L, proxyIndex));
    const EventAccess& access = *proxy->access;
    display = access.display + (add ? ":Add" : ":Remove");
    // With `proxy:Add(fn)` the proxy itself is argument 1 and the function argument 2; with
    // `proxy.Add(fn)` the function comes first.
    const int function = lua_rawequal(L, 1, proxyIndex) ? 2 : 1;
    if (lua_type(L, function) != LUA_TFUNCTION)
      throw BindingError("argument 1: function expected, got " + Describe(L, function));
    ReserveStack(L, 2);
    void* object = nullptr;
    // The owner may have been destroyed since the proxy was read, so it is looked up anew on each
    // call. Static events have no owner and leave `object` null.
    if (access.owner) {
      lua_getiuservalue(L, proxyIndex, 1);
      const Handle* handle = ToHandle(L, -1);
      object = handle ? handle->Get() : nullptr;
      if (!object) throw BindingError("self: " + access.owner->name + " expected, got " + Describe(L, -1));
      lua_pop(L, 1);
      object = CastTo(handle->cls, object, access.owner->key);
    }
    const void* event = access.Address(object);
    // Done before the search and before adding, so records whose handler is gone do not pile up.
    core.ForgetEndedSubscriptions();
    if (add) {
      lua_pushvalue(L, function);
      auto [token, subscription] = access.Add(object, Function(MakeSlot(L, display)));
      // The record refers to the subscription weakly while the event's handler owns it, so the
      // record expires once the event drops that handler.
      core.subscriptions.push_back({event, subscription, token});
      return 0;
    }
    // Takes out the oldest match only: a function added twice needs two Remove calls. If nothing
    // matches, the call quietly does nothing.
    for (auto record = core.subscriptions.begin(); record != core.subscriptions.end(); ++record) {
      const auto subscription = record->subscription.lock();
      if (record->event != event || !subscription) continue;
      PushRef(L, subscription->function);
      const bool same = lua_rawequal(L, -1, function);
      lua_pop(L, 1);
      if (!same) continue;
      // Uses the record's token, so it must come before the erase, which also ends the loop
      // because `record` is no longer valid afterwards.
      access.Remove(object, record->token);
      core.subscriptions.erase(record);
      break;
    }
    return 0;
  } catch (...) {
    return StoreCurrentException(core, display);
  }
}

int EventAdd(lua_State* L) {
  const int results = ChangeSubscription(L, true);
  return results < 0 ? RaisePending(L) : results;
}

int EventRemove(lua_State* L) {
  const int results = ChangeSubscription(L, false);
  return results < 0 ? RaisePending(L) : results;
}

// Compares the metatable itself rather than its __name, which other userdata could carry too.
bool IsEventProxy(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return false;
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kEventMetatableKey);
  const bool proxy = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return proxy;
}

int EventIndex(lua_State* L) {
  if (!IsEventProxy(L, 1)) {
    StoreNotHostObject(L, "Event.__index", "Event");
    return RaisePending(L);
  }
  const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
  lua_CFunction change = nullptr;
  if (key && std::string_view(key) == "Add") change = EventAdd;
  if (key && std::string_view(key) == "Remove") change = EventRemove;
  if (!change) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushvalue(L, 1);
  // The proxy travels as an upvalue, which is what lets `proxy.Add(fn)` work without passing it.
  lua_pushcclosure(L, change, 1);
  return 1;
}

}  // namespace

void InstallRuntime(lua_State* L) {
  // Userdata of objects that Lua does not own, by object address, so that one object is one Lua
  // value (usable as a table key); weak, so the cache keeps nothing alive.
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kCacheKey);

  lua_createtable(L, 0, 2);
  lua_pushcfunction(L, EventIndex);
  SetField(L, "__index");
  lua_pushliteral(L, "Event");
  SetField(L, "__name");
  // With __metatable set, getmetatable in a script returns this string instead of the real table.
  lua_pushliteral(L, "Event");
  SetField(L, "__metatable");
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kEventMetatableKey);

  // Stays at the bottom of the main state's stack for the life of the state.
  assert(lua_gettop(L) == HostCall::kMainHandlerIndex - 1);
  lua_pushcfunction(L, HostCall::MessageHandler);
}

Handle* ToHandle(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
  // AddClass files a light userdata in the registry under the address of each class metatable.
  // Userdata from elsewhere has no such mark, so its memory is never read as a Handle.
  const int marker = lua_rawgetp(L, LUA_REGISTRYINDEX, lua_topointer(L, -1));
  lua_pop(L, 2);
  return marker == LUA_TLIGHTUSERDATA ? static_cast<Handle*>(lua_touserdata(L, index)) : nullptr;
}

std::string Describe(lua_State* L, int index) {
  const int type = lua_type(L, index);
  switch (type) {
    case LUA_TNONE:
      return "no value";
    case LUA_TLIGHTUSERDATA:
      return "light userdata";
    case LUA_TUSERDATA: {
      if (const Handle* handle = ToHandle(L, index))
        return handle->Get() ? handle->cls->name : "destroyed " + handle->cls->name;
      std::string name = "userdata";
      if (lua_getmetatable(L, index)) {
        lua_pushliteral(L, "__name");
        // A raw read, so describing a value for an error message cannot run script code.
        if (lua_rawget(L, -2) == LUA_TSTRING) name = lua_tostring(L, -1);
        lua_pop(L, 2);
      }
      return name;
    }
    default:
      return lua_typename(L, type);
  }
}

// Examples: the string a gives "a" in quotes, 3 gives 3, 2.5 gives 2.5 and true gives <boolean>.
// Numbers are not read with lua_tostring, which would change the key in place and upset a lua_next
// traversal.
std::string DescribeKey(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TSTRING: {
      std::string quoted(1, '"');
      quoted.append(lua_tostring(L, index)).push_back('"');
      return quoted;
    }
    case LUA_TNUMBER: {
      if (lua_isinteger(L, index)) return std::to_string(lua_tointeger(L, index));
      // The longest text in this format, such as -1.2345678901234e-300, has 21 characters and
      // fits.
      char text[32];
      std::snprintf(text, sizeof text, "%.14g", lua_tonumber(L, index));
      return text;
    }
    default: {
      std::string shown(1, '<');
      shown.append(luaL_typename(L, index)).push_back('>');
      return shown;
    }
  }
}

// An assignment has one value, so setters leave the position out: "number expected, got string"
// instead of "argument 1: number expected, got string".
std::string ArgumentMessage(const Member& member, int position, const TypeMismatch& mismatch) {
  std::string detail =
      mismatch.expected + " expected, got " + mismatch.got + (mismatch.path.empty() ? "" : " at " + mismatch.path);
  if (member.kind == MemberKind::Setter || member.kind == MemberKind::StaticSetter) return detail;
  return "argument " + std::to_string(position) + ": " + detail;
}

void Core::Release(int ref) {
  // LUA_NOREF and LUA_REFNIL are negative and hold no registry slot.
  if (ref < 0) return;
  // The registry may be touched only on the owner's thread. Elsewhere the reference is queued
  // under the mutex until ReleaseDeferred runs.
  if (std::this_thread::get_id() != owner) {
    std::lock_guard lock(deferredMutex);
    deferred.push_back(ref);
    return;
  }
  if (main) luaL_unref(Current(), LUA_REGISTRYINDEX, ref);
}

void Core::ReleaseDeferred() {
  std::vector<int> refs;
  {
    std::lock_guard lock(deferredMutex);
    // Swapping keeps the lock short and out of the Lua calls below. If the state is already gone,
    // the queued references are simply dropped.
    refs.swap(deferred);
  }
  if (!main) return;
  for (int ref : refs) luaL_unref(Current(), LUA_REGISTRYINDEX, ref);
}

void Core::ForgetEndedSubscriptions() {
  std::erase_if(subscriptions, [](const EventRecord& record) { return record.subscription.expired(); });
}

// The key must not be registered yet: the map would keep its old entry and destroy the new
// ClassInfo, whose address the registry already holds. A base must be registered earlier, since
// its table references are read here.
ClassInfo& Core::AddClass(const void* key, const std::type_info& type, std::string name, std::string qualifiedName,
                          const ClassInfo* base, void* (*toBase)(void*)) {
  auto owned = std::make_unique<ClassInfo>();
  ClassInfo& info = *owned;
  info.key = key;
  info.name = std::move(name);
  info.qualifiedName = std::move(qualifiedName);
  info.base = base;
  info.toBase = toBase;
  const std::string& shownName = info.qualifiedName.empty() ? info.name : info.qualifiedName;

  lua_State* L = Current();
  // PlaceGlobal needs the most when it creates a table: the class table, its copy, the parent, the
  // new table, its key and the new table again make 6.
  ReserveStack(L, 6);
  info.methods = NewMemberTable(L, base ? base->methods : LUA_NOREF);
  info.getters = NewMemberTable(L, base ? base->getters : LUA_NOREF);
  info.setters = NewMemberTable(L, base ? base->setters : LUA_NOREF);
  // These have no parent, so static accessors are not inherited by derived classes.
  info.staticGetters = NewMemberTable(L, LUA_NOREF);
  info.staticSetters = NewMemberTable(L, LUA_NOREF);

  lua_createtable(L, 0, 8);
  lua_pushstring(L, shownName.c_str());
  SetField(L, "__name");
  lua_pushstring(L, shownName.c_str());
  SetField(L, "__metatable");
  // The order of these pushes fixes the upvalue numbers that InstanceIndex uses; change both
  // together.
  lua_rawgeti(L, LUA_REGISTRYINDEX, info.methods);
  lua_rawgeti(L, LUA_REGISTRYINDEX, info.getters);
  lua_pushstring(L, info.name.c_str());
  lua_pushcclosure(L, InstanceIndex, 3);
  SetField(L, "__index");
  // Here the name goes second, where RaiseNoSuchProperty looks for it.
  lua_rawgeti(L, LUA_REGISTRYINDEX, info.setters);
  lua_pushstring(L, info.name.c_str());
  lua_rawgeti(L, LUA_REGISTRYINDEX, info.methods);
  lua_pushcclosure(L, InstanceNewIndex, 3);
  SetField(L, "__newindex");
  // __gc has to be in place before the metatable is given to an object, because Lua marks an
  // object for finalization at that moment.
  lua_pushstring(L, info.name.c_str());
  lua_pushcclosure(L, HandleGc, 1);
  SetField(L, "__gc");
  lua_pushcfunction(L, HandleEq);
  SetField(L, "__eq");
  lua_pushstring(L, info.name.c_str());
  lua_pushcclosure(L, HandleToString, 1);
  SetField(L, "__tostring");
  lua_pushlightuserdata(L, &info);
  // The mark that ToHandle looks for. The reference taken next keeps the metatable alive, so its
  // address cannot pass to another table.
  lua_rawsetp(L, LUA_REGISTRYINDEX, lua_topointer(L, -2));
  info.metatable = luaL_ref(L, LUA_REGISTRYINDEX);

  lua_newtable(L);
  lua_createtable(L, 0, 5);
  lua_rawgeti(L, LUA_REGISTRYINDEX, info.staticGetters);
  lua_pushcclosure(L, StaticIndex, 1);
  SetField(L, "__index");
  lua_rawgeti(L, LUA_REGISTRYINDEX, info.staticSetters);
  lua_pushstring(L, info.name.c_str());
  lua_pushcclosure(L, StaticNewIndex, 2);
  SetField(L, "__newindex");
  lua_pushstring(L, info.name.c_str());
  lua_pushcclosure(L, NoConstructor, 1);
  SetField(L, "__call");
  lua_pushstring(L, shownName.c_str());
  SetField(L, "__name");
  lua_pushstring(L, shownName.c_str());
  SetField(L, "__metatable");
  lua_setmetatable(L, -2);
  if (!info.qualifiedName.empty()) {
    // PlaceGlobal pops this copy; the original is left for the reference below.
    lua_pushvalue(L, -1);
    PlaceGlobal(L, info.qualifiedName);
  }
  info.classTable = luaL_ref(L, LUA_REGISTRYINDEX);

  classesByType.emplace(std::type_index(type), &info);
  // Moving the pointer leaves the ClassInfo where it is, so the addresses handed out above stay
  // valid.
  classes.emplace(key, std::move(owned));
  return info;
}

Member& Core::AddMember(MemberKind kind, std::string display, const ClassInfo* owner) {
  members.push_back(std::make_unique<Member>(Member{kind, std::move(display), owner, {}}));
  return *members.back();
}

// Pops the value on top. For nil, luaL_ref yields the negative LUA_REFNIL, which Core::Release
// ignores. The slot is given a share of the Core, so the Core must be owned by a shared_ptr.
std::shared_ptr<const RefSlot> MakeSlot(lua_State* L, std::string name) {
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  return std::make_shared<const RefSlot>(CoreOf(L).shared_from_this(), ref, std::move(name));
}

void ThrowForeignReference(const RefSlot& slot) {
  throw std::runtime_error("Failed to pass Lua value '" + slot.name + "': it belongs to another Lua environment.");
}

// lua_checkstack reports failure by its result, so callers holding C++ objects get an exception
// that unwinds them properly instead of a Lua error.
void ReserveStack(lua_State* L, int slots) {
  if (!lua_checkstack(L, slots)) throw std::runtime_error("Failed to call into Lua: the Lua stack is full.");
}

// Call it only from a catch block: the rethrow below needs a current exception and would otherwise
// end the program. The stored text looks like "Tally:Add: argument 1: number expected, got
// string", and RaisePending puts the script position in front.
int StoreCurrentException(Core& core, std::string_view subject) noexcept {
  core.pendingError.assign(subject);
  if (!subject.empty()) core.pendingError += ": ";
  core.pendingWhere = true;
  try {
    throw;
  } catch (const LuaError& error) {
    if (!error.traceback().empty()) {
      // Raised by Lua code in a nested call (only those carry a traceback): it names its own line.
      core.pendingError = error.message();
      core.pendingWhere = false;
    } else {
      core.pendingError += error.message();
    }
  } catch (const std::exception& error) {
    core.pendingError += error.what();
  } catch (...) {
    core.pendingError += "unknown C++ exception";
  }
  return -1;
}

int RaisePending(lua_State* L) {
  Core& core = CoreOf(L);
  // The operands are no longer needed, and emptying the stack makes room for the message.
  lua_settop(L, 0);
  if (core.pendingWhere)
    PushWhere(L);
  else
    lua_pushliteral(L, "");
  // The text is copied into Lua before the Core's string is cleared. No std::string may live in
  // this frame, as the raise can skip its destructor.
  lua_pushlstring(L, core.pendingError.data(), core.pendingError.size());
  core.pendingError.clear();
  lua_concat(L, 2);
  return lua_error(L);
}

void HostCall::ThrowUnusable(const RefSlot* slot) {
  if (!slot) throw LuaError("Failed to use a Lua reference: it is nil.");
  throw LuaError("Failed to use Lua value '" + slot->name + "': its Lua environment is disposed.");
}

void HostCall::ThrowOffThread(const RefSlot* slot) {
  throw LuaError("Failed to call Lua value '" + slot->name +
                 "': it runs only on the thread that uses its Lua environment, not on this one.");
}

void HostCall::ThrowCallError() {
  const char* text = lua_tostring(m_L, -1);
  std::string message = text ? text : "(error object is not a string)";
  std::string traceback;
  if (lua_rawgetp(m_L, LUA_REGISTRYINDEX, &kTracebackKey) == LUA_TSTRING) traceback = lua_tostring(m_L, -1);
  // Cleared after use, because a memory error does not run the message handler and would otherwise
  // be reported with the traceback of an earlier failure.
  lua_pushnil(m_L);
  lua_rawsetp(m_L, LUA_REGISTRYINDEX, &kTracebackKey);
  throw LuaError(std::move(message), std::move(traceback));
}

// Expects the table at index 1 and the key on top. The lookup may run metamethods and raise, so
// this is meant to run inside a protected call, as is ProtectedSet.
int ProtectedGet(lua_State* L) {
  lua_gettable(L, 1);
  return 1;
}

int ProtectedSet(lua_State* L) {
  lua_settable(L, 1);
  return 0;
}

void PushShared(lua_State* L, const ClassInfo& cls, void* object, std::shared_ptr<void> keep) {
  ReserveStack(L, 4);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kCacheKey);
  if (lua_rawgetp(L, -1, object) == LUA_TUSERDATA) {
    const auto* cached = static_cast<const Handle*>(lua_touserdata(L, -1));
    // An object and its first member can share an address, so a hit must also match the class and
    // the kind of ownership. Otherwise a new handle is made and takes over the cache entry.
    if (cached->cls == &cls && cached->ownership == Ownership::Shared && cached->object == object) {
      lua_remove(L, -2);
      return;
    }
  }
  lua_pop(L, 1);
  void* storage = nullptr;
  // A size of 0 asks for a bare handle without room for an object.
  Handle& handle = PushOwned(L, cls, 0, 0, &storage);
  handle.ownership = Ownership::Shared;
  // The userdata now shares ownership, so the object lives at least as long as this handle holds
  // it.
  handle.shared = std::move(keep);
  handle.object = object;
  lua_pushvalue(L, -1);
  lua_rawsetp(L, -3, object);
  lua_remove(L, -2);
}

void PushWeak(lua_State* L, const ClassInfo& cls, void* object, std::shared_ptr<engine::Lifeline> lifeline) {
  ReserveStack(L, 4);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kCacheKey);
  if (lua_rawgetp(L, -1, object) == LUA_TUSERDATA) {
    // The address may be reused by a new object once the old one is destroyed: the lifeline tells.
    const auto* cached = static_cast<const Handle*>(lua_touserdata(L, -1));
    if (cached->cls == &cls && cached->lifeline == lifeline) {
      lua_remove(L, -2);
      return;
    }
  }
  lua_pop(L, 1);
  void* storage = nullptr;
  Handle& handle = PushOwned(L, cls, 0, 0, &storage);
  handle.ownership = Ownership::Weak;
  // This keeps the lifeline alive, not the object, which the engine can still destroy while Lua
  // holds the handle.
  handle.lifeline = std::move(lifeline);
  handle.object = object;
  lua_pushvalue(L, -1);
  lua_rawsetp(L, -3, object);
  lua_remove(L, -2);
}

Handle& PushOwned(lua_State* L, const ClassInfo& cls, std::size_t size, std::size_t align, void** storage) {
  static_assert(alignof(Handle) <= 8, "Lua aligns userdata to 8 bytes");
  // An object aligned to more than 8 bytes cannot live inside a userdata. `*storage` is then null,
  // as it is for size 0, and the caller has to keep the object elsewhere. Otherwise it is raw
  // memory in which the caller constructs the object.
  const bool inside = size > 0 && align <= 8;
  // Rounds the header up to the object's alignment: if the header took 60 bytes, align 8 would
  // give (60 + 7) / 8 * 8 = 64.
  const std::size_t offset = inside ? (sizeof(Handle) + align - 1) / align * align : sizeof(Handle);
  void* memory = lua_newuserdatauv(L, inside ? offset + size : sizeof(Handle), 0);
  // Must precede lua_setmetatable: from then on the collector may call __gc, which reads the
  // Handle.
  auto* handle = new (memory) Handle();
  handle->cls = &cls;
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.metatable);
  lua_setmetatable(L, -2);
  *storage = inside ? static_cast<char*>(memory) + offset : nullptr;
  return *handle;
}

Member& DeclareMember(Core& core, ClassInfo& cls, MemberKind kind, std::string_view name) {
  // The kind is part of the key, so a getter and a setter of one name are separate members. When
  // the key exists, its Member is returned for another overload and the Lua tables stay as they
  // are.
  const std::string key = std::to_string(static_cast<int>(kind)) + ":" + std::string(name);
  if (auto found = cls.members.find(key); found != cls.members.end()) return *found->second;

  std::string display = cls.name;
  int table = LUA_NOREF;
  bool instance = false;
  switch (kind) {
    case MemberKind::Method:
      display += ":" + std::string(name);
      table = cls.methods;
      instance = true;
      break;
    case MemberKind::Getter:
    case MemberKind::Setter:
      display += "." + std::string(name);
      table = kind == MemberKind::Getter ? cls.getters : cls.setters;
      instance = true;
      break;
    case MemberKind::Static:
      display += "." + std::string(name);
      table = cls.classTable;
      break;
    case MemberKind::StaticGetter:
    case MemberKind::StaticSetter:
      display += "." + std::string(name);
      table = kind == MemberKind::StaticGetter ? cls.staticGetters : cls.staticSetters;
      break;
    case MemberKind::Constructor:
      break;
  }
  // Only instance kinds record an owner, which SelfOf needs to check and convert self.
  Member& member = core.AddMember(kind, std::move(display), instance ? &cls : nullptr);
  cls.members.emplace(key, &member);

  lua_State* L = core.Current();
  ReserveStack(L, 4);
  if (kind == MemberKind::Constructor) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.classTable);
    // The C function returns the real metatable in spite of its __metatable field.
    lua_getmetatable(L, -1);
    PushMember(L, member);
    SetField(L, "__call");
    lua_pop(L, 2);
  } else {
    lua_rawgeti(L, LUA_REGISTRYINDEX, table);
    lua_pushlstring(L, name.data(), name.size());
    PushMember(L, member);
    // The raw write goes into the class's own table, in front of an inherited member of that name.
    // Overloads of the base class are hidden by it, not merged.
    lua_rawset(L, -3);
    lua_pop(L, 1);
  }
  return member;
}

// Bound as a plain C function and not through Dispatch, because SelfOf would raise for the very
// objects this has to answer for.
void DeclareNullCheck(Core& core, ClassInfo& cls, std::string_view name) {
  lua_State* L = core.Current();
  ReserveStack(L, 3);
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.methods);
  lua_pushlstring(L, name.data(), name.size());
  lua_pushcfunction(L, IsNull);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  cls.nullChecks.emplace_back(name);
}

// Call this once registration is complete, or types bound later are reported too. Each missing
// type gets one line, naming the first member or event found to use it.
std::vector<std::string> UnregisteredHostTypes(const Core& core) {
  std::vector<std::pair<const std::string*, HostTypeUse>> uses;
  std::vector<HostTypeUse> types;
  for (const auto& member : core.members) {
    for (const auto& overload : member->overloads) {
      types.clear();
      overload->AddHostTypes(types);
      for (const HostTypeUse& use : types) uses.push_back({&member->display, use});
    }
  }
  for (const auto& event : core.events) {
    types.clear();
    event->AddHostTypes(types);
    for (const HostTypeUse& use : types) uses.push_back({&event->display, use});
  }
  std::vector<std::string> lines;
  std::vector<const void*> reported;
  for (const auto& [display, use] : uses) {
    if (core.Find(use.key) || std::find(reported.begin(), reported.end(), use.key) != reported.end()) continue;
    reported.push_back(use.key);
    int status = 0;
    char* readable = abi::__cxa_demangle(use.type->name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : use.type->name();
    // The demangled name is allocated with malloc and belongs to the caller; freeing null after a
    // failure is harmless.
    std::free(readable);
    // 8 is the length of "harbor::". Only a leading prefix goes; one inside template arguments
    // stays.
    if (name.starts_with("harbor::")) name.erase(0, 8);
    lines.push_back(name + " (" + *display + ")");
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

void DeclareReadOnly(Core& core, ClassInfo& cls, std::string_view name, bool isStatic) {
  const MemberKind setter = isStatic ? MemberKind::StaticSetter : MemberKind::Setter;
  // Forgets a setter declared earlier. Without this, a later setter would join the old Member,
  // whose closure is no longer in the table, and the property would stay read-only.
  cls.members.erase(std::to_string(static_cast<int>(setter)) + ":" + std::string(name));
  lua_State* L = core.Current();
  ReserveStack(L, 4);
  lua_rawgeti(L, LUA_REGISTRYINDEX, isStatic ? cls.staticSetters : cls.setters);
  lua_pushlstring(L, name.data(), name.size());
  const std::string display = cls.name + "." + std::string(name);
  lua_pushstring(L, display.c_str());
  lua_pushcclosure(L, ReadOnly, 1);
  // Stored in the class's own table, so a writable property of the same name in a base class is
  // not reached either.
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

void DeclareEvent(Core& core, ClassInfo& cls, std::string_view name, std::unique_ptr<EventAccess> event) {
  event->display = cls.name + "." + std::string(name);
  const bool instance = event->owner != nullptr;
  lua_State* L = core.Current();
  ReserveStack(L, 4);
  // An event is stored as a getter: reading `obj.OnX` runs EventGet, which returns the proxy.
  lua_rawgeti(L, LUA_REGISTRYINDEX, instance ? cls.getters : cls.staticGetters);
  lua_pushlstring(L, name.data(), name.size());
  lua_pushlightuserdata(L, event.get());
  lua_pushcclosure(L, EventGet, 1);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  // The closure above holds the bare address, which survives the move into the Core's list.
  // `event` is empty from here on, which is why `instance` was worked out earlier.
  core.events.push_back(std::move(event));
  cls.events.emplace_back(std::string(name), !instance);
  DeclareReadOnly(core, cls, name, !instance);
}

void PlaceClassAlias(Core& core, const ClassInfo& cls, std::string_view path) {
  lua_State* L = core.Current();
  ReserveStack(L, 4);
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.classTable);
  PlaceGlobal(L, path);
}

// Unlike DeclareMember, this does not look for an earlier function of the same name: a second
// declaration replaces the first in Lua, so overloads have to be passed together.
Member& DeclareFunction(Core& core, std::string_view path, std::string_view name) {
  std::string qualified = path.empty() ? std::string(name) : std::string(path) + "." + std::string(name);
  Member& member = core.AddMember(MemberKind::Static, qualified, nullptr);
  lua_State* L = core.Current();
  ReserveStack(L, 6);
  PushMember(L, member);
  PlaceGlobal(L, qualified);
  return member;
}

void DeclareEnum(Core& core, std::string_view path, std::string_view name,
                 std::initializer_list<std::pair<std::string_view, std::int64_t>> values) {
  lua_State* L = core.Current();
  ReserveStack(L, 6);
  PushEnumTable(L, values);
  std::string qualified = path.empty() ? std::string(name) : std::string(path) + "." + std::string(name);
  PlaceGlobal(L, qualified);
  // Moves the string out, so it has to follow PlaceGlobal, which reads it.
  core.enums.push_back({std::move(qualified), {values.begin(), values.end()}});
}

void DeclareClassEnum(Core& core, ClassInfo& cls, std::string_view name,
                      std::initializer_list<std::pair<std::string_view, std::int64_t>> values) {
  lua_State* L = core.Current();
  ReserveStack(L, 5);
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.classTable);
  lua_pushlstring(L, name.data(), name.size());
  PushEnumTable(L, values);
  // An ordinary assignment would reach StaticNewIndex and fail with "no such static property".
  lua_rawset(L, -3);
  lua_pop(L, 1);
  cls.enums.push_back({std::string(name), {values.begin(), values.end()}});
}

}  // namespace harbor::luabind::detail

namespace harbor::luabind {

void LogLuaException(const std::exception& failure) {
  // The dynamic type decides: a LuaError carries its traceback separately, and the log receives it
  // as a separate argument.
  if (const auto* lua = dynamic_cast<const LuaError*>(&failure)) {
    engine::Log::Write(engine::LogType::Error, "LuaException: " + lua->message(), lua->traceback());
    return;
  }
  engine::Log::Write(engine::LogType::Error, std::string("LuaException: ") + failure.what());
}

}  // namespace harbor::luabind
