// Scenes: single and additive loads applied at the frame's end, the survive-scene-loads scene,
// finding objects by path and components by type.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/template.h"
#include "engine_test_support.h"

namespace harbor::engine {
namespace {

using testing::EngineTest;
using Journal = std::vector<std::string>;

// Writes its lifecycle calls to a journal as "label.Call", for example "Drop.OnDestroy". The
// journal pointer is static because instances made from a scene description cannot be handed one;
// the fixture sets it and clears it again.
class Tracer : public Component {
  HARBOR_COMPONENT(Tracer)
 public:
  static inline Journal* journal = nullptr;
  // The default label lets the component be created without arguments, as FindObjectOfType's test
  // does; a loaded scene fills in the label as a field.
  explicit Tracer(std::string name = {}) : label(std::move(name)) {}
  void Awake() override { Note("Awake"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
  std::string label;
  bool awoken = false;

 private:
  void Note(const char* call) {
    // Comparing through string_view compares the text; two plain char pointers would compare
    // addresses. The flag is set even without a journal, so a callback can ask the component
    // directly.
    if (call == std::string_view("Awake")) awoken = true;
    if (journal) journal->push_back(label + "." + call);
  }
};

class SceneTest : public EngineTest {
 protected:
  SceneTest() {
    Tracer::journal = &journal;
    // Registration is what lets "type": "Tracer" and its "label" field in a scene description turn
    // into this component, so it has to happen before any load runs.
    engine().registry().Register<Tracer>().Field("label", &Tracer::label);
  }
  // This body runs before the journal member is destroyed and before the base class tears down.
  // Clearing the pointer here keeps tracers that are destroyed later from writing to a vector that
  // is gone.
  ~SceneTest() override { Tracer::journal = nullptr; }

  // Object and tracer get the same name, which is how journal entries are matched to objects. The
  // name is copied for the object first and moved into the tracer last; the other order would pass
  // on a moved-from string.
  SceneObject& TracedObject(Scene& where, std::string name) {
    SceneObject& object = where.CreateObject(name);
    object.AddComponent<Tracer>(std::move(name));
    return object;
  }
  // A parse failure is recorded with its message but does not stop the test, so the caller may go
  // on with a null description.
  static std::shared_ptr<const SceneDescription> Describe(std::string_view json) {
    std::string error;
    auto description = SceneDescription::Parse(json, &error);
    EXPECT_TRUE(description) << error;
    return description;
  }
  bool Logged(const std::string& entry) const {
    return std::find(journal.begin(), journal.end(), entry) != journal.end();
  }

  Journal journal;
};

// The label is lower case "root" while the object is "Root", so journal entries and lookups by
// path use different spellings. The child has no tracer and serves only to check paths.
constexpr std::string_view kLevel = R"({"name": "Level", "objects": [
  {"name": "Root", "components": [{"type": "Tracer", "fields": {"label": "root"}}],
   "children": [{"name": "Leaf"}]}]})";

// Spreads traced objects over two scenes and marks one of them as surviving. LoadScene only queues
// the work: before the step nothing is done and "Drop" is still alive; the step then unloads both
// scenes and brings in the new one.
TEST_F(SceneTest, SingleLoad_UnloadsEverySceneButTheSurviveOneAtFrameEnd) {
  Ref<SceneObject> keep = &TracedObject(scene(), "Keep");
  Ref<SceneObject> drop = &TracedObject(scene(), "Drop");
  Ref<SceneObject> elsewhere = &TracedObject(engine().CreateScene("Other"), "Elsewhere");
  engine().MarkSurviveSceneLoads(*keep);

  Scene* completedWith = nullptr;
  bool rootAwokenInCallback = false;
  // The callback must run after the loaded objects have been awoken, because callers use it to
  // reach into a scene that is ready. The captured locals outlive the load, as it completes in the
  // step below.
  auto load = engine().LoadScene(Describe(kLevel), LoadSceneMode::Single, [&](Scene& loaded) {
    completedWith = &loaded;
    SceneObject* root = loaded.Find("Root");
    rootAwokenInCallback = root && root->GetComponent<Tracer>() && root->GetComponent<Tracer>()->awoken;
  });
  EXPECT_FALSE(load->isDone);
  EXPECT_TRUE(drop);

  Step();
  ASSERT_TRUE(load->isDone);
  ASSERT_NE(completedWith, nullptr);
  EXPECT_EQ(load->scene, completedWith);
  EXPECT_EQ(engine().activeScene(), completedWith);
  EXPECT_EQ(completedWith->name(), "Level");
  EXPECT_TRUE(rootAwokenInCallback);
  ASSERT_EQ(engine().scenes().size(), 2u);  // the survive scene and the loaded one

  // A Ref turns null once its object is destroyed, so it can be tested here where a plain pointer
  // would dangle.
  EXPECT_TRUE(drop == nullptr);
  EXPECT_TRUE(elsewhere == nullptr);
  EXPECT_TRUE(Logged("Drop.OnDestroy"));
  EXPECT_TRUE(Logged("Elsewhere.OnDestroy"));
  ASSERT_TRUE(keep);
  EXPECT_EQ(keep->scene(), &engine().surviveScene());
  EXPECT_TRUE(keep->activeInHierarchy());
  // Moving an object to the surviving scene must not pass through a disable, or its components
  // would see a break that did not happen.
  EXPECT_FALSE(Logged("Keep.OnDisable"));
  EXPECT_NE(engine().Find("Root/Leaf"), nullptr);
  EXPECT_NE(engine().Find("Keep"), nullptr);
}

// An additive load leaves the active scene as it was, so new objects still go to the main scene.
// The count of three is the surviving scene, the main one and the loaded one; the surviving scene
// is counted though nothing was marked for it.
TEST_F(SceneTest, AdditiveLoad_KeepsLoadedScenesAndActiveScene) {
  Ref<SceneObject> stays = &TracedObject(scene(), "Stays");
  Scene* main = &scene();
  auto load = engine().LoadScene(Describe(kLevel), LoadSceneMode::Additive);
  Step();
  ASSERT_TRUE(load->isDone);
  EXPECT_TRUE(stays);
  EXPECT_EQ(engine().activeScene(), main);
  EXPECT_EQ(engine().scenes().size(), 3u);
  EXPECT_NE(engine().Find("Stays"), nullptr);
  EXPECT_NE(engine().Find("Root/Leaf"), nullptr);
  EXPECT_TRUE(Logged("root.Awake"));
}

// A failed single load must not unload what is there, or the game would be left without a scene.
// It still becomes done, so whoever waits on it is released, with a null scene to tell the failure
// apart.
TEST_F(SceneTest, LoadWithoutDescription_LogsErrorAndCompletesEmpty) {
  testing::LogCapture log;
  auto load = engine().LoadScene(nullptr, LoadSceneMode::Single);
  Step();
  EXPECT_TRUE(load->isDone);
  EXPECT_EQ(load->scene, nullptr);
  EXPECT_TRUE(log.Contains(LogType::Error, "Failed to load scene"));
  EXPECT_EQ(engine().activeScene(), &scene());
}

// Spawns a traced object into the active scene when destroyed, as effects on death do.
class SpawnOnDestroy : public Component {
  HARBOR_COMPONENT(SpawnOnDestroy)
 public:
  void OnDestroy() override {
    SceneObject& spawned = Engine::Get().activeScene()->CreateObject("Spawned");
    spawned.AddComponent<Tracer>("spawned");
  }
};

// The new object appears while its scene is already being unloaded. A single pass over the objects
// present at the start would miss it, so the journal must show it both awoken and destroyed, and
// the lookup must not find it.
TEST_F(SceneTest, SingleLoad_ObjectsSpawnedByOnDestroyAreUnloadedToo) {
  scene().CreateObject("Dying").AddComponent<SpawnOnDestroy>();
  engine().LoadScene(Describe(kLevel), LoadSceneMode::Single);
  Step();
  EXPECT_TRUE(Logged("spawned.Awake"));
  EXPECT_TRUE(Logged("spawned.OnDestroy"));
  EXPECT_EQ(engine().Find("Spawned"), nullptr);
}

// A path has to begin at a root object of some scene and name each level: "Canvas/Button" skips
// the panel and finds nothing. A leading slash makes no difference, and a path longer than the
// hierarchy fails instead of returning its deepest match.
TEST_F(SceneTest, Find_ByPathFromAnyRootSkippingInactive) {
  SceneObject& canvas = scene().CreateObject("Canvas");
  SceneObject& panel = canvas.transform().AddChild(std::make_unique<SceneObject>("Panel"));
  SceneObject& button = panel.transform().AddChild(std::make_unique<SceneObject>("Button"));
  engine().CreateScene("Second").CreateObject("Hud");

  EXPECT_EQ(engine().Find("Canvas/Panel/Button"), &button);
  EXPECT_EQ(engine().Find("/Canvas/Panel"), &panel);
  EXPECT_NE(engine().Find("Hud"), nullptr);
  EXPECT_EQ(engine().Find("Canvas/Button"), nullptr);
  EXPECT_EQ(engine().Find("Canvas/Panel/Button/Deeper"), nullptr);
  EXPECT_EQ(engine().Find(""), nullptr);

  // Only the panel is switched off, yet the button below it disappears from the engine's lookup,
  // so the check covers ancestors and not just the object's own switch.
  panel.SetActive(false);
  EXPECT_EQ(engine().Find("Canvas/Panel/Button"), nullptr);
  EXPECT_EQ(scene().Find("Canvas/Panel/Button"), &button);  // the scene's own lookup sees inactive ones
}

// The only tracer at first sits on an inactive object and is passed over. The second one is on a
// child in another scene, so the search must visit descendants as well as roots.
TEST_F(SceneTest, FindObjectOfType_SearchesEveryLoadedSceneAndSkipsInactive) {
  EXPECT_EQ(engine().FindObjectOfType<Tracer>(), nullptr);
  SceneObject& hidden = TracedObject(scene(), "Hidden");
  hidden.SetActive(false);
  EXPECT_EQ(engine().FindObjectOfType<Tracer>(), nullptr);

  SceneObject& holder = engine().CreateScene("Second").CreateObject("Holder");
  SceneObject& deep = holder.transform().AddChild(std::make_unique<SceneObject>("Deep"));
  auto* tracer = deep.AddComponent<Tracer>();
  EXPECT_EQ(engine().FindObjectOfType<Tracer>(), tracer);
  // Matching follows inheritance: asking for the base class finds the derived component.
  EXPECT_EQ(engine().FindObjectOfType<Component>(), tracer);
}

}  // namespace
}  // namespace harbor::engine
