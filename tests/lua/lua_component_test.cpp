#include <gtest/gtest.h>

#include "engine/log.h"
#include "lua_host_fixture.h"

namespace harbor::lua {
namespace {

using Journal = std::vector<std::string>;

class LuaComponentTest : public testing::LuaHostFixture {
 protected:
  void SetUp() override {
    LuaHostFixture::SetUp();
    StartLua();
    TakeJournal();
  }
};

TEST_F(LuaComponentTest, Lifecycle_TableCallsInOrder) {
  engine::SceneObject& crate = scene().CreateObject("crate");
  LuaComponent& component = AddLuaComponent(crate, "Recorder");
  EXPECT_EQ(TakeJournal(), (Journal{"crate.Awake", "crate.OnEnable"}));
  Step();
  EXPECT_EQ(TakeJournal(), (Journal{"crate.Start", "crate.Update", "crate.UpdatePerSecond"}));
  Step();
  EXPECT_EQ(TakeJournal(), Journal{"crate.Update"});
  component.SetEnabled(false);
  Step();
  EXPECT_EQ(TakeJournal(), Journal{"crate.OnDisable"});
  eng().Destroy(&crate);
  Step();
  EXPECT_EQ(TakeJournal(), Journal{"crate.OnDestroy"});
}

TEST_F(LuaComponentTest, DisableEnable_RegistersExactlyOneCallbackOfEachKind) {
  LuaComponent& component = AddLuaComponent(scene().CreateObject("crate"), "Recorder");
  for (int i = 0; i < 3; ++i) {
    component.SetEnabled(false);
    component.SetEnabled(true);
  }
  TakeJournal();
  Step(1, 1.5);  // over a second: one once-a-second round
  Journal journal = TakeJournal();
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "crate.Update"), 1);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "crate.UpdatePerSecond"), 1);
}

TEST_F(LuaComponentTest, References_OtherComponentsGiveTheirTablesAndContainersFlatten) {
  engine::SceneObject& holder = scene().CreateObject("holder");
  holder.SetActive(false);
  engine::SceneObject& target = scene().CreateObject("target");
  target.SetActive(false);
  LuaComponent& other = AddLuaComponent(target, "Plain");
  auto* container = holder.AddComponent<ReferenceContainer>();
  container->IsNeedSetValueToLua = true;
  container->m_objectReference = {{"flatA", &target}, {"flatB", nullptr}};
  auto* named = holder.AddComponent<ReferenceContainer>();
  named->m_objectReference = {{"x", &target}, {"x", &holder}};
  LuaComponent& component = AddLuaComponent(holder, "Plain");
  component.m_objectReference = {{"peer", &other}, {"group", container}, {"object", &target}, {"missing", nullptr}};
  component.m_strings = {{"title", "Crate"}};
  holder.SetActive(true);

  EXPECT_TRUE(other.isBound()) << "binding this component bound the referenced one first";
  const luabind::Table table = component.GetLuaTable();
  env().SetGlobal("t", table);
  env().SetGlobal("otherTable", other.GetLuaTable());
  EXPECT_TRUE(harbor::testing::RunsInLua(env(), R"(
    assert(t.peer == otherTable and t.peer.label == "target")
    assert(t.flatA.name == "target" and t.flatB == nil and t.group == nil)
    assert(t.object.name == "target" and t.missing == nil and t.title == "Crate")
  )"));
  EXPECT_TRUE(container->references().empty());
  named->Init();
  EXPECT_EQ(named->GetObjRefByName("x"), &holder) << "a later duplicate name wins";
  EXPECT_EQ(named->GetObjRefByName(""), nullptr);
}

TEST_F(LuaComponentTest, SetStringsAndValues_ChangeTheTableOnlyForKnownNames) {
  LuaComponent& component = AddLuaComponent(scene().CreateObject("crate"), "Plain");
  component.m_strings = {{"known", "a"}};
  component.m_objectReference = {{"obj", nullptr}};
  component.SetStrings("known", "b");
  component.SetStrings("added", "c");
  component.SetValueForName("obj", &component.sceneObject());
  component.SetValueForName("known", std::string("d"));
  component.SetValueForName("nothing", std::string("e"));
  env().SetGlobal("t", component.GetLuaTable());
  EXPECT_TRUE(harbor::testing::RunsInLua(env(), R"(
    assert(t.known == "d" and t.added == nil and t.nothing == nil)
    assert(t.obj.name == "crate")
  )"));
  EXPECT_EQ(component.m_strings.size(), 2u);
  EXPECT_EQ(component.m_strings[1].value, "c");
}

TEST_F(LuaComponentTest, DisposeTwice_CallsOnDestroyOnceAndNeverBindsAgain) {
  LuaComponent& component = AddLuaComponent(scene().CreateObject("crate"), "Recorder");
  TakeJournal();
  component.LuaDispose();
  component.LuaDispose();
  component.Init();
  EXPECT_EQ(TakeJournal(), Journal{"crate.OnDestroy"});
  EXPECT_TRUE(component.GetLuaTable().IsNil());
}

TEST_F(LuaComponentTest, MissingTypeOrManager_StaysUnboundAndInert) {
  std::vector<std::string> lines;
  const auto token = engine::Log::threadedHook().Add(
      [&](const std::string& message, const std::string&, engine::LogType) { lines.push_back(message); });
  LuaComponent& untyped = AddLuaComponent(scene().CreateObject("box"), "");
  engine::Log::threadedHook().Remove(token);
  EXPECT_FALSE(untyped.isBound());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "[Others]lua type is not specified on LuaComponentbox");
}

TEST_F(LuaComponentTest, EventTrigger_FollowsOnePointer) {
  auto* trigger = scene().CreateObject("button").AddComponent<LuaEventTrigger>();
  env().SetGlobal("trigger", static_cast<engine::Component*>(trigger));
  ASSERT_TRUE(harbor::testing::RunsInLua(env(), R"(
    trigger.OnLuaPointerDown = function(e) note("down " .. e.pointerId) end
    trigger.OnLuaPointerUp = function(e) note("up " .. e.pointerId) end
    trigger.OnLuaPointerClick = function(e) note("click " .. e.pointerId) end
    trigger.OnLuaDrag = function(x, y, dx, dy) note(("drag %g %g %g %g %s"):format(x, y, dx, dy, tostring(trigger.current ~= nil))) end
    trigger.OnLuaScroll = function(e) note("scroll " .. e.pointerId) end
  )"));
  const PointerEventData first{1, {10, 20}, {1, 2}, {}};
  const PointerEventData second{2, {0, 0}, {0, 0}, {}};
  trigger->OnPointerDown(first);
  trigger->OnPointerDown(second);
  trigger->OnDrag(second);
  trigger->OnDrag(first);
  trigger->OnPointerClick(second);
  trigger->OnPointerUp(second);
  trigger->OnScroll(second);
  trigger->OnPointerUp(first);
  trigger->OnPointerClick(first);
  EXPECT_EQ(TakeJournal(), (Journal{"down 1", "drag 10 20 1 2 true", "scroll 2", "up 1", "click 1"}));
  EXPECT_EQ(trigger->current(), nullptr);
  eng().Destroy(&LuaManager::Instance->sceneObject());
  Step();
  trigger->OnPointerDown(first);
  EXPECT_TRUE(trigger->OnLuaPointerDown.IsNil()) << "the manager's teardown cleared the callbacks";
}

}  // namespace
}  // namespace harbor::lua
