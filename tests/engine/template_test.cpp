// Templates in JSON: nested objects, component fields of every supported type set by name,
// references resolved inside the built tree, and bad content logged and skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/template.h"
#include "engine/ui.h"
#include "engine_test_support.h"

namespace harbor::engine {
namespace {

using testing::EngineTest;
using testing::LogCapture;

// Keeps the one fact the tests need from Awake: whether it ran. That separates a component which
// merely exists from one that has been woken.
class Marker : public Component {
  HARBOR_COMPONENT(Marker)
 public:
  void Awake() override { awoken = true; }
  bool awoken = false;
};

// The JSON gives a mode as a number, so the values are spelled out: 2 has to arrive as Run.
enum class Mode { Idle = 0, Walk = 1, Run = 2 };

// One member for each kind of field the loader is asked to fill. The starting values differ from
// those in the nested-tree test, so a field that was skipped there shows up as a failed
// comparison.
class Fielded : public Component {
  HARBOR_COMPONENT(Fielded)
 public:
  bool flag = false;
  int count = -1;
  float speed = 0;
  std::string label;
  Vec2 size;
  Vec3 offset;
  // Alpha starts at 0, so the opaque alpha expected after loading a three-number colour cannot be
  // a leftover of this initializer.
  Color tint{0, 0, 0, 0};
  Mode mode = Mode::Idle;
  Ref<SceneObject> target;
  // The JSON names an object by its path here too; what is expected in the member is that object's
  // Marker component.
  Ref<Marker> marker;
  std::vector<int> numbers;
  std::vector<std::string> names;
  std::vector<Ref<SceneObject>> targets;
};

class TemplateTest : public EngineTest {
 protected:
  // Both types have to be registered before a template that names them is instantiated, because an
  // unregistered name is logged and its component dropped. Marker binds no fields.
  TemplateTest() {
    engine().registry().Register<Marker>();
    engine()
        .registry()
        .Register<Fielded>()
        .Field("flag", &Fielded::flag)
        .Field("count", &Fielded::count)
        .Field("speed", &Fielded::speed)
        .Field("label", &Fielded::label)
        .Field("size", &Fielded::size)
        .Field("offset", &Fielded::offset)
        .Field("tint", &Fielded::tint)
        .Field("mode", &Fielded::mode)
        .Field("target", &Fielded::target)
        .Field("marker", &Fielded::marker)
        .Field("numbers", &Fielded::numbers)
        .Field("names", &Fielded::names)
        .Field("targets", &Fielded::targets);
  }

  // Parses under the name "Test", which the build error message quotes later. A parse failure is
  // recorded as a test failure and gives null, so callers assert on the result before they use the
  // tree.
  SceneObject* Instantiate(std::string_view json) {
    std::string error;
    auto parsed = Template::Parse(json, "Test", &error);
    EXPECT_TRUE(parsed) << error;
    return parsed ? engine().Instantiate(*parsed) : nullptr;
  }
};

TEST_F(TemplateTest, Build_NestedTreeWithEveryFieldType) {
  // Root's component refers to Body and Hand, which come later in the text, so its references can
  // be resolved only once the children exist. Paths start below Root: "Body/Hand" is a grandchild.
  SceneObject* root = Instantiate(R"({
    "name": "Root", "tag": "Player", "layer": 5,
    "transform": {"position": [1, 2, 3], "euler": [0, 90, 0], "scale": [2, 2, 2]},
    "components": [{"type": "Fielded", "fields": {
      "flag": true, "count": 7, "speed": 1.5, "label": "hello", "size": [3, 4], "offset": [5, 6, 7],
      "tint": [0.5, 0.25, 1], "mode": 2, "target": {"ref": "Body/Hand"}, "marker": {"ref": "Body"},
      "numbers": [1, 2, 3], "names": ["a", "b"], "targets": [{"ref": ""}, {"ref": "Body"}]}}],
    "children": [
      {"name": "Body", "active": false, "components": [{"type": "Marker"}],
       "children": [{"name": "Hand", "transform": {"position": [0, 1, 0]}}]},
      {"name": "Tail", "components": [{"type": "Marker", "enabled": false}]}]})");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->tag(), "Player");
  EXPECT_EQ(root->layer(), 5);
  EXPECT_EQ(root->transform().localPosition(), (Vec3{1, 2, 3}));
  EXPECT_EQ(root->transform().localScale(), (Vec3{2, 2, 2}));
  // The angle has been through a rotation and back, so it is compared with a tolerance, unlike the
  // position and scale, which are expected back exactly.
  EXPECT_NEAR(root->transform().localEulerAngles().y, 90, 1e-3);

  auto* f = root->GetComponent<Fielded>();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->flag);
  EXPECT_EQ(f->count, 7);
  EXPECT_FLOAT_EQ(f->speed, 1.5f);
  EXPECT_EQ(f->label, "hello");
  EXPECT_EQ(f->size, (Vec2{3, 4}));
  EXPECT_EQ(f->offset, (Vec3{5, 6, 7}));
  EXPECT_EQ(f->tint, (Color{0.5f, 0.25f, 1, 1}));  // alpha defaults to opaque
  // The JSON number 2 lands on the enumerator with that value.
  EXPECT_EQ(f->mode, Mode::Run);
  EXPECT_EQ(f->numbers, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(f->names, (std::vector<std::string>{"a", "b"}));

  Transform* body = root->transform().Find("Body");
  Transform* hand = root->transform().Find("Body/Hand");
  ASSERT_TRUE(body && hand);
  EXPECT_EQ(f->target.get(), &hand->sceneObject());
  // The same path form serves both kinds of reference: "Body" gives the object itself in
  // targets[1] and its Marker here.
  EXPECT_EQ(f->marker.get(), body->sceneObject().GetComponent<Marker>());
  ASSERT_EQ(f->targets.size(), 2u);
  // The empty path leads to Root, which here is both the top of the tree and the object carrying
  // the component.
  EXPECT_EQ(f->targets[0].get(), root);
  EXPECT_EQ(f->targets[1].get(), &body->sceneObject());
  EXPECT_EQ(hand->localPosition(), (Vec3{0, 1, 0}));

  // Components of the inactive branch exist but sleep; a disabled one is awake but not enabled.
  EXPECT_FALSE(body->sceneObject().activeSelf());
  EXPECT_FALSE(f->marker->awoken);
  auto* tail = root->transform().Find("Tail")->sceneObject().GetComponent<Marker>();
  EXPECT_TRUE(tail->awoken);
  EXPECT_FALSE(tail->enabled());
}

TEST_F(TemplateTest, Build_UnknownTypeAndBadFields_LoggedAndSkipped) {
  // Has to exist before the template is built, since the errors are logged during the build.
  LogCapture log;
  // The first entry names an unregistered type and the second has no "type" key at all. The third
  // mixes good and bad fields, with the valid speed placed between bad ones to show that a bad
  // field does not stop those after it.
  SceneObject* root = Instantiate(R"({"name": "Root", "components": [
    {"type": "Nope"},
    {"kind": "Fielded"},
    {"type": "Fielded", "fields": {"bogus": 1, "count": "seven", "speed": 2, "size": [1], "target": {"ref": "Missing"}}}]})");
  ASSERT_NE(root, nullptr);
  // Of the three entries just the last becomes a component.
  EXPECT_EQ(root->components().size(), 1u);
  auto* f = root->GetComponent<Fielded>();
  ASSERT_NE(f, nullptr);
  EXPECT_FLOAT_EQ(f->speed, 2);
  // A rejected value leaves the member as its initializer set it. The one-number size below is
  // likewise refused whole: its x is not set to 1.
  EXPECT_EQ(f->count, -1);
  EXPECT_EQ(f->size, (Vec2{}));
  EXPECT_TRUE(f->target == nullptr);  // a path that names nothing leaves the reference empty
  EXPECT_TRUE(log.Contains(LogType::Error, "unknown component type 'Nope' on 'Root'"));
  EXPECT_TRUE(log.Contains(LogType::Error, "a component without a type"));
  EXPECT_TRUE(log.Contains(LogType::Error, "unknown field 'bogus' of Fielded"));
  EXPECT_TRUE(log.Contains(LogType::Error, "field 'count' of Fielded has the wrong type"));
  EXPECT_TRUE(log.Contains(LogType::Error, "field 'size' of Fielded has the wrong type"));
  // The build is reported as failed under the template's name although a usable tree came back, so
  // a non-null result does not mean the content was free of errors.
  EXPECT_TRUE(log.Contains(LogType::Error, "Failed to build template 'Test'"));
}

TEST_F(TemplateTest, Build_FieldGivenTwice_FirstValueKeptAndLogged) {
  LogCapture log;
  // The two lists differ in length so that the outcomes can be told apart: keeping the first gives
  // 1 entry, letting the last win would give 3, and appending would give 4.
  SceneObject* root = Instantiate(R"({"name": "Root", "children": [{"name": "A"}, {"name": "B"}],
    "components": [{"type": "Fielded", "fields": {
      "targets": [{"ref": "A"}], "targets": [{"ref": "B"}, {"ref": "A"}, {"ref": "B"}]}}]})");
  ASSERT_NE(root, nullptr);
  auto* f = root->GetComponent<Fielded>();
  ASSERT_EQ(f->targets.size(), 1u);
  EXPECT_EQ(f->targets[0]->name(), "A");
  EXPECT_TRUE(log.Contains(LogType::Error, "field 'targets' of Fielded is given twice"));
}

// The fixture registers just Marker and Fielded, so these UI names must already be known to the
// engine's registry.
TEST_F(TemplateTest, UiComponents_BuiltByTheirRegisteredNames) {
  SceneObject* root = Instantiate(R"({"name": "Button", "components": [
    {"type": "RectTransform", "fields": {"sizeDelta": [200, 80]}},
    {"type": "Text", "fields": {"text": "Play", "fontSize": 30, "color": [0, 0, 0]}},
    {"type": "Button", "fields": {"interactable": false}}]})");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetComponent<RectTransform>()->sizeDelta, (Vec2{200, 80}));
  EXPECT_EQ(root->GetComponent<Text>()->text, "Play");
  // Three numbers give an opaque colour here as well.
  EXPECT_EQ(root->GetComponent<Text>()->color, (Color{0, 0, 0, 1}));
  EXPECT_FALSE(root->GetComponent<Button>()->interactable);
  EXPECT_EQ(root->GetComponent<Text>()->typeName(), "Text");
}

TEST(TemplateParse, Malformed_NullWithError) {
  // In order: an object cut off after a key, an array at the top level, empty text, and a complete
  // object followed by stray characters.
  for (std::string_view json : {R"({"name": )", "[1, 2]", "", R"({"a": 1} trailing)"}) {
    // Declared afresh in each round, so a non-empty message must come from the current input.
    std::string error;
    EXPECT_EQ(Template::Parse(json, "Bad", &error), nullptr) << json;
    EXPECT_FALSE(error.empty()) << json;
  }
  // A scene description is refused when its name is missing or is not a string, as well as for
  // broken JSON.
  for (std::string_view json : {R"({"objects": []})", R"({"name": 5})", "{"}) {
    std::string error;
    EXPECT_EQ(SceneDescription::Parse(json, &error), nullptr) << json;
    EXPECT_FALSE(error.empty()) << json;
  }
}

TEST(TemplateParse, SceneDescription_SkipsObjectsThatAreNotObjects) {
  // The number and the string are dropped and the two objects around them stay, so 2 of the 4
  // entries are left and the scene still parses.
  auto scene = SceneDescription::Parse(R"({"name": "S", "objects": [{"name": "A"}, 3, "x", {"name": "B"}]})");
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->objects().size(), 2u);
}

}  // namespace
}  // namespace harbor::engine
