/*
 * Checks a family of singleton bases: a plain object made on first use, components that register
 * themselves in a static Instance reference, and components that an Instance() call finds or
 * creates. The component kinds run on a test engine, and destruction is checked only after a step
 * or a scene load. Separate component types keep the static state of one kind from mixing with
 * that of another.
 */
#include <gtest/gtest.h>

#include "support/engine_fixture.h"
#include "util/singleton.h"

namespace harbor::util {
namespace {

struct Counter {
  int value = 0;
};

class Manager : public SingletonInSceneDontDestroy<Manager> {
  HARBOR_COMPONENT(Manager)
 public:
  static inline int awakened = 0;
  void OnSingletonAwake() override { ++awakened; }
};

class SceneOnly : public SingletonInScene<SceneOnly> {
  HARBOR_COMPONENT(SceneOnly)
};

class Found : public SingletonMono<Found> {
  HARBOR_COMPONENT(Found)
};

class Kept : public SingletonMonoDontDestroy<Kept> {
  HARBOR_COMPONENT(Kept)
};

class SingletonTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // The counter is static and outlives each test, so it has to start from zero here.
    Manager::awakened = 0;
  }
  engine::Scene& LoadEmptyScene(const char* name) {
    // The name goes into the JSON unescaped, so it must not contain quotes or backslashes.
    auto description = engine::SceneDescription::Parse(std::string("{\"name\":\"") + name + "\"}");
    eng().LoadScene(description, engine::LoadSceneMode::Single);
    Step();
    return *eng().activeScene();
  }
};

TEST(Singleton, Instance_IsMadeOnceOnFirstUse) {
  Singleton<Counter>::Instance().value = 7;
  EXPECT_EQ(Singleton<Counter>::Instance().value, 7);
  EXPECT_EQ(&Singleton<Counter>::Instance(), &Singleton<Counter>::Instance());
}

TEST_F(SingletonTest, InSceneDontDestroy_SecondCopyDestroysItsOwnObject) {
  engine::Scene& scene = LoadEmptyScene("Boot");
  engine::SceneObject& first = scene.CreateObject("first");
  first.AddComponent<Manager>();
  engine::SceneObject& second = scene.CreateObject("second");
  second.AddComponent<Manager>();
  // The reference is taken before the step, since it turns empty when the object goes; the plain
  // reference must not be used after that.
  engine::Ref<engine::SceneObject> secondRef(&second);
  Step();

  EXPECT_FALSE(secondRef);
  ASSERT_TRUE(Manager::Instance);
  EXPECT_EQ(Manager::awakened, 1);
  // The registered object, created as "first", has been renamed and moved to the scene that
  // outlives scene loads.
  EXPECT_EQ(Manager::Instance->sceneObject().name(), "[Manager]");
  EXPECT_EQ(Manager::Instance->sceneObject().scene(), &eng().surviveScene());

  LoadEmptyScene("Next");
  EXPECT_TRUE(Manager::Instance) << "the manager survives a single scene load";
}

TEST_F(SingletonTest, InScene_SecondCopyStaysUnregisteredAndDestructionClears) {
  engine::Scene& scene = LoadEmptyScene("Level");
  auto* first = scene.CreateObject("a").AddComponent<SceneOnly>();
  engine::SceneObject& other = scene.CreateObject("b");
  other.AddComponent<SceneOnly>();
  Step();
  EXPECT_EQ(SceneOnly::Instance.get(), first);
  // Unlike the Manager kind, the surplus copy keeps its object, name and component; it just isn't
  // the registered instance.
  EXPECT_EQ(other.name(), "b");
  EXPECT_TRUE(other.GetComponent<SceneOnly>());

  LoadEmptyScene("Other");
  EXPECT_FALSE(SceneOnly::Instance) << "a scene singleton goes with its scene";
}

TEST_F(SingletonTest, Mono_FindsAPlacedComponentOrCreatesOne) {
  engine::Scene& scene = LoadEmptyScene("Level");
  auto* placed = scene.CreateObject("holder").AddComponent<Found>();
  EXPECT_EQ(Found::Instance(), placed);
  EXPECT_TRUE(Found::exists());

  eng().Destroy(&placed->sceneObject());
  Step();
  // This has to be checked before the Instance() call below, which creates a new component when it
  // finds none.
  EXPECT_FALSE(Found::exists());
  Found* created = Found::Instance();
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->sceneObject().name(), "[Found]");
  EXPECT_EQ(created->sceneObject().scene(), eng().activeScene());
}

TEST_F(SingletonTest, MonoDontDestroy_CreatedObjectSurvivesSceneLoads) {
  LoadEmptyScene("Level");
  Kept* kept = Kept::Instance();
  ASSERT_NE(kept, nullptr);
  LoadEmptyScene("Next");
  EXPECT_EQ(Kept::Instance(), kept);
}

TEST_F(SingletonTest, Mono_WithoutPlayingApplication_IsNull) {
  eng().app().isPlaying = false;
  // Without a playing application the call must return null and not create an object.
  EXPECT_EQ(Found::Instance(), nullptr);
}

}  // namespace
}  // namespace harbor::util
