/*
 * Checks how resource tables are loaded and searched, and how element views turn an element name
 * into a placed image. Tables, sprites and templates come from the fixture's in-memory loader,
 * which can hold back an answer for a number of frames so that requests overlap. The element tests
 * build on the table fixture and start with loaded tables, because a view looks its name up there
 * before it asks for a sprite. The tables are static, so they are reset around each test that
 * loads them. Texts must be in the loader before Load runs.
 */
#include <gtest/gtest.h>

#include "engine/renderer.h"
#include "engine/ui.h"
#include "views/data_resource.h"
#include "views/element_views.h"
#include "views/views_components.h"
#include "views_fixture.h"

namespace harbor::views {
namespace {

// Each row is short name, file key and reference, in that order. A comma is added only when the
// text ends in '}', that is after an earlier row, because the opening ends in '['. Values go in
// unescaped, so they must not contain quotes or backslashes.
std::string Table(std::initializer_list<std::array<const char*, 3>> rows) {
  std::string json = R"({"resConfigList": [)";
  for (const auto& row : rows) {
    if (json.back() == '}') json += ",";
    json += std::string(R"({"shortName": ")") + row[0] + R"(", "fileKey": ")" + row[1] + R"(", "assetReference": ")" +
            row[2] + R"("})";
  }
  return json + "]}";
}

// Builds the other JSON shape, with "Configs" as its root, from pairs of element name and resource
// name. Commas follow the same rule as in Table.
std::string NameMap(std::initializer_list<std::pair<const char*, const char*>> rows) {
  std::string json = R"({"Configs": [)";
  for (const auto& [element, resource] : rows) {
    if (json.back() == '}') json += ",";
    json += std::string(R"({"elementName": ")") + element + R"(", "resourceName": ")" + resource + R"("})";
  }
  return json + "]}";
}

class DataResourceTest : public testing::ViewsFixture {
 protected:
  void SetUp() override {
    ViewsFixture::SetUp();
    DataResource::Reset();
    auto& t = m_loader.texts;
    // The two maps are meant to chain: the prefab map takes "kiwi" to "plum", and the sprite map
    // takes "plum" on to "grape". "figTree" has no such second step.
    t["Assets/DataConfig/ElementSpriteRefNameMapConfig.asset"] = NameMap({{"pear", "apple"}, {"plum", "grape"}});
    t["Assets/DataConfig/ElementPrefabRefNameMapConfig.asset"] = NameMap({{"kiwi", "plum"}, {"fig", "figTree"}});
    t["Assets/DataConfig/UISpriteRefNameMapConfig.asset"] = NameMap({{"coin", "coin_ui"}});
    // The scale 1 and offset (10, 20) of "apple" are the inputs behind the positions and sizes
    // expected in the element tests.
    t["Assets/DataConfig/ElementUIConfigList.asset"] =
        R"({"Configs": [{"name": "apple", "scale": 1.0, "offset": [10, 20]}, {"name": "small", "scale": 0.5, "offset": [0, 0]}]})";
    for (const std::string& name : DataResource::TableNames())
      t["Assets/DataConfig/" + name + ".asset"] = Table({{"x", "Assets/x.png", "ref-x"}});
    // Replaces the generic one-row table written by the loop above, so it has to come after it.
    t["Assets/DataConfig/ImageFileConfig.asset"] =
        Table({{"apple", "Assets/Art/apple.png", "ref-apple"}, {"small", "Assets/Art/small.png", "ref-small"},
               {"berry", "Assets/Art/berry.png", "ref-berry"}});
  }
  void TearDown() override {
    DataResource::Reset();
    ViewsFixture::TearDown();
  }
  // Starts the load and gives it three frames. A load that is still running then counts as false,
  // just like a failed one, so delays set by a test must fit in that time.
  bool Load() {
    bool result = false;
    auto run = [](bool* out) -> engine::Task<void> {
      auto loading = DataResource::LoadDataConfig();
      *out = co_await loading;
    };
    eng().StartTask(run(&result));
    Step(3);
    return result;
  }
};

TEST_F(DataResourceTest, LoadDataConfig_FillsEveryTableAndRedirectsNames) {
  // One table answers two frames late, so the load must wait for it before it reports success.
  m_loader.delayFrames["Assets/DataConfig/SceneConfig.asset"] = 2;
  ASSERT_TRUE(Load());
  EXPECT_TRUE(DataResource::inited);
  EXPECT_EQ(DataResource::ConfigMap.size(), 7u);
  for (const auto& [name, count] : m_loader.loadCounts) EXPECT_EQ(count, 1) << name;

  const ResConfigMap* images = DataResource::Table("ImageFileConfig");
  ASSERT_TRUE(images);
  EXPECT_EQ(images->GetConfig("Assets/Art/apple.png"), images->GetConfig("apple"));  // by file key too
  // Counts messages from here on, so only the two lookups of an unknown name matter: the first is
  // told to stay quiet and the second logs once.
  testing::LogCounter log;
  EXPECT_EQ(images->GetConfig("nothing", true), nullptr);
  EXPECT_EQ(images->GetConfig("nothing"), nullptr);
  EXPECT_EQ(log.Count("ResConfig中缺少:nothing"), 1);  // only without withoutError

  struct Case {
    const char* element;
    std::string sprite;
  };
  // The cases follow the order of the lookup: sprite map, then prefab map with its result mapped
  // once more, then interface map, and last the name itself. For example, "kiwi" becomes "plum"
  // and then "grape", while "lemon" is in no map and comes back unchanged.
  const Case sprites[] = {{"ep_pear", "apple"},  // prefix dropped, then mapped
                          {"kiwi", "grape"},     // only the template map knows it: its name, mapped again
                          {"fig", "figTree"},    // the template name has no sprite mapping
                          {"coin", "coin_ui"},   // the interface map as the last resort
                          {"lemon", "lemon"}};
  for (const Case& c : sprites) EXPECT_EQ(DataResource::GetElementSpriteRefName(c.element), c.sprite) << c.element;
  EXPECT_EQ(DataResource::GetElementPrefabRefName("kiwi"), "plum");
  // "pear" is missing from the prefab map, so the sprite map answers with "apple".
  EXPECT_EQ(DataResource::GetElementPrefabRefName("pear"), "apple");  // falls back, with a warning
  EXPECT_EQ(log.Count("避免使用ElementSpriteRefNameMap重用prefab资源，key:pear"), 1);
  EXPECT_EQ(DataResource::GetUISpriteRefName("coin"), "coin_ui");
  EXPECT_EQ(DataResource::ElementUIConfigMap->GetConfigByName("apple")->offset, (engine::Vec2{10, 20}));
}

// Tables stored before the failure stay usable. ImageFileConfig is absent although its text is in
// the loader, so nothing is stored for it once TextAssetConfig has failed.
TEST_F(DataResourceTest, FourthTableMissing_KeepsTheFirstThreeAndFails) {
  m_loader.texts.erase("Assets/DataConfig/TextAssetConfig.asset");
  testing::LogCounter log;
  EXPECT_FALSE(Load());
  EXPECT_FALSE(DataResource::inited);
  EXPECT_EQ(DataResource::ConfigMap.size(), 3u);
  EXPECT_TRUE(DataResource::Table("IslandPrefabConfig"));
  EXPECT_FALSE(DataResource::Table("ImageFileConfig"));
  EXPECT_EQ(log.Count("DataResource load config TextAssetConfig failed"), 1);
}

TEST(ResConfigTableTest, RepeatedNamesAndKeys_KeepTheFirstEntryAndShortNamesWin) {
  // The second row repeats the short name "a", so "a" still gives the entry with key "k1", but its
  // own key "k2" remains searchable. The third row's short name equals the first row's file key,
  // which sets the two kinds of name against each other.
  auto list = ResConfigList::Parse(Table({{"a", "k1", "r1"}, {"a", "k2", "r2"}, {"k1", "k3", "r3"}, {"b", "", "r4"}}),
                                   "T.asset");
  ASSERT_TRUE(list);
  ResConfigMap map(*list);
  EXPECT_EQ(map.GetConfig("a")->fileKey, "k1");
  EXPECT_EQ(map.GetConfig("k1")->shortName, "k1");  // a short name wins over an equal file key
  EXPECT_EQ(map.GetConfig("k2")->shortName, "a");
  // Valid JSON whose root is not an object gives null instead of an empty list.
  EXPECT_EQ(ResConfigList::Parse("[1, 2]", "Bad.asset"), nullptr);
  // Two nulls count as the same configuration; a null and an entry do not.
  EXPECT_TRUE(SameConfig(nullptr, nullptr));
  EXPECT_FALSE(SameConfig(map.GetConfig("a"), nullptr));
}

class ElementTest : public DataResourceTest {
 protected:
  // The templates below name view components by type, so these must be registered before anything
  // is instantiated.
  void OnEngineCreated(engine::Engine& engine) override { RegisterViewComponents(engine.registry()); }
  void SetUp() override {
    DataResourceTest::SetUp();
    ASSERT_TRUE(Load());
    m_sprite = testing::SolidSprite("apple", {255, 0, 0, 255});
    // The 80 by 60 size is what the expected image sizes are computed from.
    m_sprite->rect = {0, 0, 80, 60};
    m_loader.sprites["Assets/Art/apple.png"] = m_sprite;
    m_loader.sprites["Assets/Art/berry.png"] = testing::SolidSprite("berry", {0, 0, 255, 255});
    MakeElement(false);
  }
  // The element as a UI template places it: its image is a child.
  void MakeElement(bool useConfigScaleAll) {
    // The flag is spliced into the JSON as a bare true or false. Each call makes a new object and
    // points m_element and m_imageRect at it, so pointers to the previous element must not be
    // mixed with the new ones.
    const auto element = engine::Template::Parse(R"({"name": "Element", "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [200, 150]}},
        {"type": "ElementInUI", "fields": {"content": {"ref": "Image"}, "UseConfigScaleAll": )" +
                                                     std::string(useConfigScaleAll ? "true" : "false") + R"(}}],
        "children": [{"name": "Image", "components": [{"type": "RectTransform"}, {"type": "Image"}]}]})",
                                                 "Element");
    ASSERT_TRUE(element);
    engine::SceneObject* holder = eng().Instantiate(*element);
    ASSERT_TRUE(holder);
    m_imageRect = holder->transform().GetChild(0).sceneObject().GetComponent<engine::RectTransform>();
    m_element = holder->GetComponent<ElementInUI>();
    ASSERT_TRUE(m_element && m_element->content && m_imageRect);
  }
  std::shared_ptr<engine::Sprite> m_sprite;
  engine::RectTransform* m_imageRect = nullptr;
  ElementInUI* m_element = nullptr;
};

TEST_F(ElementTest, ElementInUI_SizesAndPlacesByTheDisplaySettings) {
  m_element->Init("apple", false, nullptr);
  EXPECT_EQ(m_element->content->sprite, m_sprite);
  // With the flag off, offset and size are both multiplied by 1.05: 10 gives 10.5, 20 gives 21 and
  // the width 80 gives 84.
  EXPECT_NEAR(m_imageRect->anchoredPosition.x, 10.5f, 1e-4);
  EXPECT_NEAR(m_imageRect->anchoredPosition.y, 21, 1e-4);
  EXPECT_NEAR(m_imageRect->sizeDelta.x, 80 * 1.05f, 1e-3);
  MakeElement(true);
  m_element->Init("apple", false, nullptr);
  // With the flag on the factor is 1.5, so the offset becomes (15, 30) and the height 60 becomes
  // 90.
  EXPECT_NEAR(m_imageRect->anchoredPosition.x, 15, 1e-4);
  EXPECT_NEAR(m_imageRect->anchoredPosition.y, 30, 1e-4);
  EXPECT_NEAR(m_imageRect->sizeDelta.y, 60 * 1.5f, 1e-3);
}

TEST_F(ElementTest, ElementInUI_RepeatWhileLoadingCallsBackOnceAndAfterwardsAtOnce) {
  m_loader.delayFrames["Assets/Art/apple.png"] = 2;
  int calls = 0;
  m_element->Init("apple", true, [&] { ++calls; });
  // The same name is requested again while its sprite is still loading. Only one of the two
  // callbacks may run, and the sprite must be loaded once.
  m_element->Init("apple", true, [&] { ++calls; });
  EXPECT_EQ(m_element->content->color.a, 0.0f);
  Step(3);
  EXPECT_EQ(calls, 1);
  m_element->Init("apple", true, [&] { ++calls; });
  // Checked without stepping a frame: a name that is already shown calls back inside Init.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(m_loader.loadCounts["Assets/Art/apple.png"], 1);
  Step(10);
  EXPECT_EQ(m_element->content->color.a, 1.0f);  // faded in
}

TEST_F(ElementTest, ElementInUI_NewerRequestWinsAndPrSuffixFallsBack) {
  // Makes the older request finish last. "berry" has no delay, so a late "apple" would overwrite
  // it if stale results were not dropped; the five frames below reach past that moment.
  m_loader.delayFrames["Assets/Art/apple.png"] = 3;
  int appleCalls = 0;
  m_element->Init("apple", false, [&] { ++appleCalls; });
  m_element->Init("berry_pr", false, nullptr);  // no own image: the one without "_pr"
  Step(5);
  EXPECT_EQ(m_element->content->sprite->name, "berry");
  EXPECT_EQ(appleCalls, 0);
  m_element->Init("", false, nullptr);  // an empty name clears the image
  EXPECT_EQ(m_element->content->sprite, nullptr);
  m_element->Init("berry", false, nullptr);
  testing::LogCounter log;
  m_element->Init("unknown", false, nullptr);
  EXPECT_EQ(log.Count("[Element][ElementInUI]no config for unknown"), 1);
}

TEST_F(ElementTest, ElementSprite_PlacesByOffsetAndDropsStaleLoads) {
  const auto sprite = engine::Template::Parse(R"({"name": "Sprite", "components": [{"type": "SpriteRenderer"},
      {"type": "ElementSprite", "fields": {"content": {"ref": ""}}}]})", "Sprite");
  ASSERT_TRUE(sprite);
  engine::SceneObject& object = *eng().Instantiate(*sprite);
  auto* element = object.GetComponent<ElementSprite>();
  ASSERT_TRUE(element && element->content);
  m_loader.delayFrames["Assets/Art/apple.png"] = 3;
  int calls = 0;
  element->Init("apple", false, [&] { ++calls; });
  element->Init("berry", false, [&] { ++calls; });
  Step(5);
  // Both requests raise the same counter, so a count of one together with the berry sprite shows
  // that only the newer one completed.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(element->content->sprite->name, "berry");
  m_loader.delayFrames.clear();
  element->Init("apple", false, nullptr);
  // The offset (10, 20) becomes (0.07, 0.14), which is 0.007 for each unit, and the configured
  // scale 1 becomes 0.7. No frame is stepped after Init, so the placement happens within the call.
  EXPECT_EQ(object.transform().localPosition(), (engine::Vec3{0.07f, 0.14f, 0}));
  EXPECT_EQ(object.transform().localScale(), (engine::Vec3{0.7f, 0.7f, 0.7f}));
}

TEST_F(ElementTest, ElementPrefabInUI_ShowsOuterGrassWhenTheInnerIsInactiveAndFits) {
  // The inner grass is inactive, which leaves the outer one to be shown. Sprite and outer grass
  // sit half a unit above and below the anchor, and these offsets return as 50 and -50 in the
  // interface.
  m_loader.AddTemplate("Assets/Prefabs/farm.prefab", R"({"name": "farm", "children": [{"name": "content", "children": [
      {"name": "contentAnchor", "children": [
        {"name": "contentSprite", "transform": {"position": [0, 0.5, 0]}, "components": [{"type": "SpriteRenderer"}]},
        {"name": "grass", "children": [
          {"name": "inrGrass", "active": false, "components": [{"type": "SpriteRenderer"}]},
          {"name": "rerGrass", "transform": {"position": [0, -0.5, 0]}, "components": [{"type": "SpriteRenderer"}]}]}]},
      {"name": "indicate", "components": [{"type": "SpriteRenderer"}]}]}]})");
  m_loader.texts["Assets/DataConfig/IslandPrefabConfig.asset"] = Table({{"farm", "Assets/Prefabs/farm.prefab", "ref-farm"}});
  // SetUp has already loaded the tables without "farm", so they are dropped and read again after
  // the text has been replaced.
  DataResource::Reset();
  ASSERT_TRUE(Load());

  const auto source = engine::Template::Parse(R"({"name": "PrefabHolder", "components": [
      {"type": "RectTransform", "fields": {"sizeDelta": [100, 100]}},
      {"type": "ElementPrefabInUI", "fields": {"scaleRoot": {"ref": "scaleRoot"},
        "imgRect": {"ref": "scaleRoot/r0"}, "grassRect": {"ref": "scaleRoot/r1"}, "tileRect": {"ref": "scaleRoot/r2"}}}],
      "children": [{"name": "scaleRoot", "children": [
        {"name": "r0", "components": [{"type": "RectTransform"}, {"type": "Image"}]},
        {"name": "r1", "components": [{"type": "RectTransform"}, {"type": "Image"}]},
        {"name": "r2", "components": [{"type": "RectTransform"}, {"type": "Image"}]}]}]})",
                                              "PrefabHolder");
  ASSERT_TRUE(source);
  engine::SceneObject& holder = *eng().Instantiate(*source);
  auto* view = holder.GetComponent<ElementPrefabInUI>();
  engine::SceneObject& root = holder.transform().Find("scaleRoot")->sceneObject();
  engine::RectTransform* rects[3];
  for (int i = 0; i < 3; ++i)
    rects[i] = root.transform().Find("r" + std::to_string(i))->sceneObject().GetComponent<engine::RectTransform>();
  // Confirms that the template's references reached the right children, since the checks below
  // read the rects and not the view.
  ASSERT_TRUE(view->scaleRoot && view->imgRect.get() == rects[0] && view->grassRect.get() == rects[1] &&
              view->tileRect.get() == rects[2]);
  // The view is passed as a parameter, so it is kept in the coroutine frame while Init is awaited.
  auto run = [](ElementPrefabInUI* v) -> engine::Task<void> {
    auto init = v->Init("farm", false, false);
    co_await init;
  };
  eng().StartTask(run(view));
  Step(2);
  EXPECT_TRUE(rects[1]->sceneObject().activeSelf());  // outer grass copied
  EXPECT_EQ(root.transform().localScale(), (engine::Vec3{1, 1, 1}));  // a 100-high frame in 100 × 100
  EXPECT_EQ(rects[0]->anchoredPosition, (engine::Vec2{0, 50}));  // centred: both were 50 from the middle
  EXPECT_EQ(rects[1]->anchoredPosition, (engine::Vec2{0, -50}));
}

}  // namespace
}  // namespace harbor::views
