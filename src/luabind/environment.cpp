/*
 * Opens, drives and closes one Lua state whose host-side data lives in a shared Core. OpenState
 * builds the state step by step and keeps the Core pointer in the state's extra space. Compiling
 * and making references go through OpenCore, which throws after disposal, while Tick and the heap
 * sizes then do nothing or give 0. During `require`, FindModule turns a loader's bytes into a
 * chunk and parks failures in Core, so that SearchLoaders raises them once the C++ objects are
 * gone. Dispose closes the state before it empties Core, because finalizers run during the close.
 */
#include "luabind/environment.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "engine/log.h"
#include "luabind/luabind.h"

namespace harbor::luabind {
namespace {

using detail::Core;

static_assert(LUA_EXTRASPACE >= sizeof(Core*), "the core pointer lives in the state's extra space");

// A request of size 0 is a free, for which null is the normal result, so exhaustion means null for
// a positive size. With unsafeDepth at 0 that null goes back to Lua, which can still raise an
// ordinary memory error.
void* Allocate(void* ud, void* block, std::size_t oldSize, std::size_t size) {
  Core& core = *static_cast<Core*>(ud);
  void* resized = core.heap.Reallocate(block, oldSize, size);
  if (!resized && size > 0 && core.unsafeDepth > 0) {
    // Lua would raise, and its longjmp would skip the destructors of the binding's C++ objects.
    std::fputs("[Lua] Lua heap exhausted while a binding holds host objects; stopping.\n", stderr);
    std::abort();
  }
  return resized;
}

// Lua calls this for an error outside a protected call, with the error value on top of the stack.
int Panic(lua_State* L) {
  const char* message = lua_tostring(L, -1);
  std::fprintf(stderr, "[Lua] unprotected Lua error: %s\n", message ? message : "(not a string)");
  std::abort();
}

// Warnings (such as errors inside __gc) go to the log; "@on"/"@off" control messages are ignored.
void Warn(void* ud, const char* message, int toBeContinued) {
  Core& core = *static_cast<Core*>(ud);
  // A control message comes as one whole piece. A piece starting with '@' that continues an
  // earlier one is plain text: "a " (to be continued) and then "@b" is logged once, as "a @b".
  if (core.warning.empty() && !toBeContinued && message[0] == '@') return;
  core.warning += message;
  if (toBeContinued) return;
  engine::Log::Warning("[Lua] warning: " + core.warning);
  core.warning.clear();
}

// The searcher of the host loaders: the chunk of the first loader that has the module.
int FindModule(lua_State* L, const char* name) noexcept {
  detail::BindingScope scope(L);
  Core& core = scope.core();
  const int top = lua_gettop(L);
  try {
    // The size is read again on each pass, so a loader added by a running loader is still asked in
    // this same search.
    for (std::size_t i = 0; i < core.loaders.size(); ++i) {
      const Loader loader = core.loaders[i];  // copied: a loader may add loaders
      const std::optional<ModuleCode> code = loader(name);
      if (!code) continue;
      // The '@' makes Lua show the name as a path: an error in module "ui.main" reads ui.main:3:
      // and not [string "ui.main"]:3:.
      const std::string chunkName = std::string("@") + name;
      const auto bytes = code->bytes();
      detail::ReserveStack(L, 2);
      if (luaL_loadbufferx(L, reinterpret_cast<const char*>(bytes.data()), bytes.size(), chunkName.c_str(),
                           core.ChunkMode()) != LUA_OK) {
        // Raising here would longjmp past the destructors of `loader`, `code` and `chunkName`; the
        // text is stored and -1 tells the caller to raise it.
        core.pendingError = "error loading module '" + std::string(name) + "':\n\t" + lua_tostring(L, -1);
        core.pendingWhere = false;
        return -1;
      }
      // The second result is the loader data: `require` passes it to the chunk after the module
      // name.
      lua_pushstring(L, chunkName.c_str());
      detail::CheckStack(L, top + 2);
      return 2;
    }
    // A string in place of a function means "not found": `require` goes on to the next searcher
    // and puts the string in its final error if none has the module.
    lua_pushfstring(L, "no host loader has module '%s'", name);
    detail::CheckStack(L, top + 1);
    return 1;
  } catch (const std::exception& error) {
    core.pendingError = "error loading module '" + std::string(name) + "': " + error.what();
    core.pendingWhere = true;
    return -1;
  } catch (...) {
    return detail::StoreCurrentException(core);
  }
}

int SearchLoaders(lua_State* L) {
  // This raises on a bad argument, so it must come before FindModule creates C++ objects.
  const char* name = luaL_checkstring(L, 1);
  const int results = FindModule(L, name);
  return results < 0 ? detail::RaisePending(L) : results;
}

// package.searchers: the built-in modules, the host loaders, and Lua's file searchers when kept.
void InstallSearchers(lua_State* L, bool fileSearchers) {
  // `require` reads package.searchers at each call, so swapping the table is enough. In the copies
  // below, -2 is the old table for lua_rawgeti, then the new one for lua_rawseti, as the fetched
  // value has shifted the stack by one.
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "searchers");
  lua_createtable(L, 5, 0);
  lua_rawgeti(L, -2, 1);
  lua_rawseti(L, -2, 1);
  lua_pushcfunction(L, SearchLoaders);
  lua_rawseti(L, -2, 2);
  if (fileSearchers) {
    // The old entries 2, 3 and 4 move to 3, 4 and 5, behind the host loaders at 2.
    for (int i = 2; i <= 4; ++i) {
      lua_rawgeti(L, -2, i);
      lua_rawseti(L, -2, i + 1);
    }
  }
  lua_setfield(L, -3, "searchers");
  lua_pop(L, 2);
}

// Lua's own loading functions, held to source text.
constexpr std::string_view kTextOnlyLoading = R"(
local load, loadfile = load, loadfile
function _G.load(chunk, chunkname, _, ...) return load(chunk, chunkname, "t", ...) end
function _G.loadfile(filename, _, ...) return loadfile(filename, "t", ...) end
function _G.dofile(filename) return assert(loadfile(filename, "t"))() end
)";

// The Core pointer goes in before any coroutine exists, since Lua copies the main thread's extra
// space into new threads. The searchers and the text-only wrappers replace parts of the standard
// libraries, so these must be open first.
void OpenState(Core& core) {
  lua_State* L = lua_newstate(Allocate, &core);
  if (!L) throw std::bad_alloc();
  *static_cast<Core**>(lua_getextraspace(L)) = &core;
  // Set as soon as the state exists: if a later step throws, the constructor finds the state here
  // and closes it.
  core.main = L;
  lua_atpanic(L, Panic);
  lua_setwarnf(L, Warn, &core);
  luaL_openlibs(L);
  detail::InstallRuntime(L);
  InstallSearchers(L, core.options.fileSearchers);
  lua_pushcfunction(L, detail::IsNull);
  lua_setglobal(L, "IsNull");
  // The wrappers ignore the caller's mode: load(c, n, "b", env) becomes load(c, n, "t", env). The
  // environment travels in `...` because Lua treats an explicit nil there differently from no
  // argument.
  if (!core.options.binaryChunks &&
      (luaL_loadbufferx(L, kTextOnlyLoading.data(), kTextOnlyLoading.size(), "=luabind", "t") != LUA_OK ||
       lua_pcall(L, 0, 0, 0) != LUA_OK)) {
    // Copied out of Lua, because the constructor closes the state while the exception is on its
    // way.
    const std::string message = lua_tostring(L, -1);
    throw std::runtime_error("Failed to create the Lua environment: " + message);
  }
}

}  // namespace

Environment::Environment(EnvironmentOptions options) : m_core(std::make_shared<Core>()) {
  m_core->options = options;
  try {
    OpenState(*m_core);
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the state is closed
    // here. `main` is still null when lua_newstate itself failed.
    if (m_core->main) lua_close(m_core->main);
    m_core->main = nullptr;
    throw;
  }
}

// Members are initialized in declaration order, so the lock is held before `user` changes to this
// thread.
Environment::Lease::Lease(Environment& env)
    : m_env(env), m_lock(env.monitor()), m_previous(env.m_core->user.exchange(std::this_thread::get_id())) {}

// The body runs before the members are destroyed, so `user` is restored while the lock is still
// held.
Environment::Lease::~Lease() { m_env.m_core->user.store(m_previous); }

Environment::~Environment() {
  try {
    Dispose();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[Lua] %s\n", error.what());
    std::abort();
  }
}

void Environment::Dispose() {
  Core& core = *m_core;
  if (!core.main) return;
  // Closing now would free the stack on which that Lua code runs.
  if (core.activeCalls > 0) throw std::logic_error("Failed to dispose the Lua environment: Lua code is running.");
  core.running = nullptr;
  // The heap and the tables of Core are still intact for the finalizers; they are emptied only
  // after the close.
  lua_close(core.main);  // runs the finalizers: Lua-owned objects are destroyed here
  core.main = nullptr;
  core.heap.Release();
  core.subscriptions.clear();
  core.events.clear();
  core.members.clear();
  core.classesByType.clear();
  core.classes.clear();
  core.loaders.clear();
  // References dropped on other threads end up in `deferred`, so unlike the containers above it
  // needs its mutex.
  std::lock_guard lock(core.deferredMutex);
  core.deferred.clear();
}

bool Environment::disposed() const { return m_core->main == nullptr; }

lua_State* Environment::state() const { return m_core->main; }

namespace {
Core& OpenCore(const std::shared_ptr<Core>& core) {
  if (!core->main) throw LuaError("Failed to use the Lua environment: it is disposed.");
  return *core;
}
}  // namespace

void Environment::Run(std::string_view code, std::string_view chunkName) { Compile(code, chunkName).Call<void>(); }

void Environment::Run(std::span<const std::uint8_t> code, std::string_view chunkName) {
  Compile(code, chunkName).Call<void>();
}

Function Environment::Compile(std::span<const std::uint8_t> code, std::string_view chunkName) {
  return Compile(std::string_view(reinterpret_cast<const char*>(code.data()), code.size()), chunkName);
}

Function Environment::Compile(std::string_view code, std::string_view chunkName) {
  Core& core = OpenCore(m_core);
  lua_State* L = core.Current();
  detail::ReserveStack(L, 1);
  // A string_view need not end in a zero, which luaL_loadbufferx expects of the name.
  const std::string name(chunkName);
  if (luaL_loadbufferx(L, code.data(), code.size(), name.c_str(), core.ChunkMode()) != LUA_OK) {
    const char* text = lua_tostring(L, -1);
    std::string message = text ? text : "(error object is not a string)";
    // The text was copied above; popping the error leaves the stack as it was found.
    lua_pop(L, 1);
    throw LuaError(std::move(message));
  }
  return Function(detail::MakeSlot(L, "chunk " + name));
}

void Environment::AddBuiltinModule(const std::string& name, ModuleOpener opener) {
  lua_State* L = OpenCore(m_core).Current();
  detail::ReserveStack(L, 2);
  // Creates the preload table if it is missing. Adding a name again replaces its opener, but a
  // module that was already required stays in package.loaded and is not opened again.
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
  lua_pushcfunction(L, opener);
  lua_setfield(L, -2, name.c_str());
  lua_pop(L, 1);
}

void Environment::AddLoader(Loader loader) { OpenCore(m_core).loaders.push_back(std::move(loader)); }

Table Environment::Globals() const {
  lua_State* L = OpenCore(m_core).Current();
  detail::ReserveStack(L, 1);
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  return Table(detail::MakeSlot(L, "_G"));
}

Table Environment::NewTable() const {
  lua_State* L = OpenCore(m_core).Current();
  detail::ReserveStack(L, 1);
  lua_newtable(L);
  return Table(detail::MakeSlot(L, "table"));
}

Function Environment::GetFunction(std::string_view name) const { return Globals().GetFunction(name); }

NamespaceBuilder Environment::Namespace(std::string_view name) {
  return NamespaceBuilder(OpenCore(m_core), std::string(name));
}

void Environment::Enum(std::string_view name, std::initializer_list<std::pair<std::string_view, std::int64_t>> values) {
  detail::DeclareEnum(OpenCore(m_core), {}, name, values);
}

void Environment::Tick() {
  if (!m_core->main) return;
  m_core->ReleaseDeferred();
  m_core->ForgetEndedSubscriptions();
}

void Environment::FullCollect() { lua_gc(OpenCore(m_core).main, LUA_GCCOLLECT); }

void Environment::UseGenerationalCollector(bool generational) {
  lua_gc(OpenCore(m_core).main, generational ? LUA_GCGEN : LUA_GCINC, 0, 0);
}

std::size_t Environment::HeapSizeBytes() const {
  lua_State* L = m_core->main;
  if (!L) return 0;
  // Lua reports whole kilobytes and the remainder apart: 300 and 512 give 300 * 1024 + 512 =
  // 307712 bytes. Slab space that Lua has given back is not counted.
  return static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNT)) * 1024 + static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNTB));
}

int Environment::HeapSizeKilobytes() const { return m_core->main ? lua_gc(m_core->main, LUA_GCCOUNT) : 0; }

void Environment::SetExitFunction(std::string globalName) { m_core->exitFunction = std::move(globalName); }

void Environment::RunExitFunction() {
  if (!m_core->main || m_core->exitFunction.empty()) return;
  try {
    // Looked up at exit and not when the name is set, so a script may define or replace the
    // function in the meantime.
    const Function exit = GetFunction(m_core->exitFunction);
    if (exit) exit.Call<void>();
  } catch (const LuaError& error) {
    LogLuaException(error);
  }
}

}  // namespace harbor::luabind
