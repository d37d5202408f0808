// Internals of the binding layer: the per-environment core, the handle that every host object is
// inside Lua, class metadata, bound members and the one helper that raises Lua errors.
#pragma once

#include <lua.hpp>

#include <atomic>
#include <cassert>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/object.h"
#include "luabind/environment.h"
#include "luabind/heap.h"
#include "luabind/ref.h"

// Lua's longjmp-based errors skip C++ destructors. Every binding therefore runs its C++ part in a
// noexcept function that records a failure as the core's pending error, and raises it with
// RaisePending only after that function has returned. Inside the C++ part only Lua calls that
// cannot raise are used (raw access, pushes; memory exhaustion there ends the process).

namespace harbor::luabind::detail {

// Identity of a C++ type, the same in every translation unit.
template <typename T>
const void* TypeKey() {
  static const char key = 0;
  return &key;
}

struct Member;

// A table of name to number that a binding file declared.
struct EnumInfo {
  std::string name;  // as placed: "Ease" in a class table, "Lattice.AdState" among the globals
  std::vector<std::pair<std::string, std::int64_t>> values;
};

// A host class that a member's values cross as (see HostTypesOf).
struct HostTypeUse {
  const void* key;
  const std::type_info* type;
};

struct ClassInfo {
  const void* key = nullptr;
  std::string name;           // "HttpRequest": members in messages read 'HttpRequest:Send'
  std::string qualifiedName;  // "WireKit.HttpRequest"; empty for classes without a class table
  const ClassInfo* base = nullptr;
  void* (*toBase)(void*) = nullptr;  // a pointer to this class as one to `base`
  // Registry references of the instance metatable and the member tables.
  int metatable = LUA_NOREF;
  int methods = LUA_NOREF;
  int getters = LUA_NOREF;
  int setters = LUA_NOREF;
  int classTable = LUA_NOREF;
  int staticGetters = LUA_NOREF;
  int staticSetters = LUA_NOREF;
  std::unordered_map<std::string, Member*> members;  // by kind and name, to add overloads
  std::vector<std::pair<std::string, bool>> events;  // name, and whether it is static
  std::vector<EnumInfo> enums;                       // tables of the class table
  std::vector<std::string> nullChecks;               // methods that answer whether the object is gone
};

// `object` (pointing to an object of `from`) as a pointer to the class with `key`, or null when
// that class is neither `from` nor one of its bases.
inline void* CastTo(const ClassInfo* from, void* object, const void* key) {
  for (; from; from = from->base) {
    if (from->key == key) return object;
    if (!from->toBase) return nullptr;
    object = from->toBase(object);
  }
  return nullptr;
}

inline bool IsA(const ClassInfo* from, const void* key) {
  for (; from; from = from->base)
    if (from->key == key) return true;
  return false;
}

enum class Ownership : std::uint8_t { Lua, Shared, Weak };

// The payload of every host object's userdata. Lua-owned objects are destroyed by __gc; shared
// ones are kept alive by `shared`; weak ones (engine objects) read as gone once the lifeline is
// cleared.
struct Handle {
  const ClassInfo* cls = nullptr;
  void* object = nullptr;  // an object of `cls`; null until a Lua-owned object is constructed
  Ownership ownership = Ownership::Lua;
  void (*destroy)(void*) = nullptr;  // Lua-owned: destroys `owned`
  void* owned = nullptr;
  std::shared_ptr<void> shared;
  std::shared_ptr<engine::Lifeline> lifeline;

  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Release(); }

  // Empties the handle, destroying a Lua-owned object; an empty handle reads as destroyed. Runs
  // once however often __gc is called: the handle is empty before the object's destructor runs.
  void Release() {
    void (*destroyOwned)(void*) = std::exchange(destroy, nullptr);
    void* ownedObject = std::exchange(owned, nullptr);
    object = nullptr;
    std::shared_ptr<void> keep = std::move(shared);
    std::shared_ptr<engine::Lifeline> line = std::move(lifeline);
    if (destroyOwned) destroyOwned(ownedObject);
  }

  void* Get() const {
    if (ownership == Ownership::Weak) return lifeline && lifeline->object ? object : nullptr;
    return object;
  }
};

// The handle at `index`, or null when the value there is not a host object. A host object is a
// userdata whose metatable is one the registry lists as a class's: scripts cannot reach the
// registry, nor (through __metatable) the metatables themselves.
Handle* ToHandle(lua_State* L, int index);

// The Lua value at `index` as messages name it: "nil", "no value", "SceneObject",
// "destroyed SceneObject".
std::string Describe(lua_State* L, int index);
// A table key for a message path: "3", "\"name\"".
std::string DescribeKey(lua_State* L, int index);

// A conversion that met the wrong kind of value; the binding turns it into a message naming the
// member and argument. `path` locates the value inside a table argument ("[3]", "[\"x\"]").
struct TypeMismatch {
  std::string expected;
  std::string got;
  std::string path;
};

// A call the binding refuses; its text is what went wrong, after the member's name
// ("argument 2: string expected, got nil").
class BindingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class MemberKind : std::uint8_t { Method, Getter, Setter, Static, StaticGetter, StaticSetter, Constructor };

struct ParameterType {
  std::string type;
  bool optional = false;  // Lua may leave it out (or pass nil)
};

// One callable signature of a member.
class Overload {
 public:
  virtual ~Overload() = default;
  // Lua arguments accepted, after self (instance members) or the class table (constructors).
  virtual int MinArgs() const = 0;
  virtual int MaxArgs() const = 0;
  // Position (from 1) of the first of `count` arguments from `first` that no parameter accepts,
  // or 0 when all are accepted.
  virtual int Mismatch(lua_State* L, int first, int count) const = 0;
  // What the parameter at argument `position` accepts ("string", "SceneObject").
  virtual std::string Expected(lua_State* L, int position) const = 0;
  virtual std::string Signature(lua_State* L) const = 0;  // "(string, integer)"
  // The parameters Lua passes, in order, and the results it gets back, as Lua type or class names.
  virtual std::vector<ParameterType> Parameters(lua_State* L) const = 0;
  virtual std::vector<std::string> Results(lua_State* L) const = 0;
  // Converts the arguments, calls, pushes the results and returns their number. Throws on error.
  virtual int Invoke(lua_State* L, void* self, int first, int count, const Member& member) const = 0;
  // Appends the host classes that the parameters and results cross as.
  virtual void AddHostTypes(std::vector<HostTypeUse>& out) const = 0;
};

struct Member {
  MemberKind kind;
  std::string display;           // "HttpRequest:SetHeader", "HttpRequest.Create", "HttpRequest.Url";
                                 // "HttpRequest" for the constructor
  const ClassInfo* owner;        // the class of self; null for statics and free functions
  std::vector<std::unique_ptr<Overload>> overloads;
};

// The member behind a binding closure at `index`, or null for other functions (event getters,
// read-only setters).
const Member* BoundMember(lua_State* L, int index);

// "argument 2: string expected, got nil"; for setters, which take one value, "string expected,
// got nil". The member's name goes before it when the error is raised.
std::string ArgumentMessage(const Member& member, int position, const TypeMismatch& mismatch);

// A Lua handler subscribed to a host event; it lives as long as the event keeps the handler.
struct Subscription {
  Function function;
};

// One event member of a class (or a static event): subscribes Lua functions to the host event.
class EventAccess {
 public:
  virtual ~EventAccess() = default;
  // `object` points to an object of `owner` (null for static events).
  virtual std::pair<std::uint64_t, std::shared_ptr<Subscription>> Add(void* object, Function function) const = 0;
  virtual void Remove(void* object, std::uint64_t token) const = 0;
  virtual const void* Address(void* object) const = 0;
  // Appends the host classes that the event's arguments cross as.
  virtual void AddHostTypes(std::vector<HostTypeUse>& out) const = 0;

  std::string display;             // "SDKManager.OnAdReady"
  const ClassInfo* owner = nullptr;
};

struct EventRecord {
  const void* event;
  std::weak_ptr<Subscription> subscription;  // expires when the event drops the handler
  std::uint64_t token;
};

struct Core : std::enable_shared_from_this<Core> {
  lua_State* main = nullptr;
  // The thread of the innermost binding call, so that host calls back into Lua (and registry
  // updates) use the coroutine that is running.
  lua_State* running = nullptr;
  EnvironmentOptions options;
  std::thread::id owner = std::this_thread::get_id();
  // The thread that may run Lua now: the owner, or a thread holding a Lease. Lua functions
  // refuse to run on any other (a library or platform thread calling a Lua callback).
  std::atomic<std::thread::id> user{owner};
  int activeCalls = 0;  // calls between host and Lua in progress: Dispose is refused then
  // Above 0 while binding code holds C++ objects that a Lua error would skip; memory exhaustion
  // then ends the process instead of raising.
  int unsafeDepth = 0;
  Heap heap;  // the state's memory; given back once the state is closed

  std::vector<Loader> loaders;
  std::unordered_map<const void*, std::unique_ptr<ClassInfo>> classes;
  std::unordered_map<std::type_index, const ClassInfo*> classesByType;
  std::vector<std::unique_ptr<Member>> members;
  std::vector<std::unique_ptr<EventAccess>> events;
  std::vector<EnumInfo> enums;  // those declared outside class tables
  std::vector<EventRecord> subscriptions;
  std::string exitFunction;

  // The error that RaisePending raises; kept here so that nothing needs destroying when it raises.
  std::string pendingError;
  bool pendingWhere = false;  // prefix the caller's position, as luaL_error does
  std::string warning;        // a Lua warning being assembled from pieces

  std::mutex deferredMutex;  // guards `deferred`, which any thread may append to
  std::vector<int> deferred;

  lua_State* Current() const { return running ? running : main; }
  const char* ChunkMode() const { return options.binaryChunks ? "bt" : "t"; }
  void Release(int ref);
  void ReleaseDeferred();
  void ForgetEndedSubscriptions();
  ClassInfo* Find(const void* key) const {
    auto found = classes.find(key);
    return found == classes.end() ? nullptr : found->second.get();
  }
  const ClassInfo* FindDynamic(const std::type_info& type) const {
    auto found = classesByType.find(std::type_index(type));
    return found == classesByType.end() ? nullptr : found->second;
  }
  // Creates the class's tables; a non-empty `qualifiedName` places the class table there.
  ClassInfo& AddClass(const void* key, const std::type_info& type, std::string name, std::string qualifiedName,
                      const ClassInfo* base, void* (*toBase)(void*));
  Member& AddMember(MemberKind kind, std::string display, const ClassInfo* owner);
};

// "engine::Sprite (LoadUrlImage.LoadSprite)" for every host class that a member takes or gives
// but that no registration made a Lua class: such a value raises "Failed to pass a host object
// to Lua" at run time. One line per class, naming the first member that uses it.
std::vector<std::string> UnregisteredHostTypes(const Core& core);

// Creates the registry tables the runtime needs in a new state, and leaves the message handler of
// host calls on its empty stack.
void InstallRuntime(lua_State* L);

inline Core& CoreOf(lua_State* L) { return **static_cast<Core**>(lua_getextraspace(L)); }

struct RefSlot {
  std::shared_ptr<Core> core;
  int ref = LUA_NOREF;
  std::string name;
  RefSlot(std::shared_ptr<Core> core, int ref, std::string name)
      : core(std::move(core)), ref(ref), name(std::move(name)) {}
  RefSlot(const RefSlot&) = delete;
  RefSlot& operator=(const RefSlot&) = delete;
  ~RefSlot() { core->Release(ref); }
};

// Pops the value on top of the stack into a new registry slot.
std::shared_ptr<const RefSlot> MakeSlot(lua_State* L, std::string name);
[[noreturn]] void ThrowForeignReference(const RefSlot& slot);

// Pushes the referenced value (nil for a nil reference). Throws when the reference belongs to
// another environment.
inline void PushRef(lua_State* L, const Reference& ref) {
  const RefSlot* slot = ref.slot().get();
  if (!slot || slot->ref < 0) {
    lua_pushnil(L);
    return;
  }
  if (slot->core.get() != &CoreOf(L)) ThrowForeignReference(*slot);
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot->ref);
}

#ifndef NDEBUG
inline void CheckStack(lua_State* L, int expectedTop) {
  assert(lua_gettop(L) == expectedTop && "a binding left the Lua stack unbalanced");
  (void)L;
  (void)expectedTop;
}
#else
inline void CheckStack(lua_State*, int) {}
#endif

// Makes room for `slots` more values or throws.
void ReserveStack(lua_State* L, int slots);

// Held by every binding for its whole C++ part.
class BindingScope {
 public:
  explicit BindingScope(lua_State* L) : m_core(CoreOf(L)), m_previous(m_core.running) {
    m_core.running = L;
    ++m_core.activeCalls;
    ++m_core.unsafeDepth;
  }
  ~BindingScope() {
    --m_core.unsafeDepth;
    --m_core.activeCalls;
    m_core.running = m_previous;
  }
  BindingScope(const BindingScope&) = delete;
  BindingScope& operator=(const BindingScope&) = delete;
  Core& core() const { return m_core; }

 private:
  Core& m_core;
  lua_State* m_previous;
};

// Records the exception being handled as the pending error, raised as "chunk:line: " + `subject`
// + ": " + the exception's text ("test:3: Crypt.CryptStringWithKey: Failed to ..."). A Lua error
// that Lua code raised in a nested call passes through unchanged: it names its own line. Call
// only inside a catch block. Returns -1 for the binding to return.
int StoreCurrentException(Core& core, std::string_view subject = {}) noexcept;
// Raises the pending error. Called by a binding's C function after its C++ part has returned.
int RaisePending(lua_State* L);

// A host call into Lua: resolves the state of `ref`'s environment, reserves the stack, pushes the
// message handler, and restores the stack top when it ends.
class HostCall {
 public:
  HostCall(const Reference& ref, int slots) {
    const RefSlot* slot = ref.slot().get();
    if (!slot || !slot->core->main) ThrowUnusable(slot);
    if (slot->core->user.load() != std::this_thread::get_id()) ThrowOffThread(slot);
    m_core = slot->core.get();
    m_L = m_core->Current();
    m_base = lua_gettop(m_L);
    if (!m_core->running && m_base == kMainHandlerIndex && slots < kTopLevelRoom) {
      // A call from the top level: its stack holds only the handler, with room guaranteed.
      assert(lua_tocfunction(m_L, kMainHandlerIndex) == MessageHandler);
      m_handler = kMainHandlerIndex;
    } else {
      ReserveStack(m_L, slots + 1);
      lua_pushcfunction(m_L, MessageHandler);
      m_handler = m_base + 1;
    }
    ++m_core->activeCalls;
  }
  ~HostCall() {
    if (!m_balanced) lua_settop(m_L, m_base);
    --m_core->activeCalls;
  }
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;

  // The message handler's slot at the bottom of the main state's stack (see InstallRuntime).
  static constexpr int kMainHandlerIndex = 1;
  // Keeps the traceback of a failed call for ThrowCallError.
  static int MessageHandler(lua_State* L);

  lua_State* L() const { return m_L; }
  const Core* core() const { return m_core; }
  // Index of the first result after Call: the called function's slot.
  int results() const { return m_handler == kMainHandlerIndex ? m_base + 1 : m_base + 2; }
  // Calls the function pushed after the message handler with the `args` values above it,
  // keeping `results` results. Throws LuaError on a Lua error.
  void Call(int args, int results) {
    m_balanced = false;  // a host call may make several calls; only the last one's outcome counts
    const int unsafeDepth = m_core->unsafeDepth;
    m_core->unsafeDepth = 0;  // inside the protected call a Lua error skips no C++ frame
    const int status = lua_pcall(m_L, args, results, m_handler);
    m_core->unsafeDepth = unsafeDepth;
    if (status != LUA_OK) ThrowCallError();
    // A top-level call without results leaves the stack as it found it.
    m_balanced = results == 0 && m_handler == kMainHandlerIndex;
  }

 private:
  // Lua guarantees this many free slots above the bottom of the main stack (less the handler).
  static constexpr int kTopLevelRoom = LUA_MINSTACK - 2;
  [[noreturn]] static void ThrowUnusable(const RefSlot* slot);
  [[noreturn]] static void ThrowOffThread(const RefSlot* slot);
  [[noreturn]] void ThrowCallError();

  Core* m_core = nullptr;
  lua_State* m_L = nullptr;
  int m_base = 0;
  int m_handler = 0;
  bool m_balanced = false;
};

// (table, key) -> table[key], and (table, key, value): access through metamethods, run protected.
int ProtectedGet(lua_State* L);
int ProtectedSet(lua_State* L);

// Pushes the host object, reusing the userdata Lua already holds for it.
void PushShared(lua_State* L, const ClassInfo& cls, void* object, std::shared_ptr<void> keep);
void PushWeak(lua_State* L, const ClassInfo& cls, void* object, std::shared_ptr<engine::Lifeline> lifeline);
// Pushes a new inert handle for a Lua-owned object. When the object fits after the handle (`size`
// bytes, `align` at most 8) `storage` points there, else it is null and the object goes on the
// heap. The caller constructs the object and then sets owned, destroy and object.
Handle& PushOwned(lua_State* L, const ClassInfo& cls, std::size_t size, std::size_t align, void** storage);

// Declares a member of `cls` (or returns the one declared before, for another overload) and puts
// its closure where Lua finds it: instance methods, getters, setters, statics, or the class
// table's constructor.
Member& DeclareMember(Core& core, ClassInfo& cls, MemberKind kind, std::string_view name);
// The names of a class's indexer methods (see ClassBuilder::Indexer).
inline constexpr char kIndexGet[] = "[]";
inline constexpr char kIndexSet[] = "[]=";
// IsNull(v): true for nil, a null light userdata (such as rapidjson.null), a host object that is
// gone and an engine object whose destruction is under way. Never raises.
int IsNull(lua_State* L);
// `obj:Name()` is IsNull(obj): it answers for destroyed objects too, where bound methods raise.
void DeclareNullCheck(Core& core, ClassInfo& cls, std::string_view name);
// Makes writing a property of `cls` fail with "X.Name: read-only".
void DeclareReadOnly(Core& core, ClassInfo& cls, std::string_view name, bool isStatic);
// Declares an event member; `event->owner` null makes it static.
void DeclareEvent(Core& core, ClassInfo& cls, std::string_view name, std::unique_ptr<EventAccess> event);
// Makes the class table of `cls` reachable at a second dotted global path too.
void PlaceClassAlias(Core& core, const ClassInfo& cls, std::string_view path);
// A static function `name` in the table at the dotted global path (created when missing).
Member& DeclareFunction(Core& core, std::string_view path, std::string_view name);
// A table of name to number at the dotted global path, or in the class table of `cls`.
void DeclareEnum(Core& core, std::string_view path, std::string_view name,
                 std::initializer_list<std::pair<std::string_view, std::int64_t>> values);
void DeclareClassEnum(Core& core, ClassInfo& cls, std::string_view name,
                      std::initializer_list<std::pair<std::string_view, std::int64_t>> values);

}  // namespace harbor::luabind::detail
