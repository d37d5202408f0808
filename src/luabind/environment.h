// A Lua environment: one Lua state with the standard libraries, built-in modules, `require`
// loaders, host classes and the "IsNull" helper. Native headers use this header without Lua's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "luabind/error.h"
#include "luabind/ref.h"

struct lua_State;

namespace harbor::luabind {

namespace detail {
struct Core;
}
template <typename T>
class ClassBuilder;
class NamespaceBuilder;

struct EnvironmentOptions {
  // Keep Lua's own `require` searchers of package.path and package.cpath after the host loaders.
  // Off for the game: its code comes only from the host loaders, never from loose files or native
  // libraries found on disk. Tools and benchmarks turn it on.
  bool fileSearchers = false;
  // Accept precompiled chunks in Run, Compile, the loaders and Lua's `load`. Off: Lua does not
  // verify bytecode, so a damaged or forged chunk could corrupt memory.
  bool binaryChunks = false;
};

// The code of a module, owned or borrowed from storage that the loader keeps alive at least for
// the duration of the loader call.
class ModuleCode {
 public:
  explicit ModuleCode(std::vector<std::uint8_t> owned) : m_owned(std::move(owned)), m_bytes(m_owned) {}
  static ModuleCode Borrow(std::span<const std::uint8_t> bytes) { return ModuleCode(bytes); }

  ModuleCode(ModuleCode&& other) noexcept { *this = std::move(other); }
  ModuleCode& operator=(ModuleCode&& other) noexcept {
    const bool owned = other.m_bytes.data() == other.m_owned.data();
    m_owned = std::move(other.m_owned);
    m_bytes = owned ? std::span<const std::uint8_t>(m_owned) : other.m_bytes;
    return *this;
  }

  std::span<const std::uint8_t> bytes() const { return m_bytes; }

 private:
  explicit ModuleCode(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
  std::vector<std::uint8_t> m_owned;
  std::span<const std::uint8_t> m_bytes;
};

// A `require` loader: the code of the named module, or none when it does not have it. Loaders are
// asked in the order they were added, after package.preload (the built-in modules) and before
// Lua's file searchers (when those are kept). The first one that has the module wins. A loader
// that throws fails the `require` with its message.
using Loader = std::function<std::optional<ModuleCode>(std::string_view moduleName)>;

// The opener of a built-in module: a Lua C function returning the module table.
using ModuleOpener = int (*)(lua_State*);

// Owns one Lua state. Confined to one thread at a time: the thread that created it, or a thread
// that the owner hands it to with a Lease while it does not touch it. Lua errors come back
// as LuaError; memory exhaustion while a binding holds C++ objects ends the process.
class Environment {
 public:
  explicit Environment(EnvironmentOptions options = {});
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // Closes the Lua state; afterwards every use of the environment or its references throws
  // LuaError. A second call does nothing. Throws std::logic_error while Lua code is running.
  void Dispose();
  bool disposed() const;

  // Compiles and runs a chunk. The chunk name is Lua's: "Main" shows as [string "Main"] in
  // messages, "@path" as path, "=text" as text.
  void Run(std::string_view code, std::string_view chunkName);
  void Run(std::span<const std::uint8_t> code, std::string_view chunkName);
  // Compiles without running; a syntax error throws LuaError.
  Function Compile(std::string_view code, std::string_view chunkName);
  Function Compile(std::span<const std::uint8_t> code, std::string_view chunkName);

  // `require(name)` returns what `opener` returns; registered in package.preload.
  void AddBuiltinModule(const std::string& name, ModuleOpener opener);
  void AddLoader(Loader loader);

  Table Globals() const;
  Table NewTable() const;
  // The global as a function; nil when absent. Templates in "luabind/luabind.h".
  Function GetFunction(std::string_view name) const;
  template <typename T>
  T Global(std::string_view name) const;
  template <typename T>
  void SetGlobal(std::string_view name, T&& value) const;

  // Host classes: `Class<T>("X")` is the global X, `Namespace("WireKit").Class<T>("X")` is
  // WireKit.X. Templates in "luabind/luabind.h".
  template <typename T, typename Base = void>
  ClassBuilder<T> Class(std::string_view name);
  NamespaceBuilder Namespace(std::string_view name);
  // A global table of name to number.
  void Enum(std::string_view name, std::initializer_list<std::pair<std::string_view, std::int64_t>> values);

  // Housekeeping, once a second: gives back the slots of references dropped on other threads and
  // forgets event subscriptions whose event is gone.
  void Tick();
  void FullCollect();
  // Generational collection suits building up a large, long-lived heap (loading code); the
  // default incremental mode suits a running game.
  void UseGenerationalCollector(bool generational);
  std::size_t HeapSizeBytes() const;
  // The heap size as Lua counts it, in whole kilobytes.
  int HeapSizeKilobytes() const;

  // Names the global function to call when the application exits; RunExitFunction calls it (when
  // the global is a function), logging a Lua error as "LuaException: " + message.
  void SetExitFunction(std::string globalName);
  void RunExitFunction();

  // For callers that hand the environment to another thread; the environment never takes it.
  std::mutex& monitor() { return m_monitor; }
  // Hands the environment to the calling thread while it lives: holds `monitor()` and makes this
  // thread the one on which Lua functions run; the previous thread gets it back at the end.
  class Lease {
   public:
    explicit Lease(Environment& env);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

   private:
    Environment& m_env;
    std::lock_guard<std::mutex> m_lock;
    std::thread::id m_previous;
  };
  // The main Lua state, for binding code that needs the raw API. Null once disposed. Leave its
  // stack as found: the bottom slot holds the message handler of calls from the host.
  lua_State* state() const;
  const std::shared_ptr<detail::Core>& core() const { return m_core; }

 private:
  std::shared_ptr<detail::Core> m_core;
  std::mutex m_monitor;
};

}  // namespace harbor::luabind
