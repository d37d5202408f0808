/*
 * Checks the AddressableManager's cache queries and clean-up against real files. Most cases boot
 * the standard release, download its two remote bundles from the loopback backend, then read or
 * change the BundleCache and CatalogCache folders below the writable path. BootStandard() has to
 * come before DownloadAll(), because the locations to download are looked up in the installed
 * catalog system. Asynchronous results arrive through callbacks, so the tests step frames until
 * these have come.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "boot/config/project_config.h"
#include "content/addressable_manager.h"
#include "content/content_fixture.h"
#include "engine/file_io.h"

namespace harbor::content {
namespace {
namespace fs = std::filesystem;
using testing::LogLines;

class CacheOperationsTest : public testing::ContentFixture {
 protected:
  // The flag is static and outlives the test, so it is reset here, where a failed ASSERT cannot
  // skip it.
  void TearDown() override {
    boot::ProjectConfig::IS_TEST_MODE = false;
    ContentFixture::TearDown();
  }
  // "Lua" and "Art" are the labels of the remote groups, one bundle each. A failed ASSERT leaves
  // only this helper, and the calling test goes on.
  void DownloadAll() {
    DownloadCollection collection = manager().DownloadDependencies(Locations({"Lua", "Art"}));
    ASSERT_TRUE(StepUntil([&] { return collection.isDone(); }));
    ASSERT_EQ(collection.status(), catalog::AsyncOperationStatus::Succeeded);
  }
  std::string BundleCache() { return eng().app().writablePath + "/BundleCache"; }
  std::string CatalogCache() { return eng().app().writablePath + "/CatalogCache"; }
  void Touch(const std::string& path, const std::string& bytes = "x") {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(engine::WriteFileAtomically(path, bytes));
  }
  // Sorted by name, so the result does not depend on the order in which the manager lists the
  // bundles.
  std::vector<CachedAssetBundleInfo> Cached() {
    std::vector<CachedAssetBundleInfo> out;
    AddressableManager::GetCachedAssetBundles(out);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.bundleName < b.bundleName; });
    return out;
  }
};

TEST_F(CacheOperationsTest, CachedBundles_AreListedWithTheirHashAndSize) {
  const auto built = BootStandard();
  EXPECT_TRUE(Cached().empty());
  // The string starts with the occupied bytes and a comma. With no bundles nothing follows.
  EXPECT_EQ(AddressableManager::GetCachedAssetBundleInfo(), "0,");
  DownloadAll();
  // A partial download and a stray file are not bundles.
  Touch(BundleCache() + "/abc/def/__partial");
  Touch(BundleCache() + "/notes.txt");
  Touch(BundleCache() + "/xyz/def/__data");

  const auto cached = Cached();
  ASSERT_EQ(cached.size(), 2u);
  long long sum = 0;
  for (const auto& entry : cached) {
    const catalog::BundleEntry* bundle = built.FindBundle(entry.bundleName);
    ASSERT_NE(bundle, nullptr) << entry.bundleName;
    EXPECT_EQ(entry.hash, bundle->hash);
    EXPECT_EQ(entry.size, bundle->size);
    sum += bundle->size;
  }
  // Each Touch() above wrote the default one byte. The size query counts whatever lies in the
  // folder, while the list holds bundles only: bundles of 1000 and 500 bytes would give 1503.
  const long long occupied = sum + 3;  // the three stray bytes
  EXPECT_EQ(AddressableManager::GetCachedAssetBundlesSize(), occupied);
  const std::string info = AddressableManager::GetCachedAssetBundleInfo();
  EXPECT_TRUE(info.starts_with(std::to_string(occupied) + ",")) << info;
  for (const auto& entry : cached)
    EXPECT_NE(info.find(entry.bundleName + "_" + entry.hash + ":" + std::to_string(entry.size) + ","), std::string::npos);
}

TEST_F(CacheOperationsTest, ClearCache_RemovesEveryBundleFolder) {
  BootStandard();
  DownloadAll();
  AddressableManager::ClearCache();
  EXPECT_TRUE(Cached().empty());
  EXPECT_TRUE(fs::is_directory(BundleCache()));
  // The next load downloads again.
  DownloadCollection again = manager().DownloadDependencies(Locations({"Lua"}));
  // Checked before any frame runs: once StepUntil() has returned, a cached load and a fresh
  // download would look the same.
  EXPECT_FALSE(again.isDone());
  ASSERT_TRUE(StepUntil([&] { return again.isDone(); }));
}

TEST_F(CacheOperationsTest, BundleSizeOfALabel_SumsItsBundlesOnce) {
  const auto built = BootStandard();
  struct Case {
    const char* label;
    long long expected;
  };
  for (const Case& c : {Case{"Lua", Bundle(built, "lua_").size}, Case{"Art", Bundle(built, "art_").size},
                        Case{"Nothing", 0}}) {
    // Empty until the callback runs, which keeps "not answered yet" apart from the valid answer 0
    // that an unknown label gets. "Art" expects its own bundle alone, without the local "Default"
    // group it depends on.
    std::optional<std::int32_t> size;
    AddressableManager::GetBundleSizeAsync(c.label, [&](std::int32_t s) { size = s; });
    ASSERT_TRUE(StepUntil([&] { return size.has_value(); })) << c.label;
    EXPECT_EQ(*size, c.expected) << c.label;
  }
}

TEST_F(CacheOperationsTest, ClearLabelResources_CallsBackOnceInTestBuildsAndTwiceOtherwise) {
  const auto built = BootStandard();
  for (bool testMode : {true, false}) {
    // The first round removed the Lua bundle, so the second has to fetch it again to have
    // something to clear.
    DownloadAll();
    boot::ProjectConfig::IS_TEST_MODE = testMode;
    std::vector<bool> calls;
    AddressableManager::ClearLabelResourcesAsync({"Lua"}, [&](bool ok) { calls.push_back(ok); });
    ASSERT_TRUE(StepUntil([&] { return calls.size() == (testMode ? 1u : 2u); }));
    // Extra frames give a surplus callback the chance to show up before the calls are compared.
    Step(3);
    const std::vector<bool> expected = testMode ? std::vector<bool>{true} : std::vector<bool>{false, true};
    EXPECT_EQ(calls, expected);
    const auto cached = Cached();
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached.front().bundleName, Bundle(built, "art_").name);
  }
  boot::ProjectConfig::IS_TEST_MODE = true;
  std::vector<bool> calls;
  AddressableManager::ClearLabelResourcesAsync({"NoSuchLabel"}, [&](bool ok) { calls.push_back(ok); });
  ASSERT_TRUE(StepUntil([&] { return !calls.empty(); }));
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls.front());
}

TEST_F(CacheOperationsTest, CatalogCache_LatestVersionAndDeletion) {
  BootStandard();
  EXPECT_EQ(AddressableManager::GetLatestVersionInCache(), std::nullopt) << "no folder yet";
  // 2.20.10 must beat 2.20.9, which a plain text comparison would get wrong. The higher numbers
  // must not win: 2.21 has only two parts and 3.0.0 has no .hash file.
  for (const char* name : {"catalog_2.20.9.hash", "catalog_2.20.9.json", "catalog_2.20.10.hash", "catalog_2.20.10.json",
                           "catalog_2.21.hash", "catalog_3.0.0.json", "other.hash"})
    Touch(CatalogCache() + "/" + name);
  EXPECT_EQ(AddressableManager::GetLatestVersionInCache().value_or(""), "2.20.10");
  AddressableManager::DeleteCatalogCache("2.20.10");
  EXPECT_FALSE(fs::exists(CatalogCache() + "/catalog_2.20.10.hash"));
  EXPECT_FALSE(fs::exists(CatalogCache() + "/catalog_2.20.10.json"));
  EXPECT_TRUE(fs::exists(CatalogCache() + "/catalog_2.20.9.json"));
  EXPECT_EQ(AddressableManager::GetLatestVersionInCache().value_or(""), "2.20.9");
  // An empty version deletes every file, other.hash included, but leaves the folder; fs::is_empty
  // would throw if it were gone.
  AddressableManager::DeleteCatalogCache("");
  EXPECT_TRUE(fs::is_empty(CatalogCache()));
  EXPECT_EQ(AddressableManager::GetLatestVersionInCache(), std::nullopt);
}

// The number of parts decides before their values: "2" is lower than "1.0", and "1.2.0" is higher
// than "1.2". With equal counts, numeric parts compare as numbers, so 10 beats 9, and "a" sorts
// before "b". Swapping the arguments must flip the sign exactly.
TEST(AddressableManager_CompareVersion, Table) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  for (const Case& c : {Case{"2.20.0", "2.20.0", 0}, Case{"2.20.10", "2.20.9", 1}, Case{"1.2.0", "1.2", 1},
                        Case{"2", "1.0", -1}, Case{"2.3.a", "2.3.b", -1}}) {
    EXPECT_EQ(AddressableManager::CompareVersion(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(AddressableManager::CompareVersion(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(AddressableManager_WithoutCatalogSystem, CacheOperationsAnswerEmpty) {
  // The current catalog system is process-wide, so it is removed explicitly instead of relying on
  // what ran before.
  catalog::CatalogSystem::Install(nullptr);
  std::vector<CachedAssetBundleInfo> none;
  AddressableManager::GetCachedAssetBundles(none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(AddressableManager::GetLatestVersionInCache(), std::nullopt);
  AddressableManager::ClearCache();
  AddressableManager::DeleteCatalogCache(std::nullopt);
  EXPECT_EQ(AddressableManager::GetCachedAssetBundleInfo(), "0,");
}

}  // namespace
}  // namespace harbor::content
