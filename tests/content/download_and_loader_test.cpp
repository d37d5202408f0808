/*
 * Runs the download manager and the addressable loader against a test content server and steps the
 * engine by hand until a handle or callback reports the end. The first half follows collections of
 * bundle downloads: what is fetched, how progress and failure are reported, and what the manager
 * still records afterwards. The second half loads texts, sprites, prefabs and scenes through the
 * loader's static calls, which start such downloads themselves when a bundle is remote. The
 * loader's counts and hooks are static state, so the tests check that they return to zero or reset
 * them.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>

#include "content/addressable_loader.h"
#include "content/addressable_manager.h"
#include "content/content_fixture.h"
#include "content/download_manager.h"
#include "engine/file_io.h"

namespace harbor::content {
namespace {
namespace fs = std::filesystem;
using catalog::AsyncOperationStatus;
using testing::LogLines;

class DownloadManagerTest : public testing::ContentFixture {};

TEST_F(DownloadManagerTest, DownloadsEachMissingBundleOnceAndNeverAnAssetItself) {
  const auto built = BootStandard();
  const auto& lua = Bundle(built, "lua_");
  const auto& art = Bundle(built, "art_");
  // Hero and Enemy share the Art bundle; Art needs the local Default bundle, which is never fetched.
  DownloadCollection collection = manager().DownloadDependencies(Locations({"Art", "Lua", "Default"}));
  ASSERT_NE(collection.handles(), nullptr);
  // Three groups are asked for but two handles come back: one bundle for Art, one for Lua, and
  // none for the local Default bundle.
  ASSERT_EQ(collection.handles()->size(), 2u);
  for (const auto& d : *collection.handles()) EXPECT_TRUE(d->location->isBundle());
  // The total is known before a single step has run, so it comes from the sizes of the built
  // bundles and not from received data.
  EXPECT_EQ(collection.downloadStatus().totalBytes, lua.size + art.size);
  EXPECT_FALSE(collection.isDone());
  EXPECT_EQ(collection.status(), AsyncOperationStatus::None);

  ASSERT_TRUE(StepUntil([&] { return collection.isDone(); }));
  EXPECT_EQ(collection.status(), AsyncOperationStatus::Succeeded);
  EXPECT_EQ(collection.downloadStatus().downloadedBytes, lua.size + art.size);
  EXPECT_TRUE(collection.error().empty());
  collection.Release();
  Step();
  // The records are read after the collection was released, so they belong to the manager and
  // outlive the handles.
  ASSERT_EQ(manager().GetDownloadCount(), 2);
  for (int i = 0; i < 2; ++i) {
    const DownloadInfo info = manager().GetDownloadInfo(i);
    EXPECT_TRUE(info.success);
    EXPECT_TRUE(info.isDone());
    EXPECT_TRUE(info.ToString().starts_with(info.location + ". started ")) << info.ToString();
    EXPECT_NE(info.ToString().find("s ago. duration "), std::string::npos) << info.ToString();
  }
  // Two downloads were recorded, so index 7 is out of range: the answer is an empty, unsuccessful
  // record and not an exception.
  const DownloadInfo outside = manager().GetDownloadInfo(7);
  EXPECT_TRUE(outside.location.empty());
  EXPECT_FALSE(outside.success);

  // Everything cached now: an empty collection that is done and succeeded, with no progress.
  DownloadCollection again = manager().DownloadDependencies(Locations({"Art", "Lua"}));
  EXPECT_TRUE(again.isDone());
  EXPECT_EQ(again.status(), AsyncOperationStatus::Succeeded);
  // A finished but empty collection stays at 0 percent, so code that waits must go by isDone() and
  // not by the percentage.
  EXPECT_EQ(again.downloadStatus().Percent(), 0.0f);
  EXPECT_EQ(manager().GetDownloadCount(), 2);
  EXPECT_EQ(server().CountRequests("lua_"), 1u);
  EXPECT_EQ(server().CountRequests("art_"), 1u);
}

TEST_F(DownloadManagerTest, OneFailedAndOneRunning_IsFailedButNotDone) {
  const auto built = BootStandard();
  cdn().AddFault({devserver::Fault::Kind::Status, "lua_", 404, 0, 0, -1});
  // Art pauses long enough for the Lua bundle's two attempts to fail first.
  cdn().AddFault({devserver::Fault::Kind::Stall, "art_", 0, 1.0, 0, 1});
  DownloadCollection collection = manager().DownloadDependencies(Locations({"Lua", "Art"}));
  // The wait is on the status, because one failed bundle turns the whole collection to Failed
  // while isDone() still waits for the other.
  ASSERT_TRUE(StepUntil([&] { return collection.status() == AsyncOperationStatus::Failed; }));
  EXPECT_FALSE(collection.isDone());
  EXPECT_NE(collection.error().find("404"), std::string::npos) << collection.error();

  ASSERT_TRUE(StepUntil([&] { return collection.isDone(); }));
  collection.Release();
  EXPECT_TRUE(collection.isDone()) << "a released collection has no list";
  // The outcome has to survive Release(), although the handles it was derived from are gone.
  EXPECT_EQ(collection.status(), AsyncOperationStatus::Failed);
  Step();
  int failed = 0, succeeded = 0;
  // Outcomes are counted, not looked up by index, so the test does not depend on the order in
  // which the two downloads were recorded.
  for (int i = 0; i < manager().GetDownloadCount(); ++i) (manager().GetDownloadInfo(i).success ? succeeded : failed)++;
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(succeeded, 1);
}

TEST_F(DownloadManagerTest, DownloadByKeys_LoadsTheLocationsFirst) {
  const auto built = BootStandard();
  std::optional<DownloadCollection> result;
  auto run = [](DownloadManager* m, std::optional<DownloadCollection>* out) -> engine::Task<void> {
    auto download = m->Download(std::string("Lua"));
    *out = co_await download;
  };
  eng().StartTask(run(&manager(), &result));
  // There are two stages to wait for: the coroutine first hands over the collection, and only then
  // can the collection's own downloads be polled.
  ASSERT_TRUE(StepUntil([&] { return result && result->isDone(); }));
  EXPECT_EQ(result->status(), AsyncOperationStatus::Succeeded);
  EXPECT_EQ(result->handles()->size(), 1u);
}

class AddressableLoaderTest : public testing::ContentFixture {
 protected:
  template <typename T>
  std::shared_ptr<T> Load(const std::string& key) {
    // The outer optional tells "callback not run yet" from "callback run with null", so a failed
    // load ends the wait instead of timing out. A timeout also returns null but is recorded by the
    // EXPECT below.
    std::optional<std::shared_ptr<T>> got;
    AddressableLoader::LoadAsset<T>(key, {}, [&got](std::shared_ptr<T> asset) { got = std::move(asset); });
    EXPECT_TRUE(StepUntil([&] { return got.has_value(); }));
    return got.value_or(nullptr);
  }
  std::optional<std::string> Text(const std::string& key) {
    // The text itself is optional, so a separate flag is needed to see that the callback ran and
    // delivered nothing.
    bool called = false;
    std::optional<std::string> text;
    AddressableLoader::LoadText(key, {}, [&](std::optional<std::string> t) {
      called = true;
      text = std::move(t);
    });
    EXPECT_TRUE(StepUntil([&] { return called; }));
    return text;
  }
};

TEST(AddressableLoader_ValidateFileKey, Table) {
  EXPECT_EQ(AddressableLoader::ValidateFileKey("UI/Main"), "Assets/UI/Main");
  EXPECT_EQ(AddressableLoader::ValidateFileKey("Assets/UI/Main"), "Assets/UI/Main");
  // An empty key must stay empty and not become "Assets/", since emptiness is what makes a load
  // fall back to the asset reference.
  EXPECT_EQ(AddressableLoader::ValidateFileKey(""), "");
}

TEST_F(AddressableLoaderTest, LoadAsset_CountsEachResultUntilReleased) {
  BootStandard();
  auto first = Load<catalog::TextAsset>("UI/Title.txt");
  auto second = Load<catalog::TextAsset>("Assets/UI/Title.txt");
  ASSERT_TRUE(first);
  // The short and the full key lead to the same object, so both loads add to one count and two
  // releases are needed to bring it to zero. The test's own shared pointers keep the address valid
  // after that.
  EXPECT_EQ(first, second);
  EXPECT_EQ(AddressableLoader::LoadedCount(first.get()), 2);
  AddressableLoader::ReleaseAsset(first.get());
  EXPECT_EQ(AddressableLoader::LoadedCount(first.get()), 1);
  AddressableLoader::ReleaseAsset(first.get());
  EXPECT_EQ(AddressableLoader::LoadedCount(first.get()), 0);
  AddressableLoader::ReleaseAsset(first.get());  // uncounted: left alone
  EXPECT_EQ(AddressableLoader::assetLoadingCount(), 0);

  EXPECT_EQ(Load<catalog::TextAsset>("UI/Missing.txt"), nullptr);
  EXPECT_EQ(Load<catalog::SpriteAsset>("UI/Title.txt"), nullptr) << "a text is no sprite";
  // By asset reference when the file key is empty.
  std::shared_ptr<catalog::TextAsset> byReference;
  bool called = false;
  AddressableLoader::LoadAsset<catalog::TextAsset>("", catalog::AssetReference("aa01"), [&](auto asset) {
    byReference = asset;
    called = true;
  });
  ASSERT_TRUE(StepUntil([&] { return called; }));
  ASSERT_TRUE(byReference);
  EXPECT_EQ(byReference->text(), "Harbor Title");
  // The count of loads in flight has to be back at zero after successes, a missing key and a type
  // mismatch alike.
  EXPECT_EQ(AddressableLoader::assetLoadingCount(), 0);
}

TEST_F(AddressableLoaderTest, RemoteAssets_LoadAfterTheirBundlesAreDownloaded) {
  BootStandard();
  std::shared_ptr<catalog::SpriteAsset> hero;
  bool called = false;
  AddressableLoader::LoadSprite("Art/Hero.png", {}, [&](auto sprite) {
    hero = sprite;
    called = true;
  });
  // The wait flag is already up when LoadSprite returns, before any step, so a caller can show a
  // waiting state at once.
  EXPECT_TRUE(AddressableManager::needWait());
  ASSERT_TRUE(StepUntil([&] { return called; }));
  EXPECT_FALSE(AddressableManager::needWait());
  ASSERT_TRUE(hero);
  EXPECT_EQ(hero->sprite()->texture->height, 17);
  EXPECT_EQ(manager().GetDownloadCount(), 1);
  // A second remote asset of the same bundle needs no further download.
  auto enemy = Load<catalog::TemplateAsset>("Art/Enemy.json");
  ASSERT_TRUE(enemy);
  EXPECT_EQ(enemy->name(), "Assets/Art/Enemy.json");
  EXPECT_EQ(manager().GetDownloadCount(), 1);
}

TEST_F(AddressableLoaderTest, FailedBundleDownload_GivesNone) {
  BootStandard();
  cdn().AddFault({devserver::Fault::Kind::Status, "art_", 500, 0, 0, -1});
  // Failure is delivered as a null asset. Load() would record a timeout if the callback did not
  // run at all.
  EXPECT_EQ(Load<catalog::SpriteAsset>("Art/Hero.png"), nullptr);
  EXPECT_EQ(AddressableLoader::assetLoadingCount(), 0);
}

TEST_F(AddressableLoaderTest, DamagedPackagedBundle_GivesNoneAndSaysWhy) {
  const auto built = BootStandard();
  // Packaged bundles are read by path; cut one in half.
  const std::string path = cdnRoot() + "/r1/" + Bundle(built, "default_").file;
  // The file is cut after the boot but before its first load, so the catalog still describes the
  // whole bundle when the damage is met.
  const std::string bytes = *engine::ReadWholeFile(path);
  ASSERT_TRUE(engine::WriteFileAtomically(path, bytes.substr(0, bytes.size() / 2)));
  LogLines log;
  EXPECT_EQ(Text("UI/Title.txt"), std::nullopt);
  EXPECT_TRUE(log.Has("Failed to load asset 'Assets/UI/Title.txt'")) << "the reason is logged";
  EXPECT_EQ(AddressableLoader::assetLoadingCount(), 0);
}

TEST_F(AddressableLoaderTest, LoadText_DeciphersOnlyDataKeysThatAreNotJson) {
  BootStandard();
  // Items is stored enciphered and comes back deciphered, while Plain starts with blanks and "[",
  // counts as JSON and is returned untouched.
  EXPECT_EQ(Text("Data/Items.bytes").value_or("?"), "ITEMS:apple,pear");
  EXPECT_EQ(Text("Data/Plain.bytes").value_or("?"), "  [1, 2, 3]");
  // The same file under its full key is not a "Data/" key: returned as stored.
  std::string stored = "ITEMS:apple,pear";
  // Applying the cipher to the plain text gives the bytes as they are stored in the bundle.
  Crypt::CryptBytes(stored);
  EXPECT_EQ(Text("Assets/Data/Items.bytes").value_or("?"), stored);
  EXPECT_EQ(Text("UI/Title.txt").value_or("?"), "Harbor Title");
  EXPECT_EQ(Text("UI/None.txt"), std::nullopt);
}

TEST_F(AddressableLoaderTest, LoadPrefab_InstantiatesUnderTheParentAtTheGivenLocalPosition) {
  BootStandard();
  engine::SceneObject& parent = eng().CreateScene("Game").CreateObject("root");
  parent.transform().SetLocalPosition({10, 0, 0});
  parent.transform().SetLocalScale({2, 2, 2});
  engine::SceneObject* panel = nullptr;
  bool called = false;
  AddressableLoader::LoadPrefab("UI/Panel.json", {}, &parent.transform(), {1, 2, 3}, {}, [&](engine::SceneObject* go) {
    panel = go;
    called = true;
  });
  ASSERT_TRUE(StepUntil([&] { return called; }));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->transform().parent(), &parent.transform());
  EXPECT_FLOAT_EQ(panel->transform().localPosition().x, 1);
  EXPECT_FLOAT_EQ(panel->transform().localPosition().z, 3);
  // The parent sits at x = 10 with scale 2, so the local x of 1 lands at 10 + 2 * 1 = 12 in the
  // world.
  EXPECT_FLOAT_EQ(panel->transform().position().x, 12);
  // The handle is made while the object is alive. It turns false once the object is destroyed,
  // which a raw pointer could not show, and is read only after a step has run.
  engine::Ref<engine::SceneObject> handle(panel);
  AddressableLoader::Destroy(panel);
  Step();
  EXPECT_FALSE(handle);

  // A remote template is downloaded first; a plain object is simply destroyed.
  engine::SceneObject* enemy = nullptr;
  called = false;
  AddressableLoader::LoadPrefab("Art/Enemy.json", {}, nullptr, {0, 0, 0}, {}, [&](engine::SceneObject* go) {
    enemy = go;
    called = true;
  });
  ASSERT_TRUE(StepUntil([&] { return called; }));
  ASSERT_NE(enemy, nullptr);
  EXPECT_EQ(enemy->name(), "Enemy1");
  engine::Ref<engine::SceneObject> plain(&parent);
  // The parent was created directly in the scene and not by the loader, yet Destroy has to accept
  // it as well.
  AddressableLoader::Destroy(&parent);
  Step();
  EXPECT_FALSE(plain);
}

TEST_F(AddressableLoaderTest, Scenes_LoadActivateAndUnloadByName) {
  BootStandard();
  LogLines log;
  std::optional<SceneInstance> loaded;
  // An asset load in flight while the scene load begins is reported, and both go on.
  std::optional<std::shared_ptr<catalog::SpriteAsset>> hero;
  AddressableLoader::LoadSprite("Art/Hero.png", {}, [&](auto s) { hero = s; });
  AddressableLoader::LoadScene(catalog::AssetReference("aa03"), engine::LoadSceneMode::Additive,
                               [&](SceneInstance s) { loaded = s; });
  // The message is expected as soon as LoadScene returns: no step has run since the sprite load
  // began, so that load is still in flight.
  EXPECT_EQ(log.Count("Loading scene while loading assets"), 1);
  EXPECT_TRUE(AddressableLoader::isLoadingScene());
  ASSERT_TRUE(StepUntil([&] { return loaded && hero; }));
  EXPECT_FALSE(AddressableLoader::isLoadingScene());
  ASSERT_TRUE(loaded->IsValid());
  // The scene is loaded additively beside the existing one and still has to become the active
  // scene.
  EXPECT_EQ(eng().activeScene(), loaded->scene());
  EXPECT_EQ(AddressableLoader::loadedScenes().size(), 1u);

  std::optional<std::string> unloaded;
  // An unknown name still runs the callback with the name that was asked for, and leaves the list
  // of loaded scenes as it was. A caller waiting for the unload is therefore not left hanging.
  AddressableLoader::UnloadScene("Nowhere", [&](const std::string& name) { unloaded = name; });
  ASSERT_TRUE(StepUntil([&] { return unloaded.has_value(); }));
  EXPECT_EQ(*unloaded, "Nowhere");
  EXPECT_EQ(AddressableLoader::loadedScenes().size(), 1u);
  unloaded.reset();
  AddressableLoader::UnloadScene("Main", [&](const std::string& name) { unloaded = name; });
  EXPECT_TRUE(AddressableLoader::isUnloadingScene());
  ASSERT_TRUE(StepUntil([&] { return unloaded.has_value(); }));
  // The instance the test kept from the load turns invalid too, so a holder can notice that its
  // scene is gone.
  EXPECT_FALSE(loaded->IsValid());
  EXPECT_TRUE(AddressableLoader::loadedScenes().empty());
  EXPECT_FALSE(AddressableLoader::isUnloadingScene());

  // A scene that does not exist: the callback still runs, with an empty instance.
  std::optional<SceneInstance> missing;
  AddressableLoader::LoadScene(catalog::AssetReference("ffff"), engine::LoadSceneMode::Additive,
                               [&](SceneInstance s) { missing = s; });
  ASSERT_TRUE(StepUntil([&] { return missing.has_value(); }));
  EXPECT_FALSE(missing->IsValid());
  EXPECT_TRUE(AddressableLoader::loadedScenes().empty());
}

TEST_F(AddressableLoaderTest, ThrowingCallback_IsLoggedOnceAndTheLoaderGoesOn) {
  BootStandard();
  LogLines log;
  bool called = false;
  AddressableLoader::LoadText("UI/Title.txt", {}, [&](std::optional<std::string>) {
    called = true;
    // The exception must be caught and logged around the callback. If it escaped, it would pass
    // through StepUntil and end the test, and the count of loads in flight could stay raised.
    throw std::runtime_error("attempt to index a nil value");
  });
  ASSERT_TRUE(StepUntil([&] { return called; }));
  EXPECT_EQ(log.Count("LuaException: attempt to index a nil value"), 1);
  EXPECT_EQ(AddressableLoader::assetLoadingCount(), 0);
  EXPECT_EQ(Text("UI/Title.txt").value_or("?"), "Harbor Title");
}

TEST_F(AddressableLoaderTest, TracingAndClear_ReachTheCrashReporterAndTheTextCache) {
  BootStandard();
  std::vector<std::string> breadcrumbs;
  int textCacheCleared = 0;
  AddressableLoader::breadcrumbs = [&](const std::string& line) { breadcrumbs.push_back(line); };
  AddressableLoader::cleared = [&] { ++textCacheCleared; };
  AddressableLoader::EnableLogging();
  auto title = Load<catalog::TextAsset>("UI/Title.txt");
  AddressableLoader::DisableLogging();
  // The breadcrumb carries the key as the caller wrote it, without the added "Assets/".
  EXPECT_NE(std::find(breadcrumbs.begin(), breadcrumbs.end(), "Loading asset UI/Title.txt"), breadcrumbs.end());
  const std::size_t seen = breadcrumbs.size();
  Load<catalog::TextAsset>("UI/Title.txt");
  EXPECT_EQ(breadcrumbs.size(), seen) << "tracing is off";
  // Both loads above were left unreleased, so Clear() has a count of two to drop to zero in one
  // go.
  EXPECT_EQ(AddressableLoader::LoadedCount(title.get()), 2);
  AddressableLoader::Clear();
  EXPECT_EQ(AddressableLoader::LoadedCount(title.get()), 0);
  EXPECT_EQ(textCacheCleared, 1);
  // Both hooks are static and hold references to this test's locals, so they must be reset before
  // the function returns or a later load would call into a dead frame.
  AddressableLoader::breadcrumbs = nullptr;
  AddressableLoader::cleared = nullptr;
}

TEST(AddressableLoader_LoadSpriteByBase64, DecodesTheSecondPieceOfADataUri) {
  const std::string png = testing::ReleaseFixture::MakePng(6, 3);
  // Base64 writes four characters for each started group of three bytes: 100 bytes give 4 * (102 /
  // 3) = 136. EVP_EncodeBlock adds a closing NUL, which falls on the string's own terminator.
  std::string base64(4 * ((png.size() + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), reinterpret_cast<const unsigned char*>(png.data()),
                  static_cast<int>(png.size()));
  auto sprite = AddressableLoader::LoadSpriteByBase64("data:image/png;base64," + base64);
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->rect.width, 6);
  EXPECT_EQ(sprite->rect.height, 3);
  EXPECT_FLOAT_EQ(sprite->pivot.y, 0.5f);
  // Three ways to fail give the same exception type: no second piece, characters outside the
  // base64 alphabet, and bytes that decode but hold no picture.
  EXPECT_THROW(AddressableLoader::LoadSpriteByBase64("no comma here"), std::invalid_argument);
  EXPECT_THROW(AddressableLoader::LoadSpriteByBase64("data:,!!!!"), std::invalid_argument);
  EXPECT_THROW(AddressableLoader::LoadSpriteByBase64("data:,aGVsbG8="), std::invalid_argument) << "not an image";
}

}  // namespace
}  // namespace harbor::content
