// The binding fuzzer: calls every member that the client's Lua can reach (statics, constructors,
// methods, property getters and setters, events) with generated arguments, one class or namespace
// per process so that a crash names its class. The calls are made from Lua (binding_fuzz.lua), as
// a script would make them; this program walks the registry, boots the client and runs frames.
//
//   harbor_binding_fuzz [--calls N | --seconds S] [--seed N] [--jobs J]   every class, each in a child
//   harbor_binding_fuzz --list                                            the classes and namespaces
//   harbor_binding_fuzz --class NAME [--calls N | --seconds S] [--seed N] one class, in this process
#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/client.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/file_io.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "lua/lua_environment_thread.h"
#include "luabind/core.h"
#include "luabind/luabind.h"
#include "luabind/surface.h"
#include "util/path_helper.h"

extern char** environ;

namespace harbor::fuzz {
namespace {

using luabind::detail::ClassInfo;
using luabind::detail::Core;
using luabind::detail::Member;
using luabind::detail::MemberKind;

// Members the fuzzer does not call, each with its reason. A display name ("Class:Method",
// "Class.Property", "Namespace.Function") or a whole class or namespace name.
struct Skip {
  std::string_view name;
  std::string_view reason;
};
constexpr Skip kSkips[] = {
    {"InGameProfiler.Crash", "crashes the process on purpose, as the crash reporter's test"},
};

std::string_view SkipReason(std::string_view name) {
  for (const Skip& skip : kSkips)
    if (skip.name == name) return skip.reason;
  return {};
}

// One class or namespace: what one child process fuzzes.
struct Unit {
  std::string name;
  const ClassInfo* cls = nullptr;       // null for a namespace of free functions
  std::vector<const Member*> functions;  // free functions of a namespace
};

std::string ShownName(const ClassInfo& cls) { return cls.qualifiedName.empty() ? cls.name : cls.qualifiedName; }

// The units in the order the registry's surface lists them; namespaces that hold only
// enumerations have nothing to call.
std::vector<Unit> Units(const Core& core, lua_State* L) {
  std::vector<Unit> units;
  for (const luabind::SurfaceUnit& shown : luabind::ReadSurface(core, L)) {
    Unit unit{shown.name, shown.cls, {}};
    if (!unit.cls)
      for (const luabind::SurfaceMember& member : shown.members)
        if (member.kind == luabind::SurfaceKind::Static) unit.functions.push_back(member.member);
    if (unit.cls || !unit.functions.empty()) units.push_back(std::move(unit));
  }
  return units;
}

// Crash and hang reports name the call in progress, which the Lua side notes before each call.
// The note lives in a file mapping when the driver asks for one (--note-file), so that it survives
// the sanitizers' undefined-behaviour reports, which end the process without any callback.
constexpr std::size_t kCallSize = 2048;
char g_callBuffer[kCallSize] = "(before the first call)";
char* g_call = g_callBuffer;
char g_unit[256] = "";
unsigned g_seed = 0;
constexpr unsigned kCallTimeoutSeconds = 60;

void WriteText(const char* text) {
  for (std::size_t left = std::strlen(text); left > 0;) {
    const ssize_t written = write(STDERR_FILENO, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

void ReportCall(const char* what) {
  WriteText("binding fuzz: ");
  WriteText(what);
  WriteText(" in ");
  WriteText(g_unit);
  WriteText(" calling ");
  WriteText(g_call);
  char seed[64];
  std::snprintf(seed, sizeof seed, " (seed %u)\n", g_seed);
  WriteText(seed);
}

void OnSanitizerDeath() { ReportCall("sanitizer report"); }

void MapNoteFile(const std::string& path) {
  const int file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (file < 0 || ftruncate(file, kCallSize) != 0) throw std::runtime_error("cannot create the note file '" + path + "'");
  void* mapped = mmap(nullptr, kCallSize, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
  close(file);
  if (mapped == MAP_FAILED) throw std::runtime_error("cannot map the note file '" + path + "'");
  g_call = static_cast<char*>(mapped);
  std::memcpy(g_call, g_callBuffer, std::strlen(g_callBuffer) + 1);
}

void OnSignal(int signal) {
  ReportCall(signal == SIGALRM ? "hang" : "crash");
  ::signal(signal == SIGALRM ? SIGABRT : signal, SIG_DFL);
  raise(signal == SIGALRM ? SIGABRT : signal);
}

int NoteCall(lua_State* L) {
  std::size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  length = std::min(length, kCallSize - 1);
  std::memcpy(g_call, text, length);
  g_call[length] = 0;
  alarm(kCallTimeoutSeconds);
  return 0;
}

// Pushes the table of a member for the Lua side: {name, display, kind, arity, fn}.
void PushMember(lua_State* L, const Member& member, int function) {
  static constexpr const char* kKinds[] = {"method", "getter", "setter", "static", "staticGetter", "staticSetter", "constructor"};
  int arity = 0;
  for (const auto& overload : member.overloads) arity = std::max(arity, std::min(overload->MaxArgs(), 8));
  lua_createtable(L, 0, 5);
  const auto separator = member.display.find_last_of(".:");
  lua_pushstring(L, separator == std::string::npos ? member.display.c_str() : member.display.c_str() + separator + 1);
  lua_setfield(L, -2, "name");
  lua_pushstring(L, member.display.c_str());
  lua_setfield(L, -2, "display");
  lua_pushstring(L, kKinds[static_cast<int>(member.kind)]);
  lua_setfield(L, -2, "kind");
  lua_pushinteger(L, arity);
  lua_setfield(L, -2, "arity");
  lua_pushvalue(L, function);
  lua_setfield(L, -2, "fn");
}

// Appends the bound members (and, as {event = name}, the events) of the member table in the
// registry slot `ref` to the array on top of the stack.
void AddMembers(lua_State* L, int ref, bool events, std::vector<std::string>& skipped) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    if (lua_type(L, -1) == LUA_TFUNCTION && lua_type(L, -2) == LUA_TSTRING) {
      if (const Member* member = luabind::detail::BoundMember(L, -1)) {
        if (const std::string_view reason = SkipReason(member->display); !reason.empty()) {
          skipped.push_back(member->display + ": " + std::string(reason));
        } else {
          PushMember(L, *member, lua_gettop(L));
          lua_rawseti(L, -5, static_cast<lua_Integer>(lua_rawlen(L, -5)) + 1);
        }
      } else if (events) {
        lua_createtable(L, 0, 1);
        lua_pushvalue(L, -3);
        lua_setfield(L, -2, "event");
        lua_rawseti(L, -5, static_cast<lua_Integer>(lua_rawlen(L, -5)) + 1);
      }
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

// The fuzz context of a unit: {name, members = {...}, classes = {shown name = true} (the class and
// those derived from it), classTable}.
void PushUnit(lua_State* L, const Core& core, const Unit& unit, std::vector<std::string>& skipped) {
  lua_createtable(L, 0, 4);
  lua_pushstring(L, unit.name.c_str());
  lua_setfield(L, -2, "name");
  lua_newtable(L);
  if (unit.cls) {
    for (const ClassInfo* cls = unit.cls; cls; cls = cls->base) {
      AddMembers(L, cls->methods, false, skipped);
      AddMembers(L, cls->getters, cls == unit.cls, skipped);
      AddMembers(L, cls->setters, false, skipped);
    }
    AddMembers(L, unit.cls->classTable, false, skipped);
    AddMembers(L, unit.cls->staticGetters, true, skipped);
    AddMembers(L, unit.cls->staticSetters, false, skipped);
    lua_rawgeti(L, LUA_REGISTRYINDEX, unit.cls->classTable);
    lua_getmetatable(L, -1);
    lua_getfield(L, -1, "__call");
    if (const Member* constructor = luabind::detail::BoundMember(L, -1)) {
      PushMember(L, *constructor, lua_gettop(L));
      lua_rawseti(L, -5, static_cast<lua_Integer>(lua_rawlen(L, -5)) + 1);
    }
    lua_pop(L, 2);
    lua_setfield(L, -3, "classTable");
  } else {
    for (const Member* member : unit.functions) {
      // Free functions sit at their dotted path among the globals.
      lua_pushglobaltable(L);
      std::string_view path = member->display;
      while (lua_type(L, -1) == LUA_TTABLE && !path.empty()) {
        const auto dot = path.find('.');
        const std::string segment(path.substr(0, dot));
        lua_getfield(L, -1, segment.c_str());
        lua_remove(L, -2);
        path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
      }
      if (luabind::detail::BoundMember(L, -1) == member) {
        if (const std::string_view reason = SkipReason(member->display); !reason.empty()) {
          skipped.push_back(member->display + ": " + std::string(reason));
        } else {
          PushMember(L, *member, lua_gettop(L));
          lua_rawseti(L, -3, static_cast<lua_Integer>(lua_rawlen(L, -3)) + 1);
        }
      }
      lua_pop(L, 1);
    }
  }
  lua_setfield(L, -2, "members");
  lua_newtable(L);
  if (unit.cls) {
    for (const auto& [key, info] : core.classes) {
      if (!luabind::detail::IsA(info.get(), unit.cls->key)) continue;
      lua_pushboolean(L, 1);
      lua_setfield(L, -2, ShownName(*info).c_str());
    }
  }
  lua_setfield(L, -2, "classes");
}

// Where objects of classes that only other classes hand out come from: {staticGetters = {display =
// fn}, getters = {shown class name = {display = fn}}} (instance getters with the inherited ones).
void PushProviders(lua_State* L, const Core& core) {
  lua_createtable(L, 0, 2);
  lua_newtable(L);
  const int statics = lua_gettop(L);
  lua_newtable(L);
  for (const auto& [key, info] : core.classes) {
    lua_newtable(L);
    const int getters = lua_gettop(L);
    for (const ClassInfo* cls = info.get(); cls; cls = cls->base) {
      for (auto [ref, list] : {std::pair{cls->getters, getters}, std::pair{cls == info.get() ? cls->staticGetters : LUA_NOREF, statics}}) {
        if (ref == LUA_NOREF) continue;
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnil(L);
        while (lua_next(L, -2)) {
          const Member* member = luabind::detail::BoundMember(L, -1);
          if (member && SkipReason(member->display).empty()) {
            lua_pushvalue(L, -1);
            lua_setfield(L, list, member->display.c_str());
          }
          lua_pop(L, 1);
        }
        lua_pop(L, 1);
      }
    }
    lua_setfield(L, -2, ShownName(*info).c_str());
  }
  lua_setfield(L, -3, "getters");
  lua_setfield(L, -2, "staticGetters");
}

// The development settings with every folder inside `folder`: generated paths may name files to
// write or delete, so the run touches nothing outside it (it also runs there).
engine::Settings FuzzSettings(const std::string& folder) {
  std::string json = engine::ReadWholeFile(std::string(HARBOR_SOURCE_DIR) + "/config/dev.json").value_or("{}");
  engine::Settings settings = engine::Settings::FromJson(json);
  for (const char* path : {"paths.writable", "paths.data", "paths.resources", "content.packagedFolder"}) {
    const std::string inside = folder + "/" + std::string(path).substr(std::string(path).find('.') + 1);
    std::filesystem::create_directories(inside);
    settings.SetString(path, inside);
  }
  // The automated-testing server a component starts listens on loopback, on a port of its own.
  settings.SetString("testServer.host", "127.0.0.1");
  rapidjson::Value anyPort(0);
  settings.Set("testServer.port", anyPort);
  return settings;
}

struct Options {
  std::string unit;
  std::string noteFile;
  bool list = false;
  long calls = 300;
  double seconds = 0;  // above 0: calls until this many seconds have passed, per class
  unsigned seed = 1;
  int jobs = 2;
};

// As globals for the Lua side: a live and a destroyed object of the unit's class when the engine
// can make one (components by type name), a live and a destroyed scene object, and the network
// manager that lends pooled requests.
void MakeEngineObjects(engine::Engine& engine, luabind::Environment& env, const Unit& unit) {
  engine::Scene& scene = engine.CreateScene("Fuzz");
  engine.SetActiveScene(scene);
  engine::SceneObject& live = scene.CreateObject("FuzzObject");
  env.SetGlobal("fuzzObject", &live);
  if (const engine::ComponentType* network = engine.registry().Find("WireKitManager"))
    env.SetGlobal("fuzzNetwork", scene.CreateObject("FuzzNetwork").AddComponent(network->create()));
  engine::SceneObject& gone = scene.CreateObject("FuzzGone");
  env.SetGlobal("fuzzDestroyedObject", &gone);
  const engine::ComponentType* type = unit.cls ? engine.registry().Find(unit.cls->name) : nullptr;
  if (type) {
    env.SetGlobal("fuzzLive", scene.CreateObject("FuzzLive").AddComponent(type->create()));
    env.SetGlobal("fuzzDestroyed", gone.AddComponent(type->create()));
  }
  engine.Destroy(&gone);
}

int RunUnit(const Options& options) {
  std::snprintf(g_unit, sizeof g_unit, "%s", options.unit.c_str());
  g_seed = options.seed;
  __sanitizer_set_death_callback(OnSanitizerDeath);
  if (!options.noteFile.empty()) MapNoteFile(options.noteFile);
  for (int signal : {SIGABRT, SIGALRM}) ::signal(signal, OnSignal);  // the sanitizers report the rest

  const std::string folder = (std::filesystem::temp_directory_path() /
                              ("harbor-binding-fuzz-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  int status = 0;
  {
    auto clock = std::make_unique<engine::ManualClock>();
    engine::ManualClock& manual = *clock;
    app::Client client(FuzzSettings(folder), std::move(clock));
    engine::Engine& engine = client.engine();
    util::PathHelper::Init();
    // Millions of calls log what they do wrong; only errors are shown, and nothing is kept on disk.
    engine::Log::SetFile("");
    engine::Log::SetConsoleLevel(engine::LogType::Error);
    auto env = lua::CreateHarborLuaEnvironment();
    lua_State* L = env->state();
    const Core& core = luabind::detail::CoreOf(L);
    const std::vector<Unit> units = Units(core, L);
    auto unit = std::find_if(units.begin(), units.end(), [&](const Unit& u) { return u.name == options.unit; });
    if (unit == units.end()) {
      std::fprintf(stderr, "binding fuzz: no class or namespace '%s'\n", options.unit.c_str());
      return 2;
    }
    MakeEngineObjects(engine, *env, *unit);
    engine.Frame();

    std::vector<std::string> skipped;
    lua_pushcfunction(L, NoteCall);
    lua_setglobal(L, "FuzzNote");
    PushUnit(L, core, *unit, skipped);
    lua_getfield(L, -1, "members");
    const auto memberCount = lua_rawlen(L, -1);
    lua_pop(L, 1);
    lua_setglobal(L, "fuzzUnit");
    PushProviders(L, core);
    lua_setglobal(L, "fuzzProviders");
    const std::string script = std::string(HARBOR_SOURCE_DIR) + "/tests/app/binding_fuzz.lua";
    const luabind::Function step =
        env->Compile(engine::ReadWholeFile(script).value_or(""), "@binding_fuzz.lua").Call<luabind::Function>();
    for (const std::string& skip : skipped) std::printf("binding fuzz:   skipped %s\n", skip.c_str());

    const auto start = std::chrono::steady_clock::now();
    long made = 0;
    constexpr long kCallsPerFrame = 50;
    for (int frame = 0;; ++frame) {
      if (options.seconds > 0 ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= options.seconds
                              : made >= options.calls)
        break;
      const long batch = options.seconds > 0 ? kCallsPerFrame : std::min(kCallsPerFrame, options.calls - made);
      made += step.Call<long>(options.seed, frame, batch);
      manual.Advance(1.0 / 60.0);
      engine.Frame();
    }
    std::snprintf(g_call, kCallSize, "(the frames after the last call)");
    for (int i = 0; i < 5; ++i) {
      manual.Advance(1.0);
      engine.Frame();
    }
    env->FullCollect();
    std::printf("binding fuzz: %s: %ld calls over %zu members and events, %lld objects of the class met, clean\n",
                options.unit.c_str(), made, static_cast<std::size_t>(memberCount), env->Global<long long>("fuzzObjectsMet"));
    std::fflush(stdout);
    std::snprintf(g_call, kCallSize, "(shutting down)");
    env->Dispose();
  }
  alarm(0);
  std::filesystem::remove_all(folder);
  return status;
}

int ListUnits() {
  const std::string folder = (std::filesystem::temp_directory_path() /
                              ("harbor-binding-fuzz-" + std::to_string(getpid()))).string();
  {
    app::Client client(FuzzSettings(folder), std::make_unique<engine::ManualClock>());
    auto env = lua::CreateHarborLuaEnvironment();
    for (const Unit& unit : Units(luabind::detail::CoreOf(env->state()), env->state())) {
      if (!SkipReason(unit.name).empty()) continue;
      std::printf("%s\n", unit.name.c_str());
    }
  }
  std::filesystem::remove_all(folder);
  return 0;
}

std::string Output(const std::string& path) {
  return engine::ReadWholeFile(path).value_or("");
}

// The lines of a child's output that tell what happened: the fuzzer's notes (and the call that
// failed), the sanitizer's first lines and the top of its stack.
std::string Summary(const std::string& output) {
  std::string shown;
  int frames = 0;
  for (std::size_t start = 0, end; start < output.size(); start = end + 1) {
    end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string_view line(output.data() + start, end - start);
    const bool frame = line.starts_with("    #");
    if (line.starts_with("binding fuzz:") || line.find("ERROR:") != std::string_view::npos ||
        line.find("runtime error:") != std::string_view::npos || (frame && ++frames <= 12))
      shown.append(line.substr(0, 300)).push_back('\n');
  }
  return shown.empty() ? output.substr(output.size() > 3000 ? output.size() - 3000 : 0) : shown;
}

std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Runs every unit in a child process of its own, `jobs` at a time.
int RunAll(const char* self, const Options& options) {
  std::string list;
  {
    const std::string listing = (std::filesystem::temp_directory_path() / ("harbor-binding-fuzz-list-" + std::to_string(getpid()))).string();
    const std::string command = "'" + std::string(self) + "' --list > '" + listing + "'";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "binding fuzz: listing the classes failed\n");
      return 1;
    }
    list = Output(listing);
    std::filesystem::remove(listing);
  }
  std::vector<std::string> names;
  for (std::size_t start = 0, end; start < list.size(); start = end + 1) {
    end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) names.push_back(list.substr(start, end - start));
  }
  std::printf("binding fuzz: %zu classes and namespaces, seed %u, %s per class\n", names.size(), options.seed,
              options.seconds > 0 ? (Decimal(options.seconds) + " s").c_str()
                                  : (std::to_string(options.calls) + " calls").c_str());
  for (const Skip& skip : kSkips) std::printf("  skipped %s: %s\n", std::string(skip.name).c_str(), std::string(skip.reason).c_str());
  std::fflush(stdout);

  struct Child {
    pid_t pid;
    std::string name;
    std::string log;
  };
  std::vector<Child> running;
  std::vector<std::string> failed;
  const std::string calls = std::to_string(options.calls);
  const std::string seconds = Decimal(options.seconds);
  const std::string seed = std::to_string(options.seed);
  auto reap = [&] {
    int status = 0;
    const pid_t pid = wait(&status);
    auto child = std::find_if(running.begin(), running.end(), [&](const Child& c) { return c.pid == pid; });
    if (child == running.end()) return;
    const std::string output = Output(child->log);
    // A child that exits early (a call that ends the process) has not printed its summary.
    const bool finished = output.find("binding fuzz: " + child->name + ": ") != std::string::npos;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !finished) {
      const std::string call = Output(child->log + ".call");
      std::printf("binding fuzz: %s FAILED (%s %d) calling %s; replay: %s --class '%s' --seed %s %s\n%s\n",
                  child->name.c_str(),
                  WIFEXITED(status) ? "exit code" : "signal", WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status),
                  call.c_str(), self, child->name.c_str(), seed.c_str(),
                  options.seconds > 0 ? ("--seconds " + seconds).c_str() : ("--calls " + calls).c_str(),
                  Summary(output).c_str());
      failed.push_back(child->name);
    } else {
      std::fputs(Summary(output).c_str(), stdout);
    }
    std::fflush(stdout);
    std::filesystem::remove(child->log);
    std::filesystem::remove(child->log + ".call");
    running.erase(child);
  };
  for (const std::string& name : names) {
    while (static_cast<int>(running.size()) >= options.jobs) reap();
    const std::string log = (std::filesystem::temp_directory_path() / ("harbor-binding-fuzz-" + std::to_string(getpid()) + "-" + std::to_string(running.size()) + "-" + std::to_string(&name - names.data()) + ".log")).string();
    std::vector<std::string> args = {self, "--class", name, "--seed", seed, "--note-file", log + ".call"};
    if (options.seconds > 0) {
      args.insert(args.end(), {"--seconds", seconds});
    } else {
      args.insert(args.end(), {"--calls", calls});
    }
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
      std::fprintf(stderr, "binding fuzz: cannot start a child: %s\n", std::strerror(error));
      return 1;
    }
    running.push_back({pid, name, log});
  }
  while (!running.empty()) reap();
  if (!failed.empty()) {
    std::printf("binding fuzz: %zu of %zu failed:", failed.size(), names.size());
    for (const auto& name : failed) std::printf(" %s", name.c_str());
    std::printf("\n");
    return 1;
  }
  std::printf("binding fuzz: all %zu classes and namespaces ran clean\n", names.size());
  return 0;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--list") options.list = true;
    else if (arg == "--class" && hasValue) options.unit = argv[++i];
    else if (arg == "--note-file" && hasValue) options.noteFile = argv[++i];
    else if (arg == "--calls" && hasValue) options.calls = std::atol(argv[++i]);
    else if (arg == "--seconds" && hasValue) options.seconds = std::atof(argv[++i]);
    else if (arg == "--seed" && hasValue) options.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else if (arg == "--jobs" && hasValue) options.jobs = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "harbor_binding_fuzz: unknown option '%s'\n", argv[i]);
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace harbor::fuzz

int main(int argc, char** argv) {
  harbor::fuzz::Options options;
  if (!harbor::fuzz::ParseOptions(argc, argv, options)) return 2;
  try {
    if (options.list) return harbor::fuzz::ListUnits();
    if (!options.unit.empty()) return harbor::fuzz::RunUnit(options);
    return harbor::fuzz::RunAll(argv[0], options);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "binding fuzz: %s\n", failure.what());
    return 1;
  }
}
