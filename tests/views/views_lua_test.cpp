// The Lua-facing API of the world views: a Lua test file run by the script runner in the frame
// loop over a small island the fixture lays out (a map layer, a fog area, a pool and a camera).
#include <gtest/gtest.h>

#include "engine/camera.h"
#include "engine/ui.h"
#include "lua/lua/lua_host_lua.h"
#include "lua/lua_component.h"
#include "lua/lua_script_runner.h"
#include "app/content_asset_loader.h"
#include "views/data_resource.h"
#include "views/element_views.h"
#include "views/fog_view.h"
#include "views/game_object_pool.h"
#include "views/lua/views_lua.h"
#include "views/map_layer_view.h"
#include "views/script_calls.h"
#include "views/views_components.h"
#include "views_fixture.h"

namespace harbor::views {
namespace {

class ViewsLuaTest : public testing::ViewsFixture {
 protected:
  // The component types are registered here because the JSON templates in SetUp name them as
  // strings, and the Lua bindings because the scripts call them.
  void OnEngineCreated(engine::Engine& engine) override {
    RegisterViewComponents(engine.registry());
    lua::RegisterLuaComponents(engine.registry());
    lua::AddLuaHostBindings();
    AddViewsLuaBindings();
  }
  void SetUp() override {
    ViewsFixture::SetUp();
    InstallLuaScriptCalls();
    // The map keys are what the loader is asked for: plain names for the first two, and for the
    // apple the file key that the image table in AddDataTables gives.
    m_loader.sprites["grass"] = testing::SolidSprite("grass", {0, 200, 0, 255});
    m_loader.sprites["fog"] = testing::SolidSprite("fog", {220, 220, 220, 255});
    m_loader.sprites["Assets/Art/apple.png"] = testing::SolidSprite("apple", {255, 0, 0, 255});
    AddDataTables();
    m_loader.AddTemplate("Pooled", R"({"name": "Pooled", "components": [{"type": "LuaComponent", "fields": {"m_type": "PooledPiece"}}]})");
    // The piece has two renderers: one on its own object and one on the child that the
    // m_extraRenderer ref names. Renaming the child means changing the ref too.
    m_loader.AddTemplate("FogPiece", R"({"name": "FogPiece",
        "components": [{"type": "SpriteRenderer"}, {"type": "BoxCollider2D"},
                       {"type": "FogPieceView", "fields": {"m_renderer": {"ref": ""}, "m_extraRenderer": {"ref": "Extra"},
                        "m_collider": {"ref": "", "type": "BoxCollider2D"}}}],
        "children": [{"name": "Extra", "components": [{"type": "SpriteRenderer"}]}]})");

    engine::SceneObject& camera = Create("Camera");
    camera.SetTag("MainCamera");
    camera.transform().SetPosition({0, 0, -10});
    camera.AddComponent<engine::Camera>()->targetWidth = 100;
    // The pool is initialised by hand here, before a script can ask it for pieces.
    Create("Pool").AddComponent<GameObjectPool>()->Init();
    // The island as content configures it: a map layer with its materials and a fog area.
    const auto island = engine::Template::Parse(R"({"name": "Island", "children": [
        {"name": "Ground", "components": [{"type": "MapLayerView", "fields": {"m_materials": [{"name": "Lit"}]}}]},
        {"name": "Fog", "components": [{"type": "FogView", "fields": {"m_fogPiece": "FogPiece"}}]}]})", "Island");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use m_layer
    // and m_fog without checking them again.
    ASSERT_TRUE(island);
    engine::SceneObject* root = eng().Instantiate(*island);
    ASSERT_TRUE(root);
    // The children are fetched by position, so Ground must stay first and Fog second in the
    // island's JSON.
    m_layer = root->transform().GetChild(0).sceneObject().GetComponent<MapLayerView>();
    m_fog = root->transform().GetChild(1).sceneObject().GetComponent<FogView>();
    ASSERT_TRUE(m_layer && m_fog);
  }
  void TearDown() override {
    // The script calls and the data tables are static state that would outlast this fixture. Both
    // are cleared before the base class takes the engine down.
    ScriptCalls::Install(nullptr, nullptr);
    DataResource::Reset();
    ViewsFixture::TearDown();
  }

  // The configuration assets: "pear" shares the sprite of "apple", which the image table knows.
  void AddDataTables() {
    // Drops what an earlier test may have loaded, so that the tables are read from the texts
    // below.
    DataResource::Reset();
    const std::string noMaps = R"({"Configs": []})";
    auto& texts = m_loader.texts;
    // Resolving "pear" takes three steps: this map turns it into "apple", the image table turns
    // "apple" into Assets/Art/apple.png, and the loader holds a sprite under that key.
    texts["Assets/DataConfig/ElementSpriteRefNameMapConfig.asset"] =
        R"({"Configs": [{"elementName": "pear", "resourceName": "apple"}]})";
    texts["Assets/DataConfig/ElementPrefabRefNameMapConfig.asset"] = noMaps;
    texts["Assets/DataConfig/UISpriteRefNameMapConfig.asset"] = noMaps;
    texts["Assets/DataConfig/ElementUIConfigList.asset"] = noMaps;
    // Gives each listed table an empty configuration. The loop has to come before the image
    // table's own text is set, since it would overwrite that text if the table is among the names.
    for (const std::string& name : DataResource::TableNames())
      texts["Assets/DataConfig/" + name + ".asset"] = R"({"resConfigList": []})";
    texts["Assets/DataConfig/ImageFileConfig.asset"] =
        R"({"resConfigList": [{"shortName": "apple", "fileKey": "Assets/Art/apple.png", "assetReference": "ref-apple"}]})";
  }

  int RunScript(const std::string& name) {
    // Each call gets a new runner on the fixture's engine. The callback steps the fixture, which
    // is how frames advance while the script runs. The tests take a return value of 0 as success.
    lua::LuaScriptRunner runner(eng());
    const std::string file = std::string(HARBOR_SOURCE_DIR) + "/tests/views/scripts/" + name;
    return runner.Run({file, {}, 600, true}, [this] { Step(); });
  }

  MapLayerView* m_layer = nullptr;
  FogView* m_fog = nullptr;
};

TEST_F(ViewsLuaTest, IslandBuiltFromLua_HasItsTilesFogAndMovements) {
  // Must exist before the script runs, because it counts only lines logged during its own
  // lifetime.
  testing::LogCounter log;
  ASSERT_EQ(RunScript("views_api_test.lua"), 0);
  // Shore is not part of the island template, so finding it shows that the script created it under
  // the island.
  engine::SceneObject* shore = engine::Engine::Get().Find("Island/Shore");
  ASSERT_TRUE(shore);
  auto* shoreLayer = shore->GetComponent<MapLayerView>();
  // These sizes are asserted, not expected, since front() on an empty list would be undefined.
  ASSERT_EQ(shoreLayer->m_materials.size(), 1u);
  ASSERT_EQ(shoreLayer->tileMeshes().size(), 1u);
  EXPECT_EQ(shoreLayer->tileMeshes().front()->material(), "Wet");
  EXPECT_FLOAT_EQ(shoreLayer->tileMeshes().front()->ownMaterial()->GetFloat("_Shine"), 0.5f)
      << "the tile mesh is made from the script's material";
  EXPECT_GE(log.Count("Dry"), 1) << "a material the layer lacks is logged";
  // What the script built, seen from the native side.
  ASSERT_EQ(m_layer->tileMeshes().size(), 1u);
  // The layer's 9 tiles share one mesh with 4 vertices each, 36 in all.
  EXPECT_EQ(m_layer->tileMeshes().front()->mesh()->vertices().size(), 9u * 4);
  ASSERT_EQ(m_fog->pieces().size(), 2u);
  EXPECT_TRUE(m_fog->isUnlockable());
  EXPECT_FALSE(m_fog->isHighlight());
  EXPECT_FALSE(m_fog->pieces()[1]->clickable());  // piece 2 was stored as unlocked before Apply
  EXPECT_TRUE(DataResource::inited);
  auto* element = engine::Engine::Get().Find("Element")->GetComponent<ElementInUI>();
  ASSERT_TRUE(element && element->content);
  // Compares pointers: the element must show the very sprite object the loader holds, not an equal
  // copy.
  EXPECT_EQ(element->content->sprite, m_loader.sprites["Assets/Art/apple.png"]);
}

TEST_F(ViewsLuaTest, ValuesHandedInFromLua_ComeBackAsTheSameValues) {
  // The values are compared inside the script. The checks after it confirm that its table changes
  // reached the native tables.
  ASSERT_EQ(RunScript("views_values_test.lua"), 0);
  // The data tables Lua changed are the native ones.
  const ResConfigMap* added = DataResource::Table("LuaPrefabConfig");
  ASSERT_TRUE(added);
  ResConfigPtr farm = added->GetConfig("farm");
  ASSERT_TRUE(farm);
  EXPECT_EQ(farm->fileKey, "Assets/Prefabs/farm.json");
  // No table may be registered under this name once the script has run.
  EXPECT_EQ(DataResource::Table(DataResource::kIslandPrefabConfig), nullptr);
}

TEST_F(ViewsLuaTest, ListsChangedOrFedTwiceFromLua_LoseAndDuplicateNothing) {
  // The list checks are all in the script, so its result is the whole verdict.
  EXPECT_EQ(RunScript("views_lists_test.lua"), 0);
}

}  // namespace
}  // namespace harbor::views
