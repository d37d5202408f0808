/*
 * Follows a content update from the build script to assets loaded by a client. The fixture builds
 * both releases anew for each test and stops in SetUp if the script fails, because both tests read
 * the folders it fills. One test parses the two catalogs and compares their bundles group by
 * group. The other installs the first release, applies the update and then loads text, code, a
 * prefab, a scene and a sprite through the loader, checking contents and server requests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "content/addressable_loader.h"
#include "content/content_fixture.h"
#include "content/crypt.h"
#include "engine/file_io.h"
#include "engine/settings.h"

namespace harbor::content {
namespace {
namespace fs = std::filesystem;

// Builds the sample game's two releases with scripts/build_sample.sh (the real tool), v1 as the
// packaged release and v2 into the CDN's content folder, then boots on v1 and updates to v2.
class SampleReleaseTest : public testing::ContentFixture {
 protected:
  void SetUp() override {
    ContentFixture::SetUp();
    // The script takes the build folder, then the folder for the first release, then the one for
    // the second. Its output goes to a log that is printed only when it fails.
    const std::string command = "bash '" + std::string(HARBOR_SOURCE_DIR) + "/scripts/build_sample.sh' '" +
                                HARBOR_BUILD_DIR + "' '" + Packaged() + "' '" + cdnRoot() + "/2.20.0' > '" + folder() +
                                "/build_sample.log' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << engine::ReadWholeFile(folder() + "/build_sample.log").value_or("");
    // The key has to be in place before the update test deciphers the Lua pack by hand.
    ASSERT_TRUE(Crypt::Configure(engine::Settings::LoadFile(std::string(HARBOR_SOURCE_DIR) + "/config/dev.json")));
  }
  std::string Packaged() const { return cdnRoot() + "/packaged"; }
  static catalog::CatalogData Read(const std::string& folder) {
    std::string error;
    auto json = engine::ReadWholeFile(folder + "/catalog_2.20.0.json");
    auto parsed = json ? catalog::ParseCatalog(*json, &error) : std::nullopt;
    EXPECT_TRUE(parsed) << folder << ": " << error;
    // A catalog that cannot be read is recorded as a failure and replaced by an empty one, so the
    // caller's own checks still run without a crash.
    return parsed.value_or(catalog::CatalogData{});
  }
  // Bundle file prefix ("lua_") to its entry.
  static std::map<std::string, catalog::BundleEntry> ByGroup(const catalog::CatalogData& c) {
    std::map<std::string, catalog::BundleEntry> out;
    // For "lua_x" the underscore is at index 3, so the key is the first 4 characters, "lua_". A
    // later bundle with the same prefix would replace the earlier one.
    for (const auto& b : c.bundles) out[b.file.substr(0, b.file.find('_') + 1)] = b;
    return out;
  }
};

TEST_F(SampleReleaseTest, SecondRelease_ChangesExactlyTheLuaTextAndArtBundles) {
  const catalog::CatalogData v1 = Read(Packaged());
  const catalog::CatalogData v2 = Read(cdnRoot() + "/2.20.0");
  EXPECT_EQ(v1.build, 1);
  EXPECT_EQ(v2.build, 2);
  EXPECT_EQ(v1.assets, v2.assets);
  const auto before = ByGroup(v1);
  const auto after = ByGroup(v2);
  ASSERT_EQ(before.size(), 5u);
  ASSERT_EQ(after.size(), 5u);
  for (const auto& [group, bundle] : before) {
    // Checked first because at() throws on a group the second release lacks.
    ASSERT_TRUE(after.count(group)) << group;
    const catalog::BundleEntry& next = after.at(group);
    EXPECT_EQ(next.name, bundle.name) << group;
    // The file name stays the same even where the content changed, so the hash is what tells the
    // two versions apart.
    EXPECT_EQ(next.file, bundle.file) << group;
    const bool changed = group == "lua_" || group == "text_" || group == "art_";
    EXPECT_EQ(next.hash != bundle.hash, changed) << group;
    if (!changed) {
      EXPECT_EQ(next.size, bundle.size) << group;
    }
  }
  // The packaged code is local, so the first build runs without network; the update's code is
  // fetched from the content hosts.
  EXPECT_FALSE(before.at("boot_").remote);
  EXPECT_FALSE(before.at("lua_").remote);
  EXPECT_TRUE(after.at("lua_").remote);
  EXPECT_EQ(after.at("lua_").loadPath, "https://content.placeholder/remoteLoadFolder/" + after.at("lua_").file);
}

TEST_F(SampleReleaseTest, ClientOnTheFirstRelease_UpdatesAndLoadsTheSecond) {
  catalog::CatalogSystem& system = Install("packaged", "2.20.0");
  // Success is expected as soon as the call returns, with no wait, unlike the check and the update
  // below.
  ASSERT_TRUE(system.InitializeAsync().succeeded());
  EXPECT_EQ(system.catalog()->build, 1);
  auto check = system.CheckForCatalogUpdates();
  Await(check);
  ASSERT_TRUE(check.succeeded());
  EXPECT_EQ(check.result(), std::vector<std::string>{"catalog_2.20.0"});
  auto update = system.UpdateCatalogs();
  Await(update);
  ASSERT_TRUE(update.succeeded());
  EXPECT_EQ(system.catalog()->build, 2);

  std::optional<std::string> text, pack;
  // The flags mark that a callback ran; an empty text alone could mean either a failed load or one
  // still pending.
  bool textDone = false, packDone = false;
  AddressableLoader::LoadText("Text/GameText/game_text_en.json", {}, [&](std::optional<std::string> t) {
    text = std::move(t);
    textDone = true;
  });
  AddressableLoader::LoadText("Scripts/Lua/Lua.bytes", {}, [&](std::optional<std::string> t) {
    pack = std::move(t);
    packDone = true;
  });
  engine::SceneObject* piece = nullptr;
  bool pieceDone = false;
  AddressableLoader::LoadPrefab("", catalog::AssetReference("9e7ce001"), nullptr, {}, {}, [&](engine::SceneObject* go) {
    piece = go;
    pieceDone = true;
  });
  std::optional<SceneInstance> init;
  AddressableLoader::LoadScene(catalog::AssetReference("5ce0e001"), engine::LoadSceneMode::Additive,
                               [&](SceneInstance s) { init = s; });
  // The four loads are started together and overlap, so this also covers the loader with mixed
  // requests in flight.
  ASSERT_TRUE(StepUntil([&] { return textDone && packDone && pieceDone && init; }));

  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Merge four pieces"), std::string::npos) << *text;
  ASSERT_TRUE(pack);
  // The pack's key does not start with "Data/", so LoadText returns it as stored and the test has
  // to decipher it itself.
  Crypt::CryptBytes(*pack);
  EXPECT_NE(pack->find("Rules.MERGE_COUNT = 4"), std::string::npos);
  EXPECT_NE(pack->find("function Main.OnApplicationQuit()"), std::string::npos);
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(piece->transform().childCount(), 2);
  ASSERT_TRUE(init->IsValid());
  EXPECT_NE(init->scene()->Find("InitRoot"), nullptr);
  std::shared_ptr<catalog::SpriteAsset> sprite;
  bool spriteDone = false;
  AddressableLoader::LoadSprite("Sprites/Piece.png", {}, [&](auto s) {
    sprite = s;
    spriteDone = true;
  });
  ASSERT_TRUE(StepUntil([&] { return spriteDone; }));
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->sprite()->texture->width, 8);
  // The boot bundle is packaged: only the remote bundles came from the CDN.
  EXPECT_EQ(server().CountRequests("boot_"), 0u);
  // A single request shows that the update itself and the later load share one download of the Lua
  // bundle.
  EXPECT_EQ(server().CountRequests("lua_"), 1u);
}

}  // namespace
}  // namespace harbor::content
