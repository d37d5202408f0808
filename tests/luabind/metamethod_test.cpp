// The runtime metamethods of host objects and events, called by a script with what it likes:
// each wrong call raises a Lua error, none touches memory that is not a host object.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/event.h"
#include "luabind/luabind.h"
#include "support/lua_snippet.h"

namespace harbor::luabind {
namespace {

using harbor::testing::LuaErrorOf;
using harbor::testing::RunsInLua;

// Shared by the tests of the process, hence the reset in SetUp.
int g_talliesDestroyed = 0;

// Each destroyed instance counts, copies and temporaries included, so a test can tell one
// destruction from two.
struct Tally {
  Tally() = default;
  Tally(const Tally& other) : count(other.count) {}
  ~Tally() { ++g_talliesDestroyed; }
  int Add(int amount) { return count += amount; }
  int count = 0;
};

struct Box {
  int value = 1;
  engine::Event<int> OnChanged;
};

// Gives each test a fresh environment with two kinds of host object: tally, constructed by the
// script, and box, which the host owns as a shared pointer and hands out through Boxes.Get.
class LuaMetamethods : public ::testing::Test {
 protected:
  void SetUp() override {
    env.Class<Tally>("Tally").Constructor<>().Method("Add", &Tally::Add);
    env.Class<Box>("Box").Property("Value", &Box::value).Event("OnChanged", &Box::OnChanged);
    env.Namespace("Boxes").Static("Get", [this] { return box; });
    ASSERT_TRUE(RunsInLua(env, "tally = Tally() box = Boxes.Get()"));
    g_talliesDestroyed = 0;  // constructing may destroy a temporary
  }
  // Declared before env, so the environment is destroyed first, while the lambda that reads this
  // member can still do so.
  std::shared_ptr<Box> box = std::make_shared<Box>();
  Environment env;
};

// The error is compared as a whole, including the position: test:3 means the failing call stands
// on the third line of the code.
struct WrongCall {
  const char* name;
  const char* code;
  const char* error;
};

// Each case would read another library's userdata (or nil) as a host object.
const WrongCall kWrongCalls[] = {
    {"GcOfNil", "debug.getmetatable(tally).__gc(nil)",
     "test:1: Tally.__gc: argument 1: host object expected, got nil"},
    {"GcOfAFile", "debug.getmetatable(tally).__gc(io.stdout)",
     "test:1: Tally.__gc: argument 1: host object expected, got FILE*"},
    {"ToStringOfNil", "debug.getmetatable(tally).__tostring(nil)",
     "test:1: Tally.__tostring: argument 1: host object expected, got nil"},
    {"ToStringOfAFile", "debug.getmetatable(tally).__tostring(io.stdout)",
     "test:1: Tally.__tostring: argument 1: host object expected, got FILE*"},
    {"EventIndexOfNil", "debug.getmetatable(box.OnChanged).__index(nil, 'Add')(print)",
     "test:1: Event.__index: argument 1: Event expected, got nil"},
    {"EventIndexOfAFile", "debug.getmetatable(box.OnChanged).__index(io.stdout, 'Add')(print)",
     "test:1: Event.__index: argument 1: Event expected, got FILE*"},
    {"EventGetterOfNil", "debug.getmetatable(box).__index(nil, 'OnChanged'):Add(print)",
     "test:1: Box.__index: argument 1: host object expected, got nil"},
    {"MarkerCopiedOntoAFile",
     "local file = debug.getmetatable(io.stdout)\n"
     "for k, v in pairs(debug.getmetatable(tally)) do if type(k) ~= 'string' then file[k] = v end end\n"
     "tally.Add(io.stdout, 1)",
     "test:3: Tally:Add: self: Tally expected, got FILE*"},
};

class LuaMetamethodWrongCall : public LuaMetamethods, public ::testing::WithParamInterface<WrongCall> {};

// The follow-up script shows that the refused call changed nothing: Add(2) gives 2 just when the
// count is still 0, and the file still accepts a write. In the case that copies the non-string
// keys of Tally's metatable onto that of files, a file must still not pass as a Tally.
TEST_P(LuaMetamethodWrongCall, RaisesLuaErrorAndLeavesObjectsUsable) {
  const std::string error = LuaErrorOf(env, GetParam().code);
  EXPECT_EQ(error, GetParam().error);
  EXPECT_TRUE(RunsInLua(env, R"(
    assert(tally:Add(2) == 2 and box.Value == 1)
    io.stdout:write("")
  )"));
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LuaMetamethodWrongCall, ::testing::ValuesIn(kWrongCalls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LuaMetamethods, Metatables_AreProtected) {
  // getmetatable gives the class name instead of the table, and setmetatable raises an error on a
  // protected metatable. The wrong calls above get at the real table through debug.getmetatable,
  // which ignores that protection.
  EXPECT_TRUE(RunsInLua(env, R"(
    assert(getmetatable(tally) == "Tally" and getmetatable(box) == "Box", tostring(getmetatable(tally)))
    assert(getmetatable(Tally) == "Tally" and getmetatable(box.OnChanged) == "Event")
    assert(not pcall(setmetatable, Tally, nil))
  )"));
}

TEST_F(LuaMetamethods, GcCalledTwiceThenCollected_DestroysOnceAndReadsDestroyed) {
  EXPECT_TRUE(RunsInLua(env, R"(
    local gc = debug.getmetatable(tally).__gc
    gc(tally)
    gc(tally)
    assert(IsNull(tally) and tostring(tally) == "destroyed Tally", tostring(tally))
    local ok, err = pcall(tally.Add, tally, 1)
    assert(not ok and err == "test:6: Tally:Add: self: Tally expected, got destroyed Tally", err)
  )"));
  EXPECT_EQ(g_talliesDestroyed, 1);
  // The collector now runs the same finalizer on the dead userdata. One cycle calls the finalizer,
  // the next can free the memory.
  EXPECT_TRUE(RunsInLua(env, "tally = nil collectgarbage() collectgarbage()"));
  EXPECT_EQ(g_talliesDestroyed, 1);
}

TEST_F(LuaMetamethods, GcOfSharedObject_LetsTheHostPushItAgain) {
  // Finalizing by hand gives up Lua's share while the host keeps its own, so the next Get must
  // yield a live object, not the userdata already marked destroyed.
  EXPECT_TRUE(RunsInLua(env, R"(
    debug.getmetatable(box).__gc(box)
    assert(IsNull(box))
    again = Boxes.Get()
    assert(not IsNull(again) and again.Value == 1)
  )"));
  // One reference is the fixture's, the other belongs to the object in again; the finalized
  // userdata holds none.
  EXPECT_EQ(box.use_count(), 2);
}

}  // namespace
}  // namespace harbor::luabind
