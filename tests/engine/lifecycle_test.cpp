// Component lifecycle in the frame loop: call order, activation, enabling, components added
// mid-frame, which per-frame calls a type gets, and destruction deferred to the frame's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine_test_support.h"

namespace harbor::engine {
namespace {

using testing::EngineTest;
using Journal = std::vector<std::string>;

// Writes "<label>.<call>" for every lifecycle call it gets.
class Recorder : public Component {
  HARBOR_COMPONENT(Recorder)
 public:
  Recorder(Journal* journal, std::string label) : m_journal(journal), m_label(std::move(label)) {}
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void FixedUpdate() override { Note("FixedUpdate"); }
  void Update() override { Note("Update"); }
  void LateUpdate() override { Note("LateUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }

 protected:
  void Note(const char* call) { m_journal->push_back(m_label + "." + call); }

 private:
  // Not owned: the journal must outlive the recorder, because OnDestroy still writes to it.
  Journal* m_journal;
  std::string m_label;
};

// Outlives the engine, whose teardown still reports OnDisable and OnDestroy.
struct JournalHolder {
  Journal journal;
};

// The order of the bases matters. They are destroyed in reverse, so the engine in EngineTest goes
// first and the journal is still there for its last entries.
class LifecycleTest : public JournalHolder, public EngineTest {
 protected:
  Recorder* AddRecorder(SceneObject& object, std::string label) {
    return object.AddComponent<Recorder>(&journal, std::move(label));
  }
  // The journal since the last call.
  Journal Take() { return std::exchange(journal, {}); }
};

TEST_F(LifecycleTest, FirstFrames_AwakeEnableStartThenFixedUpdateLateAcrossObjects) {
  SceneObject& a = scene().CreateObject("A");
  SceneObject& b = scene().CreateObject("B");
  AddRecorder(a, "a");
  AddRecorder(b, "b");
  // Awake and OnEnable run inside AddComponent, before any frame, which is why each object's pair
  // stays together.
  EXPECT_EQ(Take(), (Journal{"a.Awake", "a.OnEnable", "b.Awake", "b.OnEnable"}));

  Step();
  // In a frame the calls go phase by phase: every component gets one call before any component
  // gets the next. Start comes first and only in the first frame.
  EXPECT_EQ(Take(), (Journal{"a.Start", "b.Start", "a.FixedUpdate", "b.FixedUpdate", "a.Update", "b.Update",
                             "a.LateUpdate", "b.LateUpdate"}));
  Step();
  EXPECT_EQ(Take(), (Journal{"a.FixedUpdate", "b.FixedUpdate", "a.Update", "b.Update", "a.LateUpdate", "b.LateUpdate"}));

  // Destroy only marks the object. It still gets its full frame, and OnDisable and OnDestroy
  // follow after the last LateUpdate.
  engine().Destroy(&a);
  Step();
  EXPECT_EQ(Take(), (Journal{"a.FixedUpdate", "b.FixedUpdate", "a.Update", "b.Update", "a.LateUpdate", "b.LateUpdate",
                             "a.OnDisable", "a.OnDestroy"}));
}

TEST_F(LifecycleTest, InactiveObject_NotAwokenUntilActivated) {
  SceneObject& object = scene().CreateObject("Sleeper");
  object.SetActive(false);
  // Adding a component to an inactive object runs neither Awake nor OnEnable, and the two frames
  // after it bring no calls either.
  AddRecorder(object, "s");
  Steps(2);
  EXPECT_TRUE(Take().empty());

  object.SetActive(true);
  // Activation runs the held back Awake and OnEnable immediately; Start waits for the next frame.
  EXPECT_EQ(Take(), (Journal{"s.Awake", "s.OnEnable"}));
  Step();
  EXPECT_EQ(Take(), (Journal{"s.Start", "s.FixedUpdate", "s.Update", "s.LateUpdate"}));
}

TEST_F(LifecycleTest, ParentSetActive_PropagatesToChildrenButKeepsTheirOwnFlag) {
  SceneObject& parent = scene().CreateObject("Parent");
  SceneObject& child = parent.transform().AddChild(std::make_unique<SceneObject>("Child"));
  auto off = std::make_unique<SceneObject>("Off");
  // Switched off before it joins the parent, so this child's own flag is false from the beginning
  // and its recorder is never awoken.
  off->SetActive(false);
  SceneObject& offChild = parent.transform().AddChild(std::move(off));
  AddRecorder(child, "c");
  AddRecorder(offChild, "o");
  Step();
  // Drops the entries of the first frame, so the checks below see just what the parent's switch
  // causes.
  Take();

  parent.SetActive(false);
  // Only the child that was running is told. The other one was never enabled, so it has nothing to
  // disable.
  EXPECT_EQ(Take(), (Journal{"c.OnDisable"}));
  // The child's own flag and its state in the hierarchy are separate: the parent changes the
  // second and leaves the first alone, and that is how the child comes back by itself later.
  EXPECT_TRUE(child.activeSelf());
  EXPECT_FALSE(child.activeInHierarchy());
  Step();
  EXPECT_TRUE(Take().empty());

  parent.SetActive(true);
  Step();
  // No second Awake or Start; the child switched off by itself stays asleep.
  EXPECT_EQ(Take(), (Journal{"c.OnEnable", "c.FixedUpdate", "c.Update", "c.LateUpdate"}));
  EXPECT_FALSE(offChild.activeInHierarchy());
}

TEST_F(LifecycleTest, DisabledComponent_SkipsCallsAndStartsOnceEnabled) {
  Recorder* recorder = AddRecorder(scene().CreateObject("A"), "r");
  recorder->SetEnabled(false);
  // AddComponent has already enabled the recorder, so switching it off adds an OnDisable to the
  // first two calls.
  EXPECT_EQ(Take(), (Journal{"r.Awake", "r.OnEnable", "r.OnDisable"}));
  Steps(2);
  EXPECT_TRUE(Take().empty());
  EXPECT_FALSE(recorder->isActiveAndEnabled());

  recorder->SetEnabled(true);
  Step();
  // Start was still owed because the recorder was disabled before its first frame. It runs once,
  // in the first frame after enabling.
  EXPECT_EQ(Take(), (Journal{"r.OnEnable", "r.Start", "r.FixedUpdate", "r.Update", "r.LateUpdate"}));

  recorder->SetEnabled(false);
  Step();
  recorder->SetEnabled(true);
  Step();
  // The frame in between leaves no entry, and enabling again does not repeat Start.
  EXPECT_EQ(Take(), (Journal{"r.OnDisable", "r.OnEnable", "r.FixedUpdate", "r.Update", "r.LateUpdate"}));
}

// Adds a recorder to its own object during its first Update.
class Spawner : public Component {
  HARBOR_COMPONENT(Spawner)
 public:
  explicit Spawner(Journal* journal) : m_journal(journal) {}
  void Update() override {
    // One recorder is enough; without the flag each frame would add another and the journal of the
    // second frame would hold more than one set of calls.
    if (m_spawned) return;
    m_spawned = true;
    sceneObject().AddComponent<Recorder>(m_journal, "n");
  }

 private:
  Journal* m_journal;
  bool m_spawned = false;
};

TEST_F(LifecycleTest, ComponentAddedDuringUpdate_StartsAndUpdatesNextFrame) {
  scene().CreateObject("A").AddComponent<Spawner>(&journal);
  Step();
  // The new recorder is awoken and enabled in the middle of Update, but the LateUpdate of that
  // same frame already passes it by. Start and the per-frame calls begin with the next frame.
  EXPECT_EQ(Take(), (Journal{"n.Awake", "n.OnEnable"}));
  Step();
  EXPECT_EQ(Take(), (Journal{"n.Start", "n.FixedUpdate", "n.Update", "n.LateUpdate"}));
}

class UpdateCounter : public Component {
  HARBOR_COMPONENT(UpdateCounter)
 public:
  void Update() override { ++updates; }
  int updates = 0;
};

class LateCounter : public UpdateCounter {
  HARBOR_COMPONENT(LateCounter)
 public:
  void LateUpdate() override { ++lates; }
  int lates = 0;
};

class StartOnly : public Component {
  HARBOR_COMPONENT(StartOnly)
 public:
  void Start() override { ++starts; }
  int starts = 0;
};

TEST_F(LifecycleTest, CallbackMask_ListsOnlyOverriddenCallsAndOthersStillStart) {
  // The mask can be asked of a bare component that belongs to no object.
  EXPECT_EQ(UpdateCounter().callbackMask(), unsigned{Component::kUpdate});
  // An inherited override counts as an override.
  EXPECT_EQ(LateCounter().callbackMask(), unsigned{Component::kUpdate | Component::kLateUpdate});
  // Start has no bit in the mask, so an empty mask must not keep a component from being started;
  // the last check of this test covers that.
  EXPECT_EQ(StartOnly().callbackMask(), 0u);

  SceneObject& object = scene().CreateObject("A");
  auto* counter = object.AddComponent<UpdateCounter>();
  auto* late = object.AddComponent<LateCounter>();
  auto* starter = object.AddComponent<StartOnly>();
  Steps(3);
  EXPECT_EQ(counter->updates, 3);
  EXPECT_EQ(late->updates, 3);
  EXPECT_EQ(late->lates, 3);
  EXPECT_EQ(starter->starts, 1);
}

// Overrides its base's Update again without declaring itself a component type.
class UndeclaredRecount : public UpdateCounter {
 public:
  // Adding 10 instead of 1 tells which override ran: three frames give 30 here, but 3 if the loop
  // called the base's Update.
  void Update() override { updates += 10; }
};

// Not declared at all: every per-frame call is listed.
class Undeclared : public Component {
 public:
  void Update() override { ++updates; }
  void LateUpdate() override { ++lates; }
  int updates = 0;
  int lates = 0;
};

// A type without the declaration must still have its own overrides called, and a declared base
// type beside it must keep its normal count.
TEST_F(LifecycleTest, UndeclaredTypes_FrameLoopCallsTheirOwnOverrides) {
  SceneObject& object = scene().CreateObject("A");
  auto* recount = object.AddComponent<UndeclaredRecount>();
  auto* undeclared = object.AddComponent<Undeclared>();
  auto* declared = object.AddComponent<UpdateCounter>();
  Steps(3);
  EXPECT_EQ(recount->updates, 30);
  EXPECT_EQ(undeclared->updates, 3);
  EXPECT_EQ(undeclared->lates, 3);
  EXPECT_EQ(declared->updates, 3);
}

// Disables its target during Update.
class Disabler : public Component {
  HARBOR_COMPONENT(Disabler)
 public:
  void Update() override {
    if (target) target->SetEnabled(false);
    // Cleared after one use, so the target stays enabled when the test switches it on again.
    target = nullptr;
  }
  Ref<Component> target;
};

TEST_F(LifecycleTest, ComponentDisabledByAnEarlierOneDuringUpdate_SkipsTheRestOfThatFrame) {
  // The order of adding sets the order of Update: the disabler runs before the recorder, and the
  // counter after both.
  SceneObject& object = scene().CreateObject("A");
  auto* disabler = object.AddComponent<Disabler>();
  Recorder* recorder = AddRecorder(object, "r");
  auto* after = object.AddComponent<UpdateCounter>();
  // Runs one frame with no target, so Start is done before the frame under test.
  Step();
  Take();

  disabler->target = recorder;
  Step();
  // FixedUpdate had already run for everyone when the disabler acted. OnDisable comes at once, and
  // the recorder then misses both Update and LateUpdate.
  EXPECT_EQ(Take(), (Journal{"r.FixedUpdate", "r.OnDisable"}));
  EXPECT_EQ(after->updates, 2);  // the hole it left is passed over

  recorder->SetEnabled(true);
  Steps(2);
  EXPECT_EQ(Take(), (Journal{"r.OnEnable", "r.FixedUpdate", "r.Update", "r.LateUpdate", "r.FixedUpdate", "r.Update",
                             "r.LateUpdate"}));
  // Two updates from the first two frames and two more here, so enabling the recorder again makes
  // the counter neither skip nor repeat a call.
  EXPECT_EQ(after->updates, 4);
}

// Destroys its target during Update; another component looks at the target in LateUpdate.
class Destroyer : public Component {
  HARBOR_COMPONENT(Destroyer)
 public:
  void Update() override {
    // The target needs no clearing: it is gone when the frame ends, and the reference then tests
    // as false.
    if (target) Engine::Get().Destroy(target.get());
  }
  Ref<SceneObject> target;
};

class Watcher : public Component {
  HARBOR_COMPONENT(Watcher)
 public:
  // Samples the reference in the same frame, after Update, to show that a destroyed object is
  // still there.
  void LateUpdate() override { sawTargetInLateUpdate = static_cast<bool>(target); }
  Ref<SceneObject> target;
  bool sawTargetInLateUpdate = false;
};

TEST_F(LifecycleTest, DestroyDuringUpdate_DefersToFrameEndWithChildrenAndComponents) {
  SceneObject& victim = scene().CreateObject("Victim");
  SceneObject& child = victim.transform().AddChild(std::make_unique<SceneObject>("Child"));
  // These references cover the victim, its child and the recorder on each, and one is held through
  // the base type. All of them must turn null when the frame ends.
  Ref<Recorder> victimRecorder = AddRecorder(victim, "v");
  Ref<Recorder> childRecorder = AddRecorder(child, "c");
  Ref<SceneObject> victimRef = &victim;
  Ref<SceneObject> childRef = &child;
  Ref<Component> asComponent = victimRecorder;

  SceneObject& actors = scene().CreateObject("Actors");
  actors.AddComponent<Destroyer>()->target = victimRef;
  auto* watcher = actors.AddComponent<Watcher>();
  watcher->target = victimRef;
  Step();

  EXPECT_TRUE(watcher->sawTargetInLateUpdate);
  EXPECT_TRUE(victimRef == nullptr);
  EXPECT_TRUE(childRef == nullptr);
  EXPECT_TRUE(victimRecorder == nullptr);
  EXPECT_TRUE(childRecorder == nullptr);
  EXPECT_TRUE(asComponent == nullptr);
  EXPECT_FALSE(victimRef);
  EXPECT_EQ(engine().Find("Victim"), nullptr);
  // Only "Actors" is left as a root.
  EXPECT_EQ(scene().roots().size(), 1u);
  // Counts each call instead of comparing the whole journal, so the order between parent and child
  // is left open.
  for (const char* expected : {"v.OnDisable", "v.OnDestroy", "c.OnDisable", "c.OnDestroy"})
    EXPECT_EQ(std::count(journal.begin(), journal.end(), expected), 1) << expected;
}

TEST_F(LifecycleTest, DestroyComponent_ObjectAndOtherComponentsStay) {
  SceneObject& object = scene().CreateObject("A");
  Ref<Recorder> doomed = AddRecorder(object, "d");
  auto* counter = object.AddComponent<UpdateCounter>();
  Step();
  Take();

  engine().Destroy(doomed.get());
  EXPECT_EQ(object.GetComponent<Recorder>(), nullptr);  // hidden from lookups at once
  EXPECT_TRUE(doomed);                                  // but still alive until the frame ends
  Step();
  // Although lookups no longer find it, the component gets every call of its last frame before it
  // is disabled and destroyed.
  EXPECT_EQ(Take(), (Journal{"d.FixedUpdate", "d.Update", "d.LateUpdate", "d.OnDisable", "d.OnDestroy"}));
  EXPECT_TRUE(doomed == nullptr);
  EXPECT_EQ(object.components().size(), 1u);
  Step();
  // One frame before the destruction and two after it, with none lost for the neighbour.
  EXPECT_EQ(counter->updates, 3);
}

TEST_F(LifecycleTest, DestroyChildThenParentSameFrame_EachDestroyedOnce) {
  SceneObject& parent = scene().CreateObject("Parent");
  SceneObject& child = parent.transform().AddChild(std::make_unique<SceneObject>("Child"));
  AddRecorder(parent, "p");
  AddRecorder(child, "c");
  Ref<SceneObject> parentRef = &parent;
  // The child is due twice, by its own call and as part of its parent, and the parent is named
  // twice. Each may still be torn down only once.
  engine().Destroy(&child);
  engine().Destroy(&parent);
  engine().Destroy(&parent);
  Step();
  EXPECT_TRUE(parentRef == nullptr);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "p.OnDestroy"), 1);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "c.OnDestroy"), 1);
}

}  // namespace
}  // namespace harbor::engine
