/*
 * Runs the catalog system end to end: a test writes source files, builds a release from them,
 * boots a system on it and then inspects handles, cached files and the requests the host received.
 * Most tests use the fixture's own server, with faults planted before the download that should
 * meet them; two use a scripted host whose replies are composed by hand. The installed system, the
 * writable folder and the server's request log are shared state within a test. Loops that need a
 * fresh start therefore uninstall the system and delete the bundle cache before each case.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "catalog/bundle_archive.h"
#include "catalog/hash.h"
#include "catalog/release_fixture.h"
#include "engine/file_io.h"
#include "support/scripted_http_server.h"

namespace harbor::catalog {
namespace {
namespace fs = std::filesystem;

class CatalogSystemTest : public testing::ReleaseFixture {
 protected:
  // `packaged` names the release installed with the application and `remote` the one the host
  // offers; update tests pass two different ones. Success is checked without waiting, so
  // initialisation has to be complete when InitializeAsync returns. Fetch the reference again
  // after another Install.
  CatalogSystem& Boot(const std::string& packaged = "r1", const std::string& remote = "r1") {
    CatalogSystem& system = Install(packaged, remote);
    auto init = system.InitializeAsync();
    EXPECT_TRUE(init.succeeded());
    return system;
  }
  // The result points into `c`, so the catalog must outlive it. A prefix without a match throws,
  // which ends the test instead of handing back a dummy entry.
  const BundleEntry& Bundle(const CatalogData& c, const std::string& prefix) {
    for (const auto& b : c.bundles)
      if (b.file.starts_with(prefix)) return b;
    throw std::logic_error("no bundle " + prefix);
  }
  // The packaged release's "Art" label downloaded from `host`, with `retries` bundle retries.
  AsyncOperationHandle<void> DownloadArtFrom(const testing::ScriptedHttpServer& host, int retries) {
    catalog::CatalogOptions options;
    options.packagedFolder = cdnRoot() + "/r1";
    options.writableFolder = eng().app().writablePath;
    options.bundleRetryCount = retries;
    catalog::CatalogSystem::Install(std::make_unique<catalog::CatalogSystem>(options));
    CatalogSystem& system = *catalog::CatalogSystem::Current();
    EXPECT_TRUE(system.InitializeAsync().succeeded());
    // Copied into the callback by value, because the callback stays with the system after this
    // function has returned.
    const std::string base = host.base();
    // Set before the download starts so that its first request is already redirected. The marker
    // is cut off and the rest kept: marker + "/art_x.bundle" becomes base + "/art_x.bundle". Other
    // URLs pass unchanged.
    system.SetWebRequestOverride([base](engine::WebRequest& request) {
      const std::string marker = std::string(testing::kRemotePrefix) + "/remoteLoadFolder";
      if (request.url().starts_with(marker)) request.SetUrl(base + request.url().substr(marker.size()));
    });
    return system.DownloadDependenciesAsync("Art");
  }
  // Release "r1" of one remote bundle ("Big") of several mebibytes that do not compress.
  CatalogData BuildBigRelease() {
    // The fixed seed gives the same bytes, and so the same bundle contents, on every run.
    std::mt19937_64 random(7);
    // 3,145,728 + 12,345 = 3,158,073 bytes, before the archive adds its own headers.
    std::string blob((3u << 20) + 12345, '\0');
    for (char& c : blob) c = static_cast<char>(random());
    WriteSource("Big/blob.bytes", blob);
    return BuildRelease("r1", R"({"version": "2.20.0", "build": BUILD, "groups": [
      {"name": "Big", "remote": true, "compress": false, "labels": ["Big"], "assets": [{"path": "Big/blob.bytes"}]}]})");
  }
  // The hash is part of the path, so new contents under an unchanged bundle name get a folder of
  // their own. Downloads in progress sit beside this file as "__partial".
  std::string CachedData(const BundleEntry& b) {
    return eng().app().writablePath + "/BundleCache/" + b.name + "/" + b.hash + "/__data";
  }
};

TEST_F(CatalogSystemTest, PackagedRelease_LoadsLocalContentWithoutNetwork) {
  WriteStandardSources();
  BuildRelease("r1");
  CatalogSystem& system = Boot();

  auto text = system.LoadAssetAsync<TextAsset>("Assets/UI/Title.txt");
  auto sprite = system.LoadAssetAsync<SpriteAsset>("Assets/Images/Icon.png");
  // "aa02" and "aa03" are asset ids: keys may be ids as well as paths or labels.
  auto instance = system.InstantiateAsync(system.LoadResourceLocationsAsync("aa02").result().front(), {1, 2, 3}, {},
                                          nullptr);
  auto scene = system.LoadSceneAsync("aa03", engine::LoadSceneMode::Additive);
  // Only the scene is waited for, so the other three loads must have finished by the time it has.
  Await(scene);
  ASSERT_TRUE(text.succeeded() && sprite.succeeded() && instance.succeeded() && scene.succeeded());
  EXPECT_EQ(text.result()->text(), "Harbor Title");
  EXPECT_EQ(sprite.result()->sprite()->texture->width, 8);
  EXPECT_EQ(sprite.result()->sprite()->texture->height, 4);
  engine::SceneObject* panel = instance.result().get();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->name(), "Panel");
  EXPECT_EQ(panel->transform().childCount(), 1);
  EXPECT_FLOAT_EQ(panel->transform().position().y, 2);
  ASSERT_NE(scene.result().scene(), nullptr);
  EXPECT_EQ(scene.result().name(), "Main");
  EXPECT_NE(scene.result().scene()->Find("World"), nullptr);
  // Everything above came from the packaged folder; a single request would mean that local bundles
  // went through the network.
  EXPECT_EQ(server().requests().size(), 0u);

  EXPECT_TRUE(system.ReleaseInstance(panel));
  // An instance can be released once; the repeated call has to report false.
  EXPECT_FALSE(system.ReleaseInstance(panel));
  auto unload = system.UnloadSceneAsync(scene.result());
  Await(unload);
  // The scene handle is still held here, yet its result must no longer lead to a scene after the
  // unload.
  EXPECT_EQ(scene.result().scene(), nullptr);
}

TEST_F(CatalogSystemTest, RemoteBundle_DownloadsVerifiedIntoCacheAndLoads) {
  WriteStandardSources();
  const CatalogData built = BuildRelease("r1");
  CatalogSystem& system = Boot();
  const BundleEntry& lua = Bundle(built, "lua_");

  auto size = system.GetDownloadSizeAsync({"Lua"});
  ASSERT_TRUE(size.succeeded());
  EXPECT_EQ(size.result(), lua.size);

  auto download = system.DownloadDependenciesAsync("Lua");
  // The total is known as soon as the operation exists, before any waiting, because it comes from
  // the catalog and not from the host's reply.
  EXPECT_EQ(download.downloadStatus().totalBytes, lua.size);
  Await(download);
  ASSERT_TRUE(download.succeeded()) << download.operationException()->ToString();
  EXPECT_EQ(download.downloadStatus().downloadedBytes, lua.size);
  EXPECT_TRUE(fs::exists(CachedData(lua)));
  EXPECT_EQ(system.GetDownloadSizeAsync({"Lua"}).result(), 0);

  auto code = system.LoadAssetAsync<TextAsset>("Assets/Lua/game/rules.lua.bytes");
  Await(code);
  ASSERT_TRUE(code.succeeded());
  // A copy, because CryptBytes works in place. The asset delivers its bytes as stored in the
  // bundle, and this call turns them into readable text.
  std::string plain = code.result()->bytes();
  content::Crypt::CryptBytes(plain);
  EXPECT_EQ(plain, "return 'rules 1'");
  // The load after the download is served from the cache, so the count stays at one.
  EXPECT_EQ(server().CountRequests("lua_"), 1u);
}

TEST_F(CatalogSystemTest, LoadOfRemoteAsset_DownloadsItsBundlesFirst) {
  WriteStandardSources();
  BuildRelease("r1");
  CatalogSystem& system = Boot();
  auto hero = system.LoadAssetAsync<SpriteAsset>("Assets/Art/Hero.png");
  // Not done straight after the call: the bundle has to be fetched first, without a separate
  // download call.
  EXPECT_FALSE(hero.isDone());
  Await(hero);
  ASSERT_TRUE(hero.succeeded());
  EXPECT_EQ(hero.result()->sprite()->texture->height, 17);
}

TEST_F(CatalogSystemTest, TamperedBundle_IsRefusedAndNeverCached) {
  WriteStandardSources();
  const CatalogData built = BuildRelease("r1");
  const BundleEntry& lua = Bundle(built, "lua_");
  // Same length, other bytes: only the hash can tell.
  const std::string served = cdnRoot() + "/r1/" + lua.file;
  std::string bytes = *engine::ReadWholeFile(served);
  // XOR with a non-zero value changes the byte whatever it held before.
  bytes[bytes.size() / 2] ^= 0x5a;
  ASSERT_TRUE(engine::WriteFileAtomically(served, bytes));
  CatalogSystem& system = Boot();

  auto download = system.DownloadDependenciesAsync("Lua");
  Await(download);
  EXPECT_FALSE(download.succeeded());
  ASSERT_TRUE(download.operationException());
  EXPECT_NE(download.operationException()->ToString().find("hash does not match"), std::string::npos);
  EXPECT_FALSE(fs::exists(CachedData(lua)));
  // The partial file must go too, or a later attempt would resume on top of the bad bytes.
  EXPECT_FALSE(fs::exists(eng().app().writablePath + "/BundleCache/" + lua.name + "/" + lua.hash + "/__partial"));
  // The host still serves the altered file, so a load that triggers the download itself has to
  // fail as well.
  auto code = system.LoadAssetAsync<TextAsset>("Assets/Lua/main.lua.bytes");
  Await(code);
  EXPECT_FALSE(code.succeeded());
}

TEST_F(CatalogSystemTest, BodyCutShort_NextAttemptResumesWithRange) {
  WriteStandardSources();
  const CatalogData built = BuildRelease("r1");
  const BundleEntry& art = Bundle(built, "art_");
  // Applies to one request, so the retry gets through. For a bundle of 1001 bytes the cut falls at
  // 1001 / 2 = 500: bytes 0 to 499 are kept and the retry asks for "bytes=500-".
  cdn().AddFault({devserver::Fault::Kind::CutShort, art.file, 500, 0, static_cast<std::uint64_t>(art.size / 2), 1});
  CatalogSystem& system = Boot();

  auto download = system.DownloadDependenciesAsync("Art");
  Await(download);
  ASSERT_TRUE(download.succeeded());
  std::vector<std::string> ranges;
  for (const auto& r : server().requests())
    if (r.path.find(art.file) != std::string::npos) ranges.push_back(r.headers.count("range") ? r.headers.at("range") : "");
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0], "");
  EXPECT_EQ(ranges[1], "bytes=" + std::to_string(art.size / 2) + "-");
  // The size alone would not show a seam error; the hash proves that the two halves were joined at
  // the right offset.
  EXPECT_EQ(catalog::Sha256FileHex(CachedData(art), nullptr).value_or(""), art.hash);
}

TEST_F(CatalogSystemTest, PartsThatDoNotFitThePartialFile_AreNeverCommitted) {
  WriteStandardSources();
  const CatalogData built = BuildRelease("r1");
  const BundleEntry& art = Bundle(built, "art_");
  const std::string content = *engine::ReadWholeFile(cdnRoot() + "/r1/" + art.file);
  const std::size_t size = content.size();
  // Both ends are inclusive, as in the Content-Range header, hence the + 1 in the length. With a
  // size of 1000, part(500, 999) carries 500 bytes and announces "bytes 500-999/1000".
  const auto part = [&](std::size_t first, std::size_t last) {
    testing::ScriptedReply reply;
    reply.status = 206;
    reply.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                  std::to_string(size)});
    reply.body = content.substr(first, last - first + 1);
    return reply;
  };
  // What the host answers to the retry, after the first attempt was cut off halfway.
  struct Case {
    const char* name;
    std::function<testing::ScriptedReply()> retry;
    bool succeeds;
    // Total number of requests the host must see, the first, cut-off one included.
    std::size_t attempts;
  } cases[] = {
      {"the rest", [&] { return part(size / 2, size - 1); }, true, 2},
      {"the whole file as a part", [&] { return part(0, size - 1); }, true, 2},
      // Refused, then the partial file is dropped and the last attempt asks for the whole file.
      {"a part at the wrong offset", [&] { return part(size / 2 + 10, size - 1); }, true, 3},
      {"a part that stops short", [&] { return part(size / 2, size - 2); }, true, 3},
  };
  // A part is accepted when it can yield the full file: either it continues at the kept half, or
  // it starts at byte 0 and covers everything. The other two would leave a gap of ten bytes or
  // lack the last byte.
  for (const Case& c : cases) {
    // The system is removed before its cache folder is deleted, so each case starts without a
    // system or cached files from the one before.
    catalog::CatalogSystem::Install(nullptr);
    fs::remove_all(eng().app().writablePath + "/BundleCache");
    testing::ScriptedHttpServer host([&](const testing::ReceivedRequest& request, std::size_t index) {
      // Requests are numbered from 0: the first reply breaks off halfway, the second is the case's
      // own, and later ones are answered properly.
      if (index == 0) {
        testing::ScriptedReply first;
        first.body = content;
        first.cutAfter = size / 2;
        return first;
      }
      if (index == 1) return c.retry();
      return testing::ServeFile(request, content);
    });
    // Two retries allow three attempts, which the refused parts use up in full: cut-off transfer,
    // refused part, whole file.
    auto download = DownloadArtFrom(host, 2);
    Await(download, std::chrono::seconds{60});
    EXPECT_EQ(download.succeeded(), c.succeeds) << c.name;
    EXPECT_EQ(host.received().size(), c.attempts) << c.name;
    if (c.attempts == 3) {
      EXPECT_EQ(host.received()[2].header("Range"), std::nullopt) << c.name;
    }
    // Whatever the host did, only the very bytes of the release are ever in the cache.
    if (fs::exists(CachedData(art))) {
      // Compared inside EXPECT_TRUE so that a failure does not print two whole binary files.
      EXPECT_TRUE(*engine::ReadWholeFile(CachedData(art)) == content) << c.name;
    }
    EXPECT_EQ(fs::exists(CachedData(art)), c.succeeds) << c.name;
  }
}

TEST_F(CatalogSystemTest, BundleDigestedWhileWritten_CoversTheKeptPartOfAResumedFile) {
  WriteStandardSources();
  const CatalogData built = BuildRelease("r1");
  const BundleEntry& art = Bundle(built, "art_");
  const std::string content = *engine::ReadWholeFile(cdnRoot() + "/r1/" + art.file);
  const std::string half = content.substr(0, content.size() / 2);
  std::string damagedHalf = half;
  // A third of the way into the half still lies inside the part that is kept on disk, so the
  // transferred rest is intact and only a digest that includes the kept bytes can notice the
  // damage.
  damagedHalf[damagedHalf.size() / 3] ^= 0x5a;
  std::string damaged = content;
  damaged[damaged.size() / 3] ^= 0x5a;
  // Answers with the full body whatever range was asked for, like a host without range support.
  const auto whole = [](const std::string& bytes) {
    testing::ScriptedReply reply;
    reply.body = bytes;
    return reply;
  };
  struct Case {
    const char* name;
    std::string kept;  // the partial file left by an earlier launch
    std::function<testing::ScriptedReply(const testing::ReceivedRequest&)> host;
    bool succeeds;
    // Compared as a whole list, so it fixes the number of requests and their order too. When the
    // host ignores the range, one request is enough, because the full body replaces the damaged
    // half.
    std::vector<bool> ranged;  // per request: was a range asked for
  } cases[] = {
      {"kept part intact", half, [&](const auto& r) { return testing::ServeFile(r, content); }, true, {true}},
      // The digest fails, the partial is dropped and the retry fetches the whole file.
      {"kept part damaged", damagedHalf, [&](const auto& r) { return testing::ServeFile(r, content); }, true,
       {true, false}},
      {"kept part damaged, range ignored", damagedHalf, [&](const auto&) { return whole(content); }, true, {true}},
      {"host serves a damaged bundle", "", [&](const auto& r) { return testing::ServeFile(r, damaged); }, false,
       {false, false}},
  };
  // Same name and hash as the bundle about to be downloaded, so a partial file placed here is a
  // candidate for resuming.
  const std::string folder = eng().app().writablePath + "/BundleCache/" + art.name + "/" + art.hash;
  for (const Case& c : cases) {
    catalog::CatalogSystem::Install(nullptr);
    fs::remove_all(eng().app().writablePath + "/BundleCache");
    // An empty `kept` means that no partial file exists, not that an empty one does.
    if (!c.kept.empty()) {
      fs::create_directories(folder);
      ASSERT_TRUE(engine::WriteFileAtomically(folder + "/__partial", c.kept)) << c.name;
    }
    testing::ScriptedHttpServer host([&](const testing::ReceivedRequest& request, std::size_t) { return c.host(request); });
    // One retry gives two attempts: enough to recover from a damaged kept half, while a host that
    // serves damaged bytes twice exhausts them.
    auto download = DownloadArtFrom(host, 1);
    Await(download, std::chrono::seconds{60});
    EXPECT_EQ(download.succeeded(), c.succeeds) << c.name;
    std::vector<bool> ranged;
    for (const auto& r : host.received()) ranged.push_back(r.header("Range").has_value());
    EXPECT_EQ(ranged, c.ranged) << c.name;
    EXPECT_EQ(fs::exists(CachedData(art)), c.succeeds) << c.name;
    if (c.succeeds) {
      EXPECT_TRUE(*engine::ReadWholeFile(CachedData(art)) == content) << c.name;
    } else {
      ASSERT_TRUE(download.operationException()) << c.name;
      EXPECT_NE(download.operationException()->ToString().find("hash does not match"), std::string::npos) << c.name;
      EXPECT_FALSE(fs::exists(folder + "/__partial")) << c.name;
    }
  }
}

TEST_F(CatalogSystemTest, BundleOfManyDigestPieces_IsCachedOnlyWhenEveryByteMatches) {
  // The digest runs behind the transfer and takes the last piece only once the request has ended.
  const CatalogData built = BuildBigRelease();
  const BundleEntry& big = Bundle(built, "big_");
  const std::string served = cdnRoot() + "/r1/" + big.file;
  const std::string content = *engine::ReadWholeFile(served);
  struct Case {
    const char* name;
    // An empty function tests as false, which is how the intact case skips the damage.
    std::function<void(std::string&)> damage;  // none: served as built
    // Null means the download must succeed. A wrong length is reported by a different message than
    // wrong bytes of the right length, so the cases tell the two checks apart.
    const char* error;
  } cases[] = {
      {"intact", nullptr, nullptr},
      {"first byte", [](std::string& b) { b.front() ^= 0x5a; }, "hash does not match"},
      {"a byte in the middle", [](std::string& b) { b[b.size() / 2] ^= 0x5a; }, "hash does not match"},
      {"last byte", [](std::string& b) { b.back() ^= 0x5a; }, "hash does not match"},
      {"one byte short", [](std::string& b) { b.pop_back(); }, "bytes, the catalog says"},
      {"one byte more", [](std::string& b) { b.push_back('x'); }, "bytes, the catalog says"},
  };
  const std::string folder = eng().app().writablePath + "/BundleCache/" + big.name + "/" + big.hash;
  for (const Case& c : cases) {
    // Starts from the intact bytes every time, so damage from one case does not carry over to the
    // next. The catalog keeps the size and hash of the intact bundle throughout.
    std::string bytes = content;
    if (c.damage) c.damage(bytes);
    ASSERT_TRUE(engine::WriteFileAtomically(served, bytes)) << c.name;
    catalog::CatalogSystem::Install(nullptr);
    fs::remove_all(eng().app().writablePath + "/BundleCache");
    // Booted again in every round, because the previous system was uninstalled above.
    CatalogSystem& system = Boot();
    auto download = system.DownloadDependenciesAsync("Big");
    Await(download);
    ASSERT_TRUE(download.isDone()) << c.name;
    EXPECT_EQ(download.succeeded(), c.error == nullptr) << c.name;
    if (!c.error) {
      EXPECT_TRUE(*engine::ReadWholeFile(CachedData(big)) == content) << c.name;
      continue;
    }
    ASSERT_TRUE(download.operationException()) << c.name;
    EXPECT_NE(download.operationException()->ToString().find(c.error), std::string::npos)
        << c.name << ": " << download.operationException()->ToString();
    EXPECT_FALSE(fs::exists(CachedData(big))) << c.name;
    EXPECT_FALSE(fs::exists(folder + "/__partial")) << c.name;
  }
}

TEST_F(CatalogSystemTest, ShutDownMidDownload_CachesNothingUnverifiedAndTheNextLaunchCompletesIt) {
  const CatalogData built = BuildBigRelease();
  const BundleEntry& big = Bundle(built, "big_");
  const auto half = static_cast<std::uint64_t>(big.size / 2);
  // Far beyond the fixture's stall limit: the abandoned transfer ends at its limit with half the
  // bundle written, whenever the shutdown comes.
  cdn().AddFault({devserver::Fault::Kind::Stall, big.file, 500, 600, half, 1});
  auto download = Boot().DownloadDependenciesAsync("Big");
  // Waiting for half the bytes makes sure that the shutdown hits a transfer in progress and not
  // one that has yet to start.
  ASSERT_TRUE(StepUntil([&] { return download.downloadStatus().downloadedBytes >= static_cast<long long>(half); }));

  // The engine goes while the transfer and its digest still run on their threads.
  catalog::CatalogSystem::Install(nullptr);
  // Stands for the next launch: the writable folder, with whatever the old transfer leaves in it,
  // is kept.
  StartEngine();
  const std::string partial = eng().app().writablePath + "/BundleCache/" + big.name + "/" + big.hash + "/__partial";
  ASSERT_TRUE(testing::WaitUntil("the half before the stall in the partial file", [&] {
    std::error_code ec;
    // With an error code, file_size does not throw for a file that is absent; it returns the
    // largest possible value, which differs from `half`, so the wait goes on.
    return fs::file_size(partial, ec) == half;
  }));
  // Half a bundle must stay under its partial name; a data file here would count as a complete
  // bundle.
  EXPECT_FALSE(fs::exists(CachedData(big)));

  auto next = Boot().DownloadDependenciesAsync("Big");
  Await(next);
  ASSERT_TRUE(next.succeeded()) << next.operationException()->ToString();
  EXPECT_EQ(catalog::Sha256FileHex(CachedData(big), nullptr).value_or(""), big.hash);
  // The kept half was not fetched again: one whole request (the abandoned one), one for the rest.
  std::vector<std::string> ranges;
  for (const auto& r : server().requests())
    if (r.path.find(big.file) != std::string::npos) ranges.push_back(r.headers.count("range") ? r.headers.at("range") : "");
  // Exactly one request for the rest shows that the second launch built on the kept half.
  EXPECT_EQ(std::count(ranges.begin(), ranges.end(), "bytes=" + std::to_string(half) + "-"), 1);
  // At most one and not exactly one: the server logs a request when it has been answered, and the
  // abandoned, stalled one may not have reached that point yet.
  EXPECT_LE(std::count(ranges.begin(), ranges.end(), ""), 1);
  EXPECT_LE(ranges.size(), 2u);
}

TEST_F(CatalogSystemTest, CachedBundleDamagedOnDisk_IsDroppedAndDownloadedAgainOnNextUse) {
  WriteStandardSources();
  const CatalogData built = BuildRelease("r1");
  const BundleEntry& lua = Bundle(built, "lua_");
  CatalogSystem& system = Boot();
  auto download = system.DownloadDependenciesAsync("Lua");
  Await(download);
  ASSERT_TRUE(download.succeeded());
  // Same size, other bytes: the cache cannot tell from the size alone.
  struct Damage {
    const char* name;
    std::function<void(std::string&)> apply;
    const char* error;
  } damages[] = {
      {"not an archive any more", [](std::string& bytes) { std::fill(bytes.begin(), bytes.end(), 'x'); }, "Not a zip archive"},
      {"an entry's bytes",
       [](std::string& bytes) {
         // The entry's first data byte: after its local header (30 bytes), its name and extra field.
         const std::string name = "Lua/main.lua.bytes";
         // The first match is the name in the entry's local header, since a zip archive keeps its
         // central directory, which repeats the names, at the end.
         const std::size_t at = bytes.find(name);
         ASSERT_TRUE(at != std::string::npos && at >= 30);
         // The last two header bytes hold the extra field's length, low byte first: 0x1c 0x00
         // means 28. The casts to unsigned keep bytes from 0x80 upwards from turning negative and
         // spoiling the sum.
         const std::size_t extra = static_cast<unsigned char>(bytes[at - 2]) | static_cast<unsigned char>(bytes[at - 1]) << 8;
         bytes[at + name.size() + extra] ^= 0x5a;
       },
       "damaged"},
  };
  for (const Damage& d : damages) {
    // Read anew in each round, because the previous round ended with a freshly downloaded file.
    std::string bytes = *engine::ReadWholeFile(CachedData(lua));
    d.apply(bytes);
    ASSERT_TRUE(engine::WriteFileAtomically(CachedData(lua), bytes));
    // Taken as a baseline, since requests from earlier rounds stay in the log; healing may add
    // exactly one.
    const std::size_t requests = server().CountRequests("lua_");
    auto broken = system.LoadAssetAsync<TextAsset>("Assets/Lua/main.lua.bytes");
    Await(broken);
    EXPECT_FALSE(broken.succeeded()) << d.name;
    EXPECT_NE(broken.operationException()->ToString().find(d.error), std::string::npos)
        << d.name << ": " << broken.operationException()->ToString();
    // The failed load itself removes the cached file. That is why the next line sees the full
    // download size again and the following load fetches the bundle.
    EXPECT_FALSE(fs::exists(CachedData(lua))) << d.name;
    EXPECT_EQ(system.GetDownloadSizeAsync({"Lua"}).result(), lua.size) << d.name;
    auto healed = system.LoadAssetAsync<TextAsset>("Assets/Lua/main.lua.bytes");
    Await(healed);
    ASSERT_TRUE(healed.succeeded()) << d.name;
    std::string plain = healed.result()->bytes();
    content::Crypt::CryptBytes(plain);
    EXPECT_EQ(plain, "return 'main 1'") << d.name;
    EXPECT_EQ(server().CountRequests("lua_"), requests + 1) << d.name;
    // Both loads are given up before the next round damages the file again.
    healed.Release();
    broken.Release();
  }
}

TEST_F(CatalogSystemTest, StalledCatalogHost_FailsTheCatalogRequestsAfterTheSettingsStallLimit) {
  WriteStandardSources();
  BuildRelease("r1");
  WriteStandardSources("2");
  BuildRelease("r2", testing::kStandardManifest, 2);
  // The fixture's stall limit is 2 seconds; the engine's own default is 30.
  for (const char* stalled : {".hash", ".json"}) {
    CatalogSystem& system = Boot("r1", "r2");
    cdn().ClearFaults();
    // The stall of 120 seconds outlasts both the 2-second limit and the 100-second wait below, so
    // the test can pass only if the client gives up by itself.
    cdn().AddFault({devserver::Fault::Kind::Stall, stalled, 500, 120, 0, -1});
    // Shared ownership keeps the error alive after the handle inside the branch has gone out of
    // scope.
    std::shared_ptr<const OperationError> error;
    if (std::string(stalled) == ".hash") {
      auto check = system.CheckForCatalogUpdates();
      Await(check, std::chrono::seconds{100});
      EXPECT_FALSE(check.succeeded());
      error = check.operationException();
    } else {
      auto update = system.UpdateCatalogs({"catalog_2.20.0"});
      Await(update, std::chrono::seconds{100});
      EXPECT_FALSE(update.succeeded());
      error = update.operationException();
    }
    ASSERT_TRUE(error) << stalled;
    EXPECT_NE(error->ToString().find("No data received for 2 seconds"), std::string::npos) << error->ToString();
  }
  cdn().ClearFaults();
}

TEST_F(CatalogSystemTest, PartialOfOlderRelease_IsDroppedNotCompleted) {
  WriteStandardSources("1");
  // Stored by value on purpose: Bundle returns a reference into the temporary catalog, which is
  // gone after this statement.
  const BundleEntry old = Bundle(BuildRelease("r1"), "art_");
  WriteStandardSources("2");
  const CatalogData built = BuildRelease("r2");
  const BundleEntry& art = Bundle(built, "art_");
  // The premise of the test: one bundle name with two contents. If the hashes were equal, the old
  // partial file would lie in the right folder.
  ASSERT_EQ(old.name, art.name);
  ASSERT_NE(old.hash, art.hash);
  const std::string oldFolder = eng().app().writablePath + "/BundleCache/" + old.name + "/" + old.hash;
  fs::create_directories(oldFolder);
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // system boots.
  std::ofstream(oldFolder + "/__partial") << "half of the old bundle";
  CatalogSystem& system = Boot("r2", "r2");

  auto download = system.DownloadDependenciesAsync("Art");
  Await(download);
  ASSERT_TRUE(download.succeeded());
  EXPECT_FALSE(fs::exists(oldFolder + "/__partial"));
  // No range in any request means that the new bundle was fetched from its first byte and not
  // appended to the old release's leftovers.
  for (const auto& r : server().requests()) EXPECT_EQ(r.headers.count("range"), 0u) << r.path;
  EXPECT_TRUE(fs::exists(CachedData(art)));
}

TEST_F(CatalogSystemTest, ConcurrencyLimit_StartsTheNextBundleOnlyWhenASlotIsFree) {
  WriteStandardSources();
  BuildRelease("r1");
  // The server logs a request once it is answered: with one slot, the stalled Lua bundle must be
  // answered before the Art bundle is even asked for.
  cdn().AddFault({devserver::Fault::Kind::Stall, "lua_", 0, 0.5, 0, 1});
  // Set ahead of Boot so that the system starts with a single slot.
  maxConcurrentDownloads = 1;
  CatalogSystem& system = Boot();
  auto download = system.DownloadDependenciesAsync(std::vector<std::string>{"Lua", "Art"}, MergeMode::Union);
  Await(download);
  ASSERT_TRUE(download.succeeded());
  std::vector<std::string> order;
  // Takes the first four letters of the file name, which relies on exactly eight characters of
  // path in front of it.
  for (const auto& r : server().requests()) order.push_back(r.path.substr(8, 4));
  // With a second slot the Art bundle would be answered during Lua's half-second stall and appear
  // first in the log.
  EXPECT_EQ(order, (std::vector<std::string>{"lua_", "art_"}));
}

TEST_F(CatalogSystemTest, ServerErrors_AreRetriedThenReportedWithTheRequestResult) {
  WriteStandardSources();
  const CatalogData built = BuildRelease("r1");
  cdn().AddFault({devserver::Fault::Kind::Status, "lua_", 500, 0, 0, 1});
  // Five failures are more than the client's attempts, so Art cannot recover, whereas Lua fails
  // once and succeeds on its retry.
  cdn().AddFault({devserver::Fault::Kind::Status, "art_", 404, 0, 0, 5});
  CatalogSystem& system = Boot();

  auto lua = system.DownloadDependenciesAsync("Lua");
  auto art = system.DownloadDependenciesAsync("Art");
  Await(lua);
  Await(art);
  EXPECT_TRUE(lua.succeeded());
  ASSERT_FALSE(art.succeeded());
  // Walks from the outermost error inwards and ends with the innermost one that names a remote
  // provider. The pointers stay valid because the handle `art` still owns the chain.
  const OperationError* remote = nullptr;
  for (auto e = art.operationException().get(); e; e = e->inner.get())
    if (e->remoteProvider) remote = e;
  ASSERT_NE(remote, nullptr);
  ASSERT_TRUE(remote->webRequestResult);
  EXPECT_EQ(remote->webRequestResult->responseCode, 404);
  EXPECT_EQ(remote->webRequestResult->result, engine::WebRequestResult::ProtocolError);
  // The first attempt and one retry; after that the error is reported.
  EXPECT_EQ(server().CountRequests("art_"), 2u);
}

TEST_F(CatalogSystemTest, UnwritableCache_FailsTheDownloadCleanly) {
  WriteStandardSources();
  BuildRelease("r1");
  fs::create_directories(eng().app().writablePath);
  // A regular file under this name prevents the cache folder from being created, whatever rights
  // the test runs with.
  std::ofstream(eng().app().writablePath + "/BundleCache") << "a file where the cache folder belongs";
  CatalogSystem& system = Boot();
  auto download = system.DownloadDependenciesAsync("Lua");
  Await(download);
  EXPECT_FALSE(download.succeeded());
  EXPECT_NE(download.operationException()->ToString().find("cache folder"), std::string::npos);
  // The failure comes before the network is used: nothing is fetched that could not be stored.
  EXPECT_EQ(server().requests().size(), 0u);
}

TEST_F(CatalogSystemTest, MissingKeys_GiveTheirDefinedResults) {
  WriteStandardSources();
  BuildRelease("r1");
  CatalogSystem& system = Boot();
  // The statuses here are read without waiting, so these failures must be known at once. An
  // unknown key is an error for size, load and download, while a location query succeeds with an
  // empty list.
  EXPECT_EQ(system.GetDownloadSizeAsync({"NoSuchLabel"}).status(), AsyncOperationStatus::Failed);
  auto locations = system.LoadResourceLocationsAsync("NoSuchLabel");
  EXPECT_TRUE(locations.succeeded());
  EXPECT_TRUE(locations.result().empty());
  EXPECT_EQ(system.LoadAssetAsync<TextAsset>("Assets/None.txt").status(), AsyncOperationStatus::Failed);
  // The key exists but the asset is a text, so asking for it as a sprite has to fail too.
  EXPECT_EQ(system.LoadAssetAsync<SpriteAsset>("Assets/UI/Title.txt").status(), AsyncOperationStatus::Failed);
  EXPECT_EQ(system.DownloadDependenciesAsync("NoSuchLabel").status(), AsyncOperationStatus::Failed);
}

TEST_F(CatalogSystemTest, Locations_MergeModesAndBundleDependencies) {
  WriteStandardSources();
  BuildRelease("r1");
  CatalogSystem& system = Boot();
  // "Nothing" has no locations and is passed over; "Icons" is the first key that has some, and
  // "Default" is then left out.
  auto useFirst = system.LoadResourceLocationsAsync({"Nothing", "Icons", "Default"}, MergeMode::UseFirst);
  ASSERT_EQ(useFirst.result().size(), 1u);
  EXPECT_EQ(useFirst.result()[0]->primaryKey(), "Assets/Images/Icon.png");
  auto both = system.LoadResourceLocationsAsync({"Default", "Icons"}, MergeMode::Intersection);
  ASSERT_EQ(both.result().size(), 1u);
  auto all = system.LoadResourceLocationsAsync({"Default", "Art"}, MergeMode::Union);
  EXPECT_EQ(all.result().size(), 8u);
  auto hero = system.LoadResourceLocationsAsync("Assets/Art/Hero.png").result().front();
  ASSERT_EQ(hero->dependencies().size(), 2u);
  // The asset's own bundle comes first, followed by the bundle it depends on.
  EXPECT_TRUE(hero->dependencies()[0]->primaryKey().starts_with("art_"));
  EXPECT_TRUE(hero->dependencies()[1]->primaryKey().starts_with("default_"));
}

TEST_F(CatalogSystemTest, CatalogUpdate_UsesNewerRemoteCatalogAndKeepsItAcrossLaunches) {
  WriteStandardSources("1");
  BuildRelease("r1", testing::kStandardManifest, 1);
  WriteStandardSources("2");
  const CatalogData newer = BuildRelease("r2", testing::kStandardManifest, 2);
  CatalogSystem& system = Boot("r1", "r2");

  auto check = system.CheckForCatalogUpdates();
  Await(check);
  ASSERT_TRUE(check.succeeded());
  ASSERT_EQ(check.result(), std::vector<std::string>{"catalog_2.20.0"});
  auto update = system.UpdateCatalogs(check.result());
  Await(update);
  ASSERT_TRUE(update.succeeded());
  EXPECT_EQ(system.catalog()->build, 2);
  EXPECT_TRUE(fs::exists(system.catalogCacheFolder() + "/catalog_2.20.0.hash"));
  // The comparison now has to run against the updated catalog; against the packaged one it would
  // offer the same update again.
  auto again = system.CheckForCatalogUpdates();
  Await(again);
  EXPECT_TRUE(again.result().empty());

  StartEngine();
  // The packaged release is still r1, so build 2 can come only from what the previous launch
  // saved.
  CatalogSystem& relaunched = Boot("r1", "r2");
  EXPECT_EQ(relaunched.catalog()->build, 2);
  EXPECT_EQ(*relaunched.catalog(), newer);
  auto hero = relaunched.LoadAssetAsync<SpriteAsset>("Assets/Art/Hero.png");
  Await(hero);
  ASSERT_TRUE(hero.succeeded());
  // A height of 18 belongs to the second set of sources; the first set gives 17.
  EXPECT_EQ(hero.result()->sprite()->texture->height, 18);
}

TEST_F(CatalogSystemTest, RemoteCatalogNotMatchingItsHash_IsRefused) {
  WriteStandardSources("1");
  BuildRelease("r1", testing::kStandardManifest, 1);
  WriteStandardSources("2");
  BuildRelease("r2", testing::kStandardManifest, 2);
  const std::string remote = cdnRoot() + "/r2/catalog_2.20.0.json";
  std::string json = *engine::ReadWholeFile(remote);
  // Both texts are 10 characters long, so the file keeps its length. The published hash file is
  // left alone and no longer matches.
  json.replace(json.find("\"build\": 2"), 10, "\"build\": 9");
  ASSERT_TRUE(engine::WriteFileAtomically(remote, json));
  CatalogSystem& system = Boot("r1", "r2");

  auto update = system.UpdateCatalogs();
  Await(update);
  EXPECT_FALSE(update.succeeded());
  EXPECT_EQ(system.catalog()->build, 1);
  EXPECT_FALSE(fs::exists(system.catalogCacheFolder() + "/catalog_2.20.0.json"));
}

TEST_F(CatalogSystemTest, CorruptCachedCatalog_FallsBackToThePackagedOne) {
  WriteStandardSources();
  BuildRelease("r1");
  const std::string cache = eng().app().writablePath + "/CatalogCache";
  fs::create_directories(cache);
  const std::string garbage = "{\"version\": \"2.20.0\", \"build\": 7, \"bundles\": [";
  ASSERT_TRUE(engine::WriteFileAtomically(cache + "/catalog_2.20.0.json", garbage));
  // The hash fits the broken text, so a hash check alone would accept it; parsing has to reject
  // it. Its build 7 is also above the packaged build 1, so a comparison of build numbers would
  // favour it.
  ASSERT_TRUE(engine::WriteFileAtomically(cache + "/catalog_2.20.0.hash", Sha256Hex(garbage)));
  CatalogSystem& system = Boot();
  EXPECT_EQ(system.catalog()->build, 1);
}

TEST_F(CatalogSystemTest, UnreachableCatalogHost_FailsTheCheck) {
  WriteStandardSources();
  BuildRelease("r1");
  // Boot succeeds although the remote folder does not exist: initialisation does not depend on the
  // catalog host.
  CatalogSystem& system = Boot("r1", "missing-folder");
  auto check = system.CheckForCatalogUpdates();
  Await(check);
  EXPECT_FALSE(check.succeeded());
  ASSERT_TRUE(check.operationException());
  EXPECT_TRUE(check.operationException()->remoteProvider);
}

TEST_F(CatalogSystemTest, ClearDependencyCache_RemovesTheLabelsBundles) {
  WriteStandardSources();
  const CatalogData built = BuildRelease("r1");
  CatalogSystem& system = Boot();
  auto download = system.DownloadDependenciesAsync("Lua");
  Await(download);
  ASSERT_TRUE(fs::exists(CachedData(Bundle(built, "lua_"))));
  auto clear = system.ClearDependencyCacheAsync({"Lua"});
  // Checked without waiting: clearing completes within the call.
  ASSERT_TRUE(clear.succeeded());
  EXPECT_TRUE(clear.result());
  EXPECT_FALSE(fs::exists(CachedData(Bundle(built, "lua_"))));
  EXPECT_GT(system.GetDownloadSizeAsync({"Lua"}).result(), 0);
}

TEST_F(CatalogSystemTest, MissingPackagedCatalog_FailsInitialisation) {
  // Calls Install directly, because Boot expects initialisation to succeed.
  CatalogSystem& system = Install("nothing-here", "r1");
  auto init = system.InitializeAsync();
  EXPECT_EQ(init.status(), AsyncOperationStatus::Failed);
  EXPECT_FALSE(system.initialized());
}

}  // namespace
}  // namespace harbor::catalog
