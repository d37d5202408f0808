// The views over the real content catalog system (a release built by the release builder, served
// from its packaged folder) and URL images over the engine's web request against a loopback server.
#include <chrono>
#include <filesystem>
#include <thread>

#include "catalog/release_fixture.h"
#include "engine/file_io.h"
#include "engine/material.h"
#include "lua/lua/lua_host_lua.h"
#include "lua/lua_script_runner.h"
#include "util/path_helper.h"
#include "util/string_helper.h"
#include "app/content_asset_loader.h"
#include "views/data_resource.h"
#include "views/game_object_pool.h"
#include "views/load_url_image.h"
#include "views/lua/views_lua.h"
#include "views/map_layer_view.h"
#include "views/script_calls.h"
#include "views/views_components.h"

namespace harbor::views {
namespace {

namespace fs = std::filesystem;

// The bare word BUILD keeps this text from being valid JSON until a value takes its place. Paths
// here lack the "Assets/" prefix that the tests use when they ask for the same assets, and the
// guid "bb01" is the reference that the IslandPrefabConfig row carries.
constexpr const char* kManifest = R"({
  "version": "1.0.0", "build": BUILD,
  "groups": [{"name": "Default", "labels": ["Default"], "assets": [
    {"path": "Art/apple.png"},
    {"path": "Prefabs/Piece.json", "type": "template", "guid": "bb01"},
    {"folder": "DataConfig", "extension": ".asset"}
  ]}]
})";

// Wraps rows in the table's root object. The caller supplies complete JSON objects with their own
// commas; an empty string gives a valid table with no entries.
std::string Table(const std::string& rows) { return R"({"resConfigList": [)" + rows + "]}"; }

class ContentViewsTest : public harbor::testing::ReleaseFixture {
 protected:
  void OnEngineCreated(engine::Engine& engine) override { RegisterViewComponents(engine.registry()); }
  void SetUp() override {
    ReleaseFixture::SetUp();
    InstallContentViews();
    // The tables are static state that outlives a test, so they are cleared here and again in
    // TearDown.
    DataResource::Reset();
    m_scene = &eng().CreateScene("World");
    eng().SetActiveScene(*m_scene);
  }
  void TearDown() override {
    // The loader and the script calls are installed process-wide, so both are taken out before the
    // base fixture tears down what they work on.
    ViewAssetLoader::Install(nullptr);
    ScriptCalls::Install(nullptr, nullptr);
    DataResource::Reset();
    ReleaseFixture::TearDown();
  }

  // Writes the source assets, builds them into release "r1", then installs and initializes it. The
  // order matters: the build can only pack files that already exist.
  void BootRelease() {
    WriteSource("Art/apple.png", MakePng(6, 3));
    WriteSource("Prefabs/Piece.json", R"({"name": "Piece", "children": [{"name": "Leaf"}]})");
    const std::string empty = R"({"Configs": []})";
    for (const char* map : {"ElementSpriteRefNameMapConfig", "ElementPrefabRefNameMapConfig", "UISpriteRefNameMapConfig",
                            "ElementUIConfigList"})
      WriteSource(std::string("DataConfig/") + map + ".asset", empty);
    // Each table first gets an empty file; the two writes below then replace two of them with one
    // row each. Run after those writes, this loop would blank the rows again.
    for (const std::string& name : DataResource::TableNames())
      WriteSource("DataConfig/" + name + ".asset", Table(""));
    WriteSource("DataConfig/ImageFileConfig.asset",
                Table(R"({"shortName": "apple", "fileKey": "Assets/Art/apple.png", "assetReference": ""})"));
    // This row has no file key, so the template can only be found through its reference, while the
    // apple row above has only a file key. Together they cover both ways of naming an asset.
    WriteSource("DataConfig/IslandPrefabConfig.asset",
                Table(R"({"shortName": "piece", "fileKey": "", "assetReference": "bb01"})"));
    BuildRelease("r1", kManifest);
    // No frame is stepped before the result is read, so initialization has to finish within this
    // call.
    auto init = Install("r1", "r1").InitializeAsync();
    ASSERT_TRUE(init.succeeded());
  }

  // Runs a task to its end by stepping frames until a wrapper coroutine has stored the result. If
  // the wait runs out, the test is marked failed and a default T is returned, so T must be default
  // constructible.
  template <typename T>
  T Run(engine::Task<T> task) {
    // The coroutine holds its own share of the result slot, so a task that finishes after Run has
    // given up still writes to live memory.
    auto state = std::make_shared<std::optional<T>>();
    // The lambda takes everything as parameters because those are kept in the coroutine frame;
    // captures would live in the lambda object, which is gone once Run returns.
    auto run = [](engine::Task<T> t, std::shared_ptr<std::optional<T>> out) -> engine::Task<void> {
      *out = co_await t;
    };
    eng().StartTask(run(std::move(task), state));
    EXPECT_TRUE(StepUntil([&] { return state->has_value(); }));
    return state->has_value() ? std::move(**state) : T{};
  }

  engine::Scene* m_scene = nullptr;
};

TEST_F(ContentViewsTest, DataTablesSpritesAndTemplates_LoadThroughTheCatalog) {
  BootRelease();
  ASSERT_TRUE(Run(DataResource::LoadDataConfig()));
  const ResConfigMap* images = DataResource::Table(DataResource::kImageFileConfig);
  ASSERT_TRUE(images);
  ResConfigPtr apple = images->GetConfig("apple");
  ASSERT_TRUE(apple);

  // A map layer shows the sprite that the table names, loaded from its bundle.
  auto* layer = m_scene->CreateObject("Ground").AddComponent<MapLayerView>();
  auto material = std::make_shared<engine::Material>();
  material->name = "Lit";
  layer->m_materials.push_back(material);
  layer->SetTile(0, 0, apple->fileKey, "Lit");
  layer->Apply();
  // The sprite arrives asynchronously, so the mesh and texture are looked at only when the layer
  // has stopped updating.
  ASSERT_TRUE(StepUntil([&] { return !layer->isUpdating(); }));
  const MapLayerView::TileMesh& tileMesh = *layer->tileMeshes().front();
  ASSERT_TRUE(tileMesh.inited());
  // One tile makes one quad, hence four vertices. The width 6 is that of the 6 by 3 PNG written by
  // BootRelease, which shows that the real image came through.
  EXPECT_EQ(tileMesh.mesh()->vertices().size(), 4u);
  EXPECT_EQ(tileMesh.ownMaterial()->mainTexture()->width, 6);

  // The pool instantiates the template by its reference and takes the same object back.
  auto* pool = m_scene->CreateObject("Pool").AddComponent<GameObjectPool>();
  pool->Init();
  ResConfigPtr piece = DataResource::Table(DataResource::kIslandPrefabConfig)->GetConfig("piece");
  ASSERT_TRUE(piece);
  engine::Ref<engine::SceneObject> first = Run(pool->LoadPrefab(piece->fileKey, piece->assetReference, nullptr, {1, 0, 0}));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name(), "Piece");
  EXPECT_EQ(first->transform().childCount(), 1);
  pool->Recycle(first.get());
  engine::Ref<engine::SceneObject> again = Run(pool->LoadPrefab(piece->fileKey, piece->assetReference, nullptr, {2, 0, 0}));
  // The same pointer proves reuse instead of a second instance, and the position shows that a
  // reused object is moved from (1, 0, 0) to the newly requested place.
  EXPECT_EQ(again.get(), first.get());
  EXPECT_EQ(again->transform().localPosition(), (engine::Vec3{2, 0, 0}));
}

TEST_F(ContentViewsTest, UrlImageFromLua_ArrivesAsASpriteWithItsPlaceholderFromTheCatalog) {
  BootRelease();
  ASSERT_TRUE(Run(DataResource::LoadDataConfig()));
  engine::Texture2D avatar;
  avatar.width = 3;
  avatar.height = 2;
  // 3 × 2 pixels with 4 bytes each make 24 bytes.
  avatar.pixels.assign(24, 255);
  fs::create_directories(cdnRoot());
  ASSERT_TRUE(engine::WriteFileAtomically(cdnRoot() + "/avatar.png", *avatar.EncodePng()));
  lua::AddLuaHostBindings();
  AddViewsLuaBindings();
  lua::LuaScriptRunner runner(eng());
  const std::string file = std::string(HARBOR_SOURCE_DIR) + "/tests/views/scripts/url_image_test.lua";
  const std::string base = server().baseUrl() + "/cdn/";
  // Real time between frames: the script waits for loopback downloads.
  const int exitCode = runner.Run({file, {base + "avatar.png", base + "missing.png"}, 60000, true}, [this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Step();
  });
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(server().CountRequests("/cdn/avatar.png"), 1u);
}

// A missing path or reference must end the task with an empty value. A task that never finished
// would fail too, through the wait inside Run.
TEST_F(ContentViewsTest, MissingContent_GivesNothingAndAFailedLoad) {
  BootRelease();
  EXPECT_EQ(Run(ViewAssetLoader::Instance().LoadSprite("Assets/Art/none.png", {})), nullptr);
  EXPECT_EQ(Run(ViewAssetLoader::Instance().LoadTemplate({}, AssetReference{"ffff"})), nullptr);
  EXPECT_EQ(Run(ViewAssetLoader::Instance().LoadText("Assets/DataConfig/None.asset")), std::nullopt);
}

class UrlImageTest : public harbor::testing::ReleaseFixture {
 protected:
  void SetUp() override {
    ReleaseFixture::SetUp();
    util::PathHelper::Init();
    eng().SetActiveScene(eng().CreateScene("World"));
    fs::create_directories(cdnRoot());
    engine::Texture2D texture;
    texture.width = 3;
    texture.height = 2;
    texture.pixels.assign(24, 0);
    // Marks the red channel of the first pixel, so that the saved copy can be recognised after it
    // is decoded again.
    texture.pixels[0] = 255;
    ASSERT_TRUE(engine::WriteFileAtomically(cdnRoot() + "/avatar.png", *texture.EncodePng()));
    // The server can deliver this file normally, but it does not decode, which separates a bad
    // image from a failed request.
    ASSERT_TRUE(engine::WriteFileAtomically(cdnRoot() + "/broken.png", "not an image"));
  }
  std::string Url(const std::string& file) { return server().baseUrl() + "/cdn/" + file; }

  // Records what a callback was given. The callback keeps a pointer to this object, so the Answer
  // must stay alive and in place until the load has answered. The code starts at -1 to differ from
  // the 0 of a success.
  struct Answer {
    int calls = 0;
    bool success = false;
    std::shared_ptr<engine::Sprite> sprite;
    std::int64_t code = -1;
    LoadUrlImage::Callback callback() {
      return [this](bool ok, std::shared_ptr<engine::Sprite> s, std::int64_t c) {
        ++calls;
        success = ok;
        sprite = std::move(s);
        code = c;
      };
    }
  };
};

TEST_F(UrlImageTest, OneAddress_IsDownloadedOnceForEveryWaiterThenAnsweredFromMemory) {
  LoadUrlImage& images = *LoadUrlImage::Instance();
  Answer first, second, later;
  images.LoadSprite(Url("avatar.png"), first.callback());
  // Asked before any frame is stepped, so the first download is still under way and this request
  // has to join it.
  images.LoadSprite(Url("avatar.png"), second.callback());
  ASSERT_TRUE(StepUntil([&] { return first.calls && second.calls; }));
  EXPECT_EQ(server().CountRequests("/cdn/avatar.png"), 1u);
  for (const Answer* a : {&first, &second}) {
    EXPECT_TRUE(a->success);
    EXPECT_EQ(a->code, 0);
    ASSERT_TRUE(a->sprite);
    EXPECT_EQ(a->sprite->texture->width, 3);
    EXPECT_EQ(a->sprite->pivot, (engine::Vec2{0.5f, 0.5f}));
  }
  EXPECT_EQ(first.sprite, second.sprite);
  images.LoadSprite(Url("avatar.png"), later.callback());
  EXPECT_EQ(later.calls, 1);  // at once
  EXPECT_EQ(later.sprite, first.sprite);
  EXPECT_EQ(server().CountRequests("/cdn/avatar.png"), 1u);
}

TEST_F(UrlImageTest, SavedImage_IsReadFromTheCacheInTheNextRunWithoutARequest) {
  const std::string url = Url("avatar.png");
  Answer download;
  LoadUrlImage::Instance()->LoadSprite(url, download.callback(), true);
  const std::string path = LoadUrlImage::LocalImagePath(url);
  // Waits for the file as well as the callback, since an answer alone does not show that the image
  // is already on disk.
  ASSERT_TRUE(StepUntil([&] { return download.calls && fs::exists(path); }));
  // The last 36 characters are the 32 hex digits of the MD5 plus the four of ".png".
  EXPECT_EQ(path.substr(path.size() - 36), util::StringHelper::GetMD5(url) + ".png");
  auto saved = engine::Texture2D::DecodePng(*engine::ReadWholeFile(path), path);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->pixels[0], 255);

  eng().Destroy(LoadUrlImage::Instance());  // the next run starts with empty memory
  // Gives the destruction a frame to take effect before Instance() is asked again.
  Step();
  Answer cached;
  LoadUrlImage::Instance()->LoadSprite(url, cached.callback(), true);
  // No frame has been stepped since the request, so the answer from disk must come within the
  // LoadSprite call.
  EXPECT_EQ(cached.calls, 1);
  EXPECT_TRUE(cached.success);
  EXPECT_EQ(cached.sprite->texture->height, 2);
  EXPECT_EQ(server().CountRequests("/cdn/avatar.png"), 1u);
}

TEST_F(UrlImageTest, FailedDownloads_ReportTheirCodeAndLeaveNothingCached) {
  struct Case {
    const char* file;
    std::int64_t code;
  };
  // The first case fails at the request and reports its HTTP status. The second is served with 200
  // and fails at decoding, so a code of 200 can accompany a failure.
  for (const Case& c : {Case{"missing.png", 404}, Case{"broken.png", 200}}) {
    Answer failed;
    LoadUrlImage::Instance()->LoadSprite(Url(c.file), failed.callback(), true);
    ASSERT_TRUE(StepUntil([&] { return failed.calls > 0; })) << c.file;
    EXPECT_FALSE(failed.success) << c.file;
    EXPECT_EQ(failed.sprite, nullptr) << c.file;
    EXPECT_EQ(failed.code, c.code) << c.file;
    Answer retry;
    LoadUrlImage::Instance()->LoadSprite(Url(c.file), retry.callback());
    ASSERT_TRUE(StepUntil([&] { return retry.calls > 0; })) << c.file;
    // One request from each attempt makes two: a remembered failure would leave the count at one.
    // No file may exist either, although the first attempt asked for saving.
    EXPECT_EQ(server().CountRequests(std::string("/cdn/") + c.file), 2u) << c.file;
    EXPECT_FALSE(fs::exists(LoadUrlImage::LocalImagePath(Url(c.file)))) << c.file;
  }
}

}  // namespace
}  // namespace harbor::views
