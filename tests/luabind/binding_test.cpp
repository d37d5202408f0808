#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/scene_object.h"
#include "luabind/luabind.h"
#include "support/lua_snippet.h"

namespace harbor::luabind {
namespace {

using harbor::testing::LuaErrorOf;
using harbor::testing::RunsInLua;

struct Counter {
  Counter() = default;
  explicit Counter(int start) : value(start) {}
  int Add(int amount) { return value += amount; }
  int value = 0;
};

int g_guardsDestroyed = 0;
struct Guard {
  ~Guard() { ++g_guardsDestroyed; }
};

class Request {
 public:
  std::string url;
  std::map<std::string, std::string> headers;
  engine::Event<int> OnDone;
  std::function<void(int)> callback;
  std::shared_ptr<std::map<std::string, bool>> versions = std::make_shared<std::map<std::string, bool>>();

  void SetHeader(const std::string& name, const std::string& value) { headers[name] = value; }
  std::string Send() { return "GET " + url; }
  std::string Send(int timeout) { return "GET " + url + " in " + std::to_string(timeout); }
  std::string Send(const std::string& body) { return "POST " + url + " " + body; }
  bool TryParse(const std::string& text, Out<int> value) const {
    try {
      *value = std::stoi(text);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  int Fail(const std::string& reason) {
    Guard guard;
    throw std::runtime_error("Failed to send '" + url + "': " + reason + ".");
  }
};

// A host class that no registration makes a Lua class.
struct Bag {
  int items = 0;
};

class Marker : public engine::Component {
 public:
  int hits = 0;
  engine::Event<> OnHit;
};

void RegisterTestClasses(Environment& env) {
  env.Class<Counter>("Counter")
      .Constructor<>()
      .Constructor<int>()
      .Method("Add", &Counter::Add)
      .Property("Value", &Counter::value);
  env.Namespace("WireKit")
      .Class<Request>("Request")
      .Constructor([] { return std::make_shared<Request>(); })
      .Property("Url", &Request::url)
      .Property("HeaderCount", [](const Request& r) { return static_cast<int>(r.headers.size()); })
      .Method("SetHeader", &Request::SetHeader)
      .Method("Send", static_cast<std::string (Request::*)()>(&Request::Send),
              static_cast<std::string (Request::*)(int)>(&Request::Send),
              static_cast<std::string (Request::*)(const std::string&)>(&Request::Send))
      .Method("TryParse", &Request::TryParse)
      .Method("Fail", &Request::Fail)
      .Method("SetCallback", [](Request& r, std::function<void(int)> fn) { r.callback = std::move(fn); })
      .Method("Versions", [](Request& r) { return r.versions; })
      .Property("Callback", &Request::callback)
      .Property("Bag", [](const Request&) { return std::make_shared<Bag>(); })
      .Method("Attach", [](Request& r, engine::SceneObject& object) { r.url = object.name(); })
      .Method("Ask", [](Request&, const Function& answer) { return answer.Call<int>(); })
      .Event("OnDone", &Request::OnDone)
      .Enum("Method", {{"Get", 0}, {"Post", 1}})
      .Static("Sum", [](const std::vector<int>& values) {
        int sum = 0;
        for (int v : values) sum += v;
        return sum;
      })
      .Static("Split", [](const std::string& text) {
        std::vector<std::string> parts;
        for (char c : text) parts.emplace_back(1, c);
        return parts;
      })
      .Static("Invert", [](std::vector<std::uint8_t> bytes) {
        for (auto& b : bytes) b = static_cast<std::uint8_t>(~b);
        return bytes;
      })
      .Static("Reserve", [](Bounded<int, 0, 100> size) { return static_cast<int>(size); })
      .StaticProperty("Version", [] { return 3; });
  env.Class<engine::SceneObject>("SceneObject")
      .NullCheck("IsNull")
      .Property("name", [](const engine::SceneObject& o) { return o.name(); },
                [](engine::SceneObject& o, std::string name) { o.SetName(std::move(name)); });
  env.Class<engine::Component>("Component").NullCheck("IsNull").Property("enabled", &engine::Component::enabled);
  env.Class<Marker, engine::Component>("Marker")
      .Method("Hit", [](Marker& m) { return ++m.hits; })
      .Event("OnHit", &Marker::OnHit);
  env.Enum("Color", {{"Red", 1}, {"Green", 2}});
}

class LuaBinding : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestClasses(env); }
  Environment env;
};

TEST_F(LuaBinding, ValueClass_ConstructedFromLua_HasMethodsAndWritableFields) {
  EXPECT_TRUE(RunsInLua(env, R"(
    local c = Counter(5)
    assert(c:Add(2) == 7)
    c.Value = 40
    assert(c:Add(2) == 42 and c.Value == 42)
    assert(Counter().Value == 0)
    assert(tostring(c):find("^Counter"))
  )"));
}

TEST_F(LuaBinding, NamespacedClass_MembersFollowTheConvention) {
  EXPECT_TRUE(RunsInLua(env, R"(
    assert(Request == nil and WireKit.Request ~= nil)
    local r = WireKit.Request()
    r.Url = "http://x"
    r:SetHeader("A", "1")
    assert(r.HeaderCount == 1)
    assert(WireKit.Request.Method.Post == 1 and Color.Green == 2)
    assert(WireKit.Request.Sum({1, 2, 3}) == 6)
    local parts = WireKit.Request.Split("ab")
    assert(#parts == 2 and parts[1] == "a" and parts[2] == "b")
  )"));
}

TEST_F(LuaBinding, Overloads_ChosenByCountAndType) {
  EXPECT_TRUE(RunsInLua(env, R"(
    local r = WireKit.Request()
    r.Url = "u"
    assert(r:Send() == "GET u")
    assert(r:Send(3) == "GET u in 3")
    assert(r:Send("body") == "POST u body")
  )"));
}

TEST_F(LuaBinding, OutParameter_ComesBackAfterTheResult) {
  EXPECT_TRUE(RunsInLua(env, R"(
    local r = WireKit.Request()
    local ok, value = r:TryParse("17")
    assert(ok == true and value == 17)
    ok, value = r:TryParse("x")
    assert(ok == false and value == 0)
  )"));
}

TEST_F(LuaBinding, ByteArrays_CrossAsLuaStrings) {
  EXPECT_TRUE(RunsInLua(env, R"(
    local out = WireKit.Request.Invert("\0\255A")
    assert(out == "\255\0\190", out)
  )"));
}

// Every refusal reads "chunk:line: Class:member: what went wrong", whatever the member's kind.
TEST_F(LuaBinding, WrongCalls_RaiseErrorsNamingClassMemberAndArgument) {
  auto crate = std::make_unique<engine::SceneObject>("crate");
  env.SetGlobal("goneObject", crate.get());
  env.SetGlobal("goneMarker", crate->AddComponent<Marker>());
  ASSERT_TRUE(RunsInLua(env, "goneHit = goneMarker.OnHit"));
  crate.reset();
  struct Case {
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      // Arguments: the wrong kind, missing, too many, inside a table, out of range.
      {"WireKit.Request():SetHeader(nil, 'v')", "test:1: Request:SetHeader: argument 1: string expected, got nil"},
      {"WireKit.Request():SetHeader('k', {})", "test:1: Request:SetHeader: argument 2: string expected, got table"},
      {"WireKit.Request():SetHeader('k')", "test:1: Request:SetHeader: argument 2: string expected, got no value"},
      {"WireKit.Request():SetHeader('k', 'v', 'x')", "test:1: Request:SetHeader: at most 2 arguments expected, got 3"},
      {"WireKit.Request.Sum({1, 'x'})", "test:1: Request.Sum: argument 1: integer expected, got string at [2]"},
      {"WireKit.Request():Send({})",
       "test:1: Request:Send: no overload takes (table); it takes () or (integer) or (string)"},
      {"WireKit.Request.Reserve(101)", "test:1: Request.Reserve: argument 1: integer from 0 to 100 expected, got 101"},
      {"Counter(2^40)",
       "test:1: Counter: argument 1: integer from -2147483648 to 2147483647 expected, got 1099511627776"},
      {"WireKit.Request():Versions():Get({})", "test:1: Dictionary:Get: argument 1: string expected, got table"},
      // Self: another class, none (a method called with '.'), a destroyed object.
      {"local r = WireKit.Request() r.SetHeader(Counter(), 'a', 'b')",
       "test:1: Request:SetHeader: self: Request expected, got Counter"},
      {"local r = WireKit.Request() r.Send()", "test:1: Request:Send: self: Request expected, got no value"},
      {"goneMarker:Hit()", "test:1: Marker:Hit: self: Marker expected, got destroyed Marker"},
      {"return goneObject.name", "test:1: SceneObject.name: self: SceneObject expected, got destroyed SceneObject"},
      {"goneObject.name = 'box'",
       "test:1: SceneObject.name: self: SceneObject expected, got destroyed SceneObject"},
      {"return goneMarker.enabled", "test:1: Component.enabled: self: Component expected, got destroyed Marker"},
      {"goneHit:Add(print)", "test:1: Marker.OnHit:Add: self: Marker expected, got destroyed Marker"},
      // A destroyed object as an argument.
      {"WireKit.Request():Attach(goneObject)",
       "test:1: Request:Attach: argument 1: SceneObject expected, got destroyed SceneObject"},
      // Properties, events and construction.
      {"WireKit.Request().Url = {}", "test:1: Request.Url: string expected, got table"},
      {"WireKit.Request().HeaderCount = 1", "test:1: Request.HeaderCount: read-only"},
      {"WireKit.Request.Version = 4", "test:1: Request.Version: read-only"},
      {"WireKit.Request().OnDone = print", "test:1: Request.OnDone: read-only"},
      {"WireKit.Request().Nope = 1", "test:1: Request.Nope: no such property"},
      {"WireKit.Request()[2] = 1", "test:1: Request[2]: no such property"},
      {"WireKit.Request.Nope = 1", "test:1: Request.Nope: no such static property"},
      {"WireKit.Request().OnDone:Add(nil)", "test:1: Request.OnDone:Add: argument 1: function expected, got nil"},
      {"SceneObject()", "test:1: SceneObject: cannot be constructed from Lua"},
      // Native failures inside the call.
      {"WireKit.Request():Fail('down')", "test:1: Request:Fail: Failed to send '': down."},
      {"WireKit.Request():Ask(function() return 'many' end)",
       "test:1: Request:Ask: Failed to read the result: integer expected, got string."},
      {"WireKit.Request():Ask(nil)", "test:1: Request:Ask: Failed to call Lua function: it is nil."},
      // A Lua error raised by the Lua code the member calls keeps its own line.
      {"local r = WireKit.Request()\nr:Ask(function()\n  error('no answer')\nend)", "test:3: no answer"},
  };
  for (const Case& c : cases) EXPECT_EQ(LuaErrorOf(env, c.code), c.message) << c.code;
}

TEST_F(LuaBinding, HostException_BecomesLuaErrorAfterDestructorsRan) {
  g_guardsDestroyed = 0;
  EXPECT_TRUE(RunsInLua(env, R"(
    local r = WireKit.Request()
    r.Url = "u"
    local ok, err = pcall(r.Fail, r, "down")
    assert(not ok and err:find("Failed to send 'u': down.", 1, true), err)
  )"));
  EXPECT_EQ(g_guardsDestroyed, 1);
}

TEST_F(LuaBinding, Events_AddAndRemoveLuaFunctions) {
  auto request = std::make_shared<Request>();
  env.SetGlobal("request", request);
  EXPECT_TRUE(RunsInLua(env, R"(
    seen = {}
    function first(code) seen[#seen + 1] = "first " .. code end
    function second(code) seen[#seen + 1] = "second " .. code end
    request.OnDone:Add(first)
    request.OnDone:Add(second)
  )"));
  request->OnDone.Raise(1);
  EXPECT_TRUE(RunsInLua(env, "request.OnDone:Remove(first)"));
  request->OnDone.Raise(2);
  EXPECT_TRUE(RunsInLua(env, R"(
    assert(#seen == 3, #seen)
    assert(seen[1] == "first 1" and seen[2] == "second 1" and seen[3] == "second 2")
  )"));
}

class LogCapture {
 public:
  LogCapture() {
    m_token = engine::Log::threadedHook().Add(
        [this](const std::string& message, const std::string&, engine::LogType) { lines.push_back(message); });
  }
  ~LogCapture() { engine::Log::threadedHook().Remove(m_token); }
  std::vector<std::string> lines;

 private:
  engine::Log::Hook::Token m_token;
};

TEST_F(LuaBinding, Callback_RunsGuardedAndLogsLuaException) {
  auto request = std::make_shared<Request>();
  env.SetGlobal("request", request);
  EXPECT_TRUE(RunsInLua(env, R"(
    request:SetCallback(function(code)
      got = code
      if code < 0 then error("negative") end
    end)
  )"));
  LogCapture log;
  request->callback(5);
  EXPECT_EQ(env.Global<int>("got"), 5);
  request->callback(-1);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind("LuaException: ", 0), 0u) << log.lines[0];
  EXPECT_NE(log.lines[0].find("negative"), std::string::npos);
}

TEST_F(LuaBinding, HostContainer_IsFilledByLuaAndSeenByTheHost) {
  auto request = std::make_shared<Request>();
  env.SetGlobal("request", request);
  EXPECT_TRUE(RunsInLua(env, R"(
    local map = request:Versions()
    map:Set("a.json", true)
    map:Set("b.json", false)
    assert(map.Count == 2 and map:Get("a.json") == true and map:Get("zzz") == nil)
    assert(request:Versions() == map)
  )"));
  EXPECT_EQ(request->versions->size(), 2u);
  EXPECT_TRUE(request->versions->at("a.json"));
}

TEST_F(LuaBinding, Callback_ReadBack_IsTheFunctionLuaHandedIn) {
  auto request = std::make_shared<Request>();
  env.SetGlobal("request", request);
  EXPECT_TRUE(RunsInLua(env, R"(
    assert(request.Callback == nil, "no callback reads as nil")
    local function onDone(code) got = code end
    request.Callback = onDone
    assert(request.Callback == onDone, "the same function, not " .. tostring(request.Callback))
    request.Callback(7)
    assert(got == 7)
    request.Callback = nil
    assert(request.Callback == nil)
  )"));
  request->callback = [](int) {};
  EXPECT_NE(LuaErrorOf(env, "return request.Callback").find("only functions from Lua cross back"), std::string::npos);
}

TEST_F(LuaBinding, HostDictionary_IndexedByKey_ReadsAndWritesTheHostMap) {
  auto request = std::make_shared<Request>();
  env.SetGlobal("request", request);
  EXPECT_TRUE(RunsInLua(env, R"(
    local map = request:Versions()
    map["a.json"] = true
    map["b.json"] = false
    assert(map["a.json"] == true and map["b.json"] == false and map["none"] == nil)
    assert(map:Get("a.json") == true and map.Count == 2, "members still win over keys")
    map["b.json"] = nil
    assert(map[12] == nil, "a key of another type reads as nil")
  )"));
  ASSERT_EQ(request->versions->size(), 1u);
  EXPECT_TRUE(request->versions->at("a.json"));
  EXPECT_EQ(LuaErrorOf(env, "request:Versions()['x'] = 'yes'"),
            "test:1: Dictionary:[]=: argument 2: boolean expected, got string");
}

TEST_F(LuaBinding, UnregisteredHostType_IsReportedWithTheMemberThatUsesIt) {
  const std::vector<std::string> unregistered = detail::UnregisteredHostTypes(detail::CoreOf(env.state()));
  ASSERT_EQ(unregistered.size(), 1u) << ::testing::PrintToString(unregistered);
  EXPECT_NE(unregistered[0].find("Bag (Request.Bag)"), std::string::npos) << unregistered[0];
  auto request = std::make_shared<Request>();
  env.SetGlobal("request", request);
  EXPECT_NE(LuaErrorOf(env, "return request.Bag").find("Failed to pass a host object to Lua"), std::string::npos);
}

TEST_F(LuaBinding, EngineObject_DestroyedHandleIsNullAndCallsRaise) {
  auto crate = std::make_unique<engine::SceneObject>("crate");
  engine::Component* marker = crate->AddComponent<Marker>();
  env.SetGlobal("crate", crate.get());
  env.SetGlobal("marker", marker);
  EXPECT_TRUE(RunsInLua(env, R"(
    assert(tostring(marker):find("^Marker"), "a Component* shows its registered dynamic class")
    assert(marker:Hit() == 1 and marker.enabled == true)
    assert(crate.name == "crate" and not IsNull(crate))
    crate.name = "box"
  )"));
  EXPECT_EQ(crate->name(), "box");
  crate.reset();
  EXPECT_TRUE(RunsInLua(env, R"(
    assert(IsNull(crate) and IsNull(marker) and IsNull(nil) and not IsNull(0))
    assert(crate:IsNull() and marker:IsNull(), "the method form answers on destroyed objects too")
  )"));
  EXPECT_EQ(LuaErrorOf(env, "return crate.name"),
            "test:1: SceneObject.name: self: SceneObject expected, got destroyed SceneObject");
  EXPECT_EQ(LuaErrorOf(env, "marker:Hit()"), "test:1: Marker:Hit: self: Marker expected, got destroyed Marker");
}

TEST_F(LuaBinding, Function_CalledFromHostWithTypedResults) {
  EXPECT_TRUE(RunsInLua(env, "function pair(a, b) return a + b, a .. b end function twice(x) return 2 * x end"));
  const auto [sum, text] = env.GetFunction("pair").Call<std::tuple<int, std::string>>(2, 3);
  EXPECT_EQ(sum, 5);
  EXPECT_EQ(text, "23");
  const auto update = env.Global<Callable<double(double)>>("twice");
  EXPECT_EQ(update(1.5), 3.0);
  EXPECT_THROW(env.Global<Callable<int(double)>>("twice")(0.25), LuaError);
  try {
    env.GetFunction("missing").Call();
    FAIL() << "calling a missing function succeeded";
  } catch (const LuaError& error) {
    EXPECT_NE(std::string(error.what()).find("'missing'"), std::string::npos) << error.what();
  }
}

TEST_F(LuaBinding, Table_MembersReadAndWrittenThroughMetamethods) {
  EXPECT_TRUE(RunsInLua(env, R"(
    Base = { kind = "base" }
    Base.__index = Base
    obj = setmetatable({}, Base)
  )"));
  const auto obj = env.Global<Table>("obj");
  EXPECT_EQ(obj.Get<std::string>("kind"), "base");
  obj.Set("count", 3);
  obj.Set("peer", obj);
  EXPECT_TRUE(RunsInLua(env, "assert(obj.count == 3 and obj.peer == obj)"));
  EXPECT_THROW(obj.Get<int>("kind"), LuaError);
}

TEST(LuaEnvironmentLifetime, ReferencesOutlivingDisposeThrowInsteadOfCrashing) {
  Function kept;
  {
    Environment env;
    env.Run("function f() return 1 end", "=setup");
    kept = env.GetFunction("f");
    EXPECT_EQ(kept.Call<int>(), 1);
    env.Dispose();
    EXPECT_TRUE(env.disposed());
    EXPECT_THROW(kept.Call<int>(), LuaError);
    EXPECT_THROW(env.Run("x = 1", "=after"), LuaError);
  }
  EXPECT_THROW(kept.Call<int>(), LuaError);
}

TEST(LuaEnvironmentLifetime, EventOutlivingTheEnvironment_StopsCallingLua) {
  static engine::Event<int> appEvent;
  std::vector<std::string> lines;
  const auto token = engine::Log::threadedHook().Add(
      [&](const std::string& message, const std::string&, engine::LogType) { lines.push_back(message); });
  {
    Environment env;
    env.Class<Counter>("App").StaticEvent("OnTick", &appEvent);
    ASSERT_TRUE(RunsInLua(env, "App.OnTick:Add(function(n) ticks = (ticks or 0) + n end)"));
    appEvent.Raise(2);
    EXPECT_EQ(env.Global<int>("ticks"), 2);
  }
  appEvent.Raise(3);
  engine::Log::threadedHook().Remove(token);
  appEvent.Clear();
  EXPECT_TRUE(lines.empty()) << lines.front();
}

}  // namespace
}  // namespace harbor::luabind
