/*
 * Checks how components hand their events, references and strings to Lua tables. Components are
 * instantiated from templates or by the host fixture, frames are stepped, and the Lua side notes
 * each call in a journal that the tests take and compare in order. The second half puts a button
 * on a canvas, feeds touches and mouse input to the input device, and follows them through the
 * event system into Lua callbacks. Taking the journal also empties it, so each comparison sees
 * only what happened since the last one.
 */
#include <gtest/gtest.h>

#include "engine/input.h"
#include "engine/log.h"
#include "engine/template.h"
#include "lua_host_fixture.h"
#include "support/ui_scene.h"

namespace harbor::lua {
namespace {

using Journal = std::vector<std::string>;

class LuaComponentTest : public testing::LuaHostFixture {
 protected:
  void SetUp() override {
    LuaHostFixture::SetUp();
    StartLua();
    // Drops whatever was noted while Lua started, so a test's first journal begins with its own
    // calls.
    TakeJournal();
  }
};

// Awake and OnEnable run during instantiation, Start only in the first frame. UpdatePerSecond also
// fires in that first frame and is absent from the second, where less than a second has passed.
TEST_F(LuaComponentTest, Lifecycle_TableCallsInOrder) {
  LuaComponent& component = InstantiateLuaComponent("crate", "Recorder");
  engine::SceneObject& crate = component.sceneObject();
  EXPECT_EQ(TakeJournal(), (Journal{"crate.Awake", "crate.OnEnable"}));
  Step();
  EXPECT_EQ(TakeJournal(), (Journal{"crate.Start", "crate.Update", "crate.UpdatePerSecond"}));
  Step();
  EXPECT_EQ(TakeJournal(), Journal{"crate.Update"});
  component.SetEnabled(false);
  Step();
  EXPECT_EQ(TakeJournal(), Journal{"crate.OnDisable"});
  // The component is already disabled, so destroying the object brings OnDestroy without a second
  // OnDisable.
  eng().Destroy(&crate);
  Step();
  EXPECT_EQ(TakeJournal(), Journal{"crate.OnDestroy"});
}

TEST_F(LuaComponentTest, DisableEnable_RegistersExactlyOneCallbackOfEachKind) {
  LuaComponent& component = InstantiateLuaComponent("crate", "Recorder");
  // If disabling left a callback behind, the three rounds would pile them up, and one frame would
  // then note Update more than once.
  for (int i = 0; i < 3; ++i) {
    component.SetEnabled(false);
    component.SetEnabled(true);
  }
  // Discards the lines of the enabling and disabling above.
  TakeJournal();
  Step(1, 1.5);  // over a second: one once-a-second round
  Journal journal = TakeJournal();
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "crate.Update"), 1);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "crate.UpdatePerSecond"), 1);
}

// A crate as content configures it: references to a child, to another Lua component, to a
// flattened container and to nothing, strings, a named container and an animation's caller.
constexpr std::string_view kCrateTemplate = R"({"name": "holder", "children": [
  {"name": "target", "components": [{"type": "LuaComponent", "fields": {"m_type": "Plain"}}]},
  {"name": "flat", "components": [{"type": "ReferenceContainer", "fields": {"IsNeedSetValueToLua": true,
    "m_objectReference": [{"name": "flatA", "value": {"ref": "target"}}, {"name": "flatB", "value": null}]}}]},
  {"name": "named", "components": [{"type": "ReferenceContainer", "fields": {"m_objectReference": [
    {"name": "x", "value": {"ref": "target"}}, {"name": "x", "value": {"ref": ""}}]}}]}],
 "components": [
  {"type": "LuaComponent", "fields": {"m_type": "Recorder", "bogus": 1,
    "m_objectReference": [
      {"name": "peer", "value": {"ref": "target", "type": "LuaComponent"}},
      {"name": "group", "value": {"ref": "flat", "type": "ReferenceContainer"}},
      {"name": "object", "value": {"ref": "target"}},
      {"name": "nowhere", "value": {"ref": "no/such/child"}},
      {"name": "missing"}],
    "m_strings": [{"name": "title", "value": "Crate"}, {"name": "kind", "value": "wooden"}]}},
  {"type": "AnimatorCall", "fields": {"m_luaComponent": {"ref": ""}}}]})";

TEST_F(LuaComponentTest, TemplateReferencesAndStrings_ReachTheTableBeforeAwake) {
  std::vector<std::string> errors;
  // Captures a local list, so it is removed right after instantiation, before anything else can
  // log.
  const auto token = engine::Log::threadedHook().Add([&](const std::string& message, const std::string&, engine::LogType type) {
    if (type == engine::LogType::Error) errors.push_back(message);
  });
  // Replaces Awake before the template is instantiated. The new one notes the title and whether
  // peer is set, which shows what the table held at that moment.
  ASSERT_TRUE(harbor::testing::RunsInLua(env(), R"(
    Types.Recorder.Awake = function(self) note("Awake " .. tostring(self.title) .. " " .. tostring(self.peer ~= nil)) end
  )"));
  auto source = engine::Template::Parse(kCrateTemplate, "Crate");
  ASSERT_NE(source, nullptr);
  engine::SceneObject* holder = eng().Instantiate(*source);
  engine::Log::threadedHook().Remove(token);
  ASSERT_NE(holder, nullptr);
  // The reference to a child that does not exist and the entry without a value log nothing; they
  // simply leave their names unset.
  ASSERT_EQ(errors.size(), 1u) << "only the unknown field is refused";
  EXPECT_NE(errors[0].find("'Crate'"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("unknown field 'bogus' of LuaComponent"), std::string::npos) << errors[0];

  // Pass only names of children in the template, as the result of Find is dereferenced unchecked.
  auto child = [&](const char* name) { return &holder->transform().Find(name)->sceneObject(); };
  env().SetGlobal("holder", holder);
  env().SetGlobal("target", child("target"));
  env().SetGlobal("crate", holder->GetComponent<LuaComponent>());
  env().SetGlobal("peer", child("target")->GetComponent<LuaComponent>());
  env().SetGlobal("flat", child("flat")->GetComponent<ReferenceContainer>());
  env().SetGlobal("named", child("named")->GetComponent<ReferenceContainer>());
  env().SetGlobal("caller", holder->GetComponent<AnimatorCall>());
  // The flattened container puts flatA straight into the table, while its own name, group, stays
  // nil. A component's reference arrives as its Lua table, but a plain object arrives as the
  // object. All five entries remain in ObjReferences, including those that resolved to nothing.
  EXPECT_TRUE(harbor::testing::RunsInLua(env(), R"(
    local t = crate:GetLuaTable()
    local other = peer:GetLuaTable()
    assert(t.label == "holder", "the holder's own table")
    assert(t.peer == other and other.label == "target", "a Lua component gives its table")
    assert(t.flatA == target and t.flatB == nil and t.group == nil, "the container is flattened")
    assert(t.object == target, "a scene object goes as itself")
    assert(t.nowhere == nil and t.missing == nil, "nothing there, nothing set")
    assert(t.title == "Crate" and t.kind == "wooden", "the strings")
    assert(named:GetObjRefByName("x") == holder, "a later duplicate name wins")
    assert(named:GetObjRefByName("") == nil)
    assert(flat.ObjReferences[1].name == "flatA" and flat.ObjReferences[1].value == target)
    assert(#crate.ObjReferences == 5)
  )"));
  // The first line has no "holder." prefix because it comes from the replaced Awake; OnEnable is
  // still the original.
  EXPECT_EQ(TakeJournal(), (Journal{"Awake Crate true", "holder.OnEnable"})) << "the values are there before Awake";

  // Wave is added after binding and is still found through the table's type. Calling a function
  // that does not exist is ignored, so only one line is noted.
  ASSERT_TRUE(harbor::testing::RunsInLua(env(), R"(
    Types.Recorder.Wave = function(self) note(self.label .. ".Wave " .. self.title) end
    caller:CallLuaFunc("Wave")
    caller:CallLuaFunc("NoSuchFunction")
  )"));
  EXPECT_EQ(TakeJournal(), Journal{"holder.Wave Crate"}) << "the animation's caller reaches the configured component";
}

// "known" goes from a to b to d, as both setters may change a declared name. SetStrings with a new
// name extends the component's list but not the live table, and SetValueForName with an undeclared
// name has no effect on it.
TEST_F(LuaComponentTest, SetStringsAndValues_ChangeTheTableOnlyForKnownNames) {
  // obj is declared with a null value. Its name still counts as known, which is why the later
  // SetValueForName reaches the table.
  auto source = engine::Template::Parse(R"({"name": "crate", "components": [{"type": "LuaComponent", "fields": {
      "m_type": "Plain", "m_strings": [{"name": "known", "value": "a"}], "m_objectReference": [{"name": "obj", "value": null}]}}]})",
                                        "Crate");
  ASSERT_NE(source, nullptr);
  engine::SceneObject* crate = eng().Instantiate(*source);
  auto* component = crate->GetComponent<LuaComponent>();
  env().SetGlobal("crate", crate);
  env().SetGlobal("component", component);
  EXPECT_TRUE(harbor::testing::RunsInLua(env(), R"(
    component:SetStrings("known", "b")
    component:SetStrings("added", "c")
    component:SetValueForName("obj", crate)
    component:SetValueForName("known", "d")
    component:SetValueForName("nothing", "e")
    local t = component:GetLuaTable()
    assert(t.known == "d" and t.added == nil and t.nothing == nil)
    assert(t.obj == crate)
  )"));
  // An assertion, because the next line reads the second element.
  ASSERT_EQ(component->m_strings.size(), 2u) << "a new name extends the list";
  EXPECT_EQ(component->m_strings[1].value, "c");
}

// The second LuaDispose finds nothing left to do, and Init after disposal does not bind again, so
// the table stays nil.
TEST_F(LuaComponentTest, DisposeTwice_CallsOnDestroyOnceAndNeverBindsAgain) {
  LuaComponent& component = InstantiateLuaComponent("crate", "Recorder");
  TakeJournal();
  component.LuaDispose();
  component.LuaDispose();
  component.Init();
  EXPECT_EQ(TakeJournal(), Journal{"crate.OnDestroy"});
  EXPECT_TRUE(component.GetLuaTable().IsNil());
}

TEST_F(LuaComponentTest, MissingTypeOrManager_StaysUnboundAndInert) {
  std::vector<std::string> lines;
  // Collects lines of every type, since the test looks for the message whatever its level is.
  const auto token = engine::Log::threadedHook().Add(
      [&](const std::string& message, const std::string&, engine::LogType) { lines.push_back(message); });
  LuaComponent& untyped = InstantiateLuaComponent("box", "");
  engine::Log::threadedHook().Remove(token);
  EXPECT_FALSE(untyped.isBound());
  ASSERT_FALSE(lines.empty());
  // The object's name, box, is appended directly to the text, with no space between.
  EXPECT_EQ(lines[0], "[Others]lua type is not specified on LuaComponentbox");
}

// A Lua button: its table wires the trigger it references and journals what reaches it; it keeps
// the pointer data of the press to look at it again after the release.
constexpr const char* kTouchButton = R"(
  local TouchButton = {}
  TouchButton.__index = TouchButton
  function TouchButton:Awake()
    local t = self.trigger
    local function tell(event) return function(e) note(event .. " " .. e.pointerId) end end
    t.OnLuaPointerDown = function(e)
      note(("down %d at %g %g"):format(e.pointerId, e.position.x, e.position.y))
      pressData = e
    end
    t.OnLuaPointerUp = function(e)
      note("up " .. e.pointerId)
      followedAtUp = { pressed = t.m_bPressed, pointer = t.m_pointerId }
    end
    t.OnLuaPointerClick = tell("click")
    t.OnLuaPointerExit = tell("exit")
    t.OnLuaBeginDrag = tell("beginDrag")
    t.OnLuaEndDrag = tell("endDrag")
    t.OnLuaDrag = function(x, y, dx, dy)
      note(("drag %g %g %g %g, current %d"):format(x, y, dx, dy, t.current.pointerId))
    end
    t.OnLuaScroll = function(e) note(("scroll %d by %g"):format(e.pointerId, e.scrollDelta.y)) end
  end
  Types.TouchButton = TouchButton
)";

// Each test starts with a button under the canvas whose Lua table has already wired its callbacks
// to the trigger. Tests then only move the input device and step frames.
class LuaEventTriggerTest : public LuaComponentTest {
 protected:
  void SetUp() override {
    LuaComponentTest::SetUp();
    // The input device is shared by the whole process, so it is reset here and again in TearDown;
    // a finger left down would otherwise reach the next test.
    engine::InputDevice::Get().Reset();
    // The Lua type has to exist before the template below is instantiated, because the component
    // binds to it by name at that point.
    env().Run(kTouchButton, "TouchButton");
    ui.Build(eng());
    // The trigger is passed to the table under the name that Awake reads as self.trigger. Both
    // components sit on the same object.
    const auto source = engine::Template::Parse(R"({"name": "Button", "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [2, 2]}}, {"type": "Image"}, {"type": "LuaEventTrigger"},
        {"type": "LuaComponent", "fields": {"m_type": "TouchButton",
          "m_objectReference": [{"name": "trigger", "value": {"ref": "", "type": "LuaEventTrigger"}}]}}]})",
                                                "Button");
    ASSERT_TRUE(source);
    trigger = eng().Instantiate(*source, &ui.canvas->transform())->GetComponent<LuaEventTrigger>();
    ASSERT_TRUE(trigger);
    // Runs the button's first frame before any input, then drops what it noted, so the journals
    // hold input events alone.
    Step();
    TakeJournal();
  }
  void TearDown() override {
    engine::InputDevice::Get().Reset();
    LuaComponentTest::TearDown();
  }
  static engine::InputDevice& device() { return engine::InputDevice::Get(); }

  harbor::testing::UiScene ui;
  engine::Ref<LuaEventTrigger> trigger;
};

// Press and release are given a frame each, so the event system sees both.
TEST_F(LuaEventTriggerTest, Tap_ReachesLuaThroughTheEventSystemWithTheLivePointerData) {
  device().BeginTouch(0, {500, 500});
  Step();
  device().EndTouch(0);
  Step();
  EXPECT_EQ(TakeJournal(), (Journal{"down 0 at 500 500", "up 0", "click 0", "exit 0"}));
  // pressData was stored at the press. Its pointerPress is empty and eligibleForClick is false by
  // now, so Lua holds the live object and not a copy made at the time.
  EXPECT_TRUE(harbor::testing::RunsInLua(env(), R"(
    assert(pressData.pointerId == 0)
    assert(IsNull(pressData.pointerPress), "the data Lua kept is the module's own: the release cleared its press")
    assert(not pressData.eligibleForClick)
  )"));
  EXPECT_FALSE(trigger->pressed());
}

// The move from 500 500 to 550 480 gives the delta 50 -20. The callback can read current while the
// drag is delivered, and afterwards it is null.
TEST_F(LuaEventTriggerTest, Drag_GivesBeginDragPositionAndDeltaAndEndDrag_CurrentOnlyDuringTheDrag) {
  device().BeginTouch(0, {500, 500});
  Step();
  device().MoveTouch(0, {550, 480});
  Step();
  device().EndTouch(0);
  Step();
  // The trigger handles press and drag itself, so the release over it still clicks.
  EXPECT_EQ(TakeJournal(), (Journal{"down 0 at 500 500", "beginDrag 0", "drag 550 480 50 -20, current 0", "up 0",
                                    "click 0", "endDrag 0", "exit 0"}));
  EXPECT_EQ(trigger->current(), nullptr);
}

// Finger 3 owns the press, so neither the touch nor the lift of finger 4 is noted, and lifting 4
// first does not end the press.
TEST_F(LuaEventTriggerTest, SecondFinger_WhileTheFirstIsDown_IsIgnored_ScrollComesFromAnyPointer) {
  device().BeginTouch(3, {500, 500});
  Step();
  device().BeginTouch(4, {520, 520});
  Step();
  env().SetGlobal("theTrigger", trigger.get());
  EXPECT_TRUE(harbor::testing::RunsInLua(env(), R"(
    local t = theTrigger
    assert(t.m_bPressed and t.m_pointerId == 3, "the trigger follows the first finger")
  )"));
  device().EndTouch(4);
  Step();
  device().EndTouch(3);
  Step();
  EXPECT_EQ(TakeJournal(), (Journal{"down 3 at 500 500", "up 3", "click 3", "exit 3"}));
  // These values were recorded inside the up callback: the pressed flag is already cleared, while
  // the pointer id still names the finger that was lifted.
  EXPECT_TRUE(harbor::testing::RunsInLua(env(), R"(
    assert(followedAtUp.pressed == false and followedAtUp.pointer == 3, "the release ends the press it followed")
  )"));

  // The mouse wheel arrives with pointer id -1. No press is needed for it to reach the scroll
  // callback.
  device().MoveMouse({500, 500});
  device().Scroll({0, 2});
  Step();
  EXPECT_EQ(TakeJournal(), Journal{"scroll -1 by 2"});
}

// The trigger outlives the Lua manager, so its callbacks must be cleared with the manager; calling
// one later would enter an environment that is gone.
TEST_F(LuaEventTriggerTest, LuaTeardown_ClearsTheCallbacks_LaterTouchesReachNoLua) {
  eng().Destroy(&LuaManager::Instance->sceneObject());
  Step();
  EXPECT_TRUE(trigger->OnLuaPointerDown.IsNil()) << "the manager's teardown cleared the callbacks";
  device().BeginTouch(0, {500, 500});
  Step();
  device().EndTouch(0);
  Step();
  // The touch is still handled on the C++ side, and the release ends the press as usual.
  EXPECT_FALSE(trigger->pressed());
}

}  // namespace
}  // namespace harbor::lua
