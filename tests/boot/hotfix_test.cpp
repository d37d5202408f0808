// The content manager's hot update against the loopback CDN: requests rotating over the content
// hosts, catalog updates with bounded retries, label downloads and the background download.
#include <gtest/gtest.h>

#include "boot/config/project_config.h"
#include "catalog/release_fixture.h"
#include "content/addressable_manager.h"
#include "content/download_manager.h"
#include "engine/web_request.h"
#include "support/callback_reporter.h"

namespace harbor::content {
namespace {

// The fields follow the argument order of the reporter callback, which lets the listener fill them
// with a braced list.
struct Report {
  std::string event, action, scene, message;
};

// Runs the real content manager against a local server. The manager's hosts, prefix and retry
// counters are static and outlast a test, so the tests depend on what SetUp() writes again each
// time.
class HotfixTest : public testing::ReleaseFixture {
 protected:
  // The base set-up goes first because the host list needs the server's port.
  void SetUp() override {
    ReleaseFixture::SetUp();
    testing::CallbackReporter::Install([this](const std::string& e, const std::string& a, const std::string& s,
                                              const std::string& m) { reports.push_back({e, a, s, m}); });
    // Selects the online host list. The rewriting test switches the flag on, so it has to be set
    // back for the tests after it.
    boot::ProjectConfig::IS_TEST_MODE = false;
    const std::string port = std::to_string(server().port());
    AddressableManager::onlineHotfixUrls = {"http://127.0.0.1:" + port + "/cdn", "http://localhost:" + port + "/cdn",
                                            "http://localhost:" + port + "/cdn"};
    // Must be the prefix the releases were built with, since URLs without it are not rewritten.
    AddressableManager::remoteLoadPathPrefix = testing::kRemotePrefix;
    boot::ProjectConfig::SetREMOTE_HOTFIX_FOLDER("r2");
  }
  void TearDown() override {
    // The reporter's callback captures this fixture, so it is removed before the fixture is torn
    // down.
    testing::CallbackReporter::Install(nullptr);
    ReleaseFixture::TearDown();
  }

  // Packaged release r1 (build 1) and a newer r2 (build 2, other remote files) on the CDN; the
  // catalog system initialised over r1 with the manager's rewriting hook.
  AddressableManager& BootWithUpdate() {
    // The sources are written again before the second build, so that r2 has different content.
    // Building both from the same sources would leave no update to find.
    WriteStandardSources("1");
    BuildRelease("r1", testing::kStandardManifest, 1);
    WriteStandardSources("2");
    BuildRelease("r2", testing::kStandardManifest, 2);
    catalog::CatalogSystem& system = Install("r1", "unused");
    auto init = system.InitializeAsync();
    EXPECT_TRUE(init.succeeded());
    engine::Scene& scene = eng().CreateScene("Boot");
    eng().SetActiveScene(scene);
    engine::SceneObject& holder = scene.CreateObject("Managers");
    AddressableManager* manager = holder.AddComponent<AddressableManager>();
    holder.AddComponent<DownloadManager>();
    Step();
    manager->Init();
    return *manager;
  }

  // The optional keeps "no answer yet" apart from a reported false. If no answer comes in time,
  // the EXPECT records the failure and false is returned.
  bool RunUpdateCatalog() {
    std::optional<bool> result;
    eng().StartTask(AddressableManager::UpdateCatalog([&](bool ok) { result = ok; }));
    EXPECT_TRUE(StepUntil([&] { return result.has_value(); }));
    return result.value_or(false);
  }

  std::vector<std::string> Actions() const {
    std::vector<std::string> actions;
    for (const auto& r : reports) actions.push_back(r.action);
    return actions;
  }

  // The host must match exactly, while the path only has to contain the given part. Counts run
  // from the last ClearRequests().
  int RequestsTo(const std::string& host, const std::string& pathPart) {
    int count = 0;
    for (const auto& r : server().requests())
      if (r.host == host && r.path.find(pathPart) != std::string::npos) ++count;
    return count;
  }

  std::vector<Report> reports;
};

TEST_F(HotfixTest, Rewriting_RotatesHostsPerPlaceholderUrlAndLeavesOtherUrlsAlone) {
  AddressableManager::onlineHotfixUrls = {"https://a.test/hotfix", "https://b.test/hotfix", "https://c.test/hotfix"};
  AddressableManager::offlineHotfixUrls = {"https://test.test/saffron_hotfix/local"};
  boot::ProjectConfig::SetREMOTE_HOTFIX_FOLDER("2.20.3");
  // The counters are kept per URL and decide the host, so leftovers would shift the expected start
  // of the rotation.
  AddressableManager::cacheDownloadTimes.clear();
  const std::string bundle = std::string(testing::kRemotePrefix) + "/remoteLoadFolder/x.bundle";
  // Applies the rewriting to a request that is never sent, so the hosts in this test need not
  // exist.
  auto rewritten = [](const std::string& url) {
    auto request = engine::WebRequest::Get(url);
    AddressableManager::RewriteRequest(*request);
    return request;
  };

  // Three hosts and four requests for the same URL: the fourth wraps around to the first host. The
  // folder set above takes the place of remoteLoadFolder in the path.
  const std::vector<std::string> expected = {"https://a.test/hotfix/2.20.3/x.bundle", "https://b.test/hotfix/2.20.3/x.bundle",
                                             "https://c.test/hotfix/2.20.3/x.bundle", "https://a.test/hotfix/2.20.3/x.bundle"};
  for (const auto& url : expected) {
    auto request = rewritten(bundle);
    EXPECT_EQ(request->url(), url);
    EXPECT_FALSE(request->GetRequestHeader("Accept-Encoding"));
  }

  // Without the prefix the URL stays as it is, even though it contains remoteLoadFolder, and it
  // gets no counter.
  auto other = rewritten("https://elsewhere.test/remoteLoadFolder/x.bundle");
  EXPECT_EQ(other->url(), "https://elsewhere.test/remoteLoadFolder/x.bundle");
  EXPECT_FALSE(AddressableManager::cacheDownloadTimes.contains("https://elsewhere.test/remoteLoadFolder/x.bundle"));

  // Without remoteLoadFolder only the prefix is replaced and no release folder is added. The host
  // is a.test again although the bundle was requested four times, because this URL has its own
  // count.
  EXPECT_EQ(rewritten(std::string(testing::kRemotePrefix) + "/plain/y.bundle")->url(), "https://a.test/hotfix/plain/y.bundle");

  // A catalog file takes its host from this retry counter: 1 picks the second host, although this
  // is the first request for the URL. It also asks for gzip, which bundles do not.
  AddressableManager::updateCatalogRetryTimes = 1;
  auto catalogRequest = rewritten(std::string(testing::kRemotePrefix) + "/remoteLoadFolder/catalog_2.20.0.json");
  EXPECT_EQ(catalogRequest->url(), "https://b.test/hotfix/2.20.3/catalog_2.20.0.json");
  EXPECT_EQ(catalogRequest->GetRequestHeader("Accept-Encoding"), "gzip");

  // Test mode switches to the offline list. With one entry, each further request stays on the same
  // host.
  boot::ProjectConfig::IS_TEST_MODE = true;
  EXPECT_EQ(rewritten(bundle)->url(), "https://test.test/saffron_hotfix/local/2.20.3/x.bundle");
  EXPECT_EQ(rewritten(bundle)->url(), "https://test.test/saffron_hotfix/local/2.20.3/x.bundle");
}

TEST_F(HotfixTest, FormattedDownloadSize_KilobytesUpToOneMegabyteThenMegabytes) {
  struct Case {
    double bytes;
    double size;
    // 1536 / 1024 gives 1.5 KB. Exactly 1048576 bytes is still shown as 1024 KB, and only larger
    // sizes change to MB. 2.25 MB comes out as 2.2, so one decimal is kept and the half is not
    // rounded up.
    const char* unit;
  } cases[] = {{0, 0, "KB"}, {1536, 1.5, "KB"}, {1048576, 1024, "KB"}, {1.5 * 1048576, 1.5, "MB"}, {1048576 * 2.25, 2.2, "MB"}};
  for (const auto& c : cases) {
    std::string unit;
    EXPECT_DOUBLE_EQ(AddressableManager::GetFormatedDownloadSize(c.bytes, unit), c.size) << c.bytes;
    EXPECT_EQ(unit, c.unit) << c.bytes;
  }
  // The separator follows the last name too, and the download reports checked further down contain
  // the list in this form.
  EXPECT_EQ(AddressableManager::GetTypeListString({"Default", "Lua"}), "Default, Lua, ");
  EXPECT_EQ(AddressableManager::GetTypeListString({}), "");
}

TEST_F(HotfixTest, UpdateCatalog_FirstHostDown_RotatesToTheNextHostAndUpdates) {
  BootWithUpdate();
  cdn().RefuseHost("127.0.0.1");
  EXPECT_TRUE(RunUpdateCatalog());
  EXPECT_EQ(catalog::CatalogSystem::Current()->catalog()->build, 2);
  // Proves that the first host was tried and failed, so the update did not simply start on
  // localhost.
  EXPECT_GT(AddressableManager::checkHashRetryTimes, 0);
  EXPECT_GT(RequestsTo("localhost", "/r2/catalog_2.20.0.json"), 0);
  // A failure that a retry makes good is not reported.
  EXPECT_TRUE(reports.empty());
}

TEST_F(HotfixTest, UpdateCatalog_AlreadyCurrent_SucceedsAfterOneCheckWithoutReport) {
  BootWithUpdate();
  ASSERT_TRUE(RunUpdateCatalog());
  // Drops the requests of the real update, so the counts below belong to the second call alone.
  server().ClearRequests();
  EXPECT_TRUE(RunUpdateCatalog());
  // One hash request is enough to see that nothing changed, so the catalog itself is not fetched
  // again.
  EXPECT_EQ(RequestsTo("127.0.0.1", ".hash"), 1);
  EXPECT_EQ(RequestsTo("127.0.0.1", ".json"), 0);
  EXPECT_TRUE(reports.empty());
}

TEST_F(HotfixTest, UpdateCatalog_ChecksFailThreeTimes_ReportsAndFails) {
  BootWithUpdate();
  cdn().RefuseHost("127.0.0.1");
  // With both names refused, no entry in the host list can answer, and the retries run out.
  cdn().RefuseHost("localhost");
  EXPECT_FALSE(RunUpdateCatalog());
  EXPECT_EQ(AddressableManager::checkHashRetryTimes, 3);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].event, "net");
  EXPECT_EQ(reports[0].action, "ck_cat_f");
  EXPECT_EQ(reports[0].message, "net2");
  // A failed update leaves the packaged catalog in use.
  EXPECT_EQ(catalog::CatalogSystem::Current()->catalog()->build, 1);
}

TEST_F(HotfixTest, TryDownload_ReportsProgressThenSuccess_AndNothingWhenCached) {
  BootWithUpdate();
  ASSERT_TRUE(RunUpdateCatalog());
  std::vector<std::pair<float, double>> progress;
  std::optional<bool> result;
  eng().StartTask(AddressableManager::TryDownload(
      {"Default", "Lua", "Art"}, [&](bool ok) { result = ok; },
      [&](float percent, double total) { progress.emplace_back(percent, total); }));
  ASSERT_TRUE(StepUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  // Checked with ASSERT because back() on an empty vector is undefined.
  ASSERT_FALSE(progress.empty());
  EXPECT_FLOAT_EQ(progress.back().first, 1.0f);
  EXPECT_GT(progress.back().second, 0);
  EXPECT_EQ(Actions(), std::vector<std::string>{"addr_h_ok"});
  EXPECT_EQ(reports[0].message, "[Addressable][Manager]Download success 2; Default, Lua, Art, ");

  // The second download writes to the same variables, so old values would hide whether it reports
  // anything.
  progress.clear();
  result.reset();
  eng().StartTask(AddressableManager::TryDownload(
      {"Default", "Lua", "Art"}, [&](bool ok) { result = ok; },
      [&](float percent, double total) { progress.emplace_back(percent, total); }));
  ASSERT_TRUE(StepUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  EXPECT_TRUE(progress.empty());
  // Still the one report from the first download: a call that finds everything cached succeeds
  // without progress and without a report.
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(HotfixTest, TryDownload_BrokenHalfWay_IsRetriedOnTheNextHost) {
  BootWithUpdate();
  ASSERT_TRUE(RunUpdateCatalog());
  // Added after the catalog update and limited to the Lua bundle's path, so it disturbs the
  // download only.
  cdn().AddFault({devserver::Fault::Kind::CutShort, "/r2/lua_", 0, 0, 10, 1});
  std::optional<bool> result;
  eng().StartTask(AddressableManager::TryDownload({"Lua"}, [&](bool ok) { result = ok; }, [](float, double) {}));
  ASSERT_TRUE(StepUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  // One request per host shows that the broken download was not repeated on the same host.
  EXPECT_EQ(RequestsTo("127.0.0.1", "/r2/lua_"), 1);
  EXPECT_EQ(RequestsTo("localhost", "/r2/lua_"), 1);
}

TEST_F(HotfixTest, TryDownload_BundleWithWrongHash_IsRefused) {
  BootWithUpdate();
  ASSERT_TRUE(RunUpdateCatalog());
  // The files change after the catalog was updated, so the catalog still holds the hashes of the
  // original content. Each temporary stream closes at the end of its statement, which puts the new
  // bytes on disk before the download starts.
  for (const auto& entry : std::filesystem::directory_iterator(cdnRoot() + "/r2"))
    if (entry.path().filename().string().starts_with("lua_")) std::ofstream(entry.path(), std::ios::binary) << "tampered";
  std::optional<bool> result;
  eng().StartTask(AddressableManager::TryDownload({"Lua"}, [&](bool ok) { result = ok; }, [](float, double) {}));
  ASSERT_TRUE(StepUntil([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  ASSERT_EQ(Actions(), std::vector<std::string>{"addr_h_f"});
  // Only the start and the end of the message are compared, which leaves the text between them
  // open.
  EXPECT_TRUE(reports[0].message.starts_with("[Addressable][Manager]Download failed "));
  EXPECT_TRUE(reports[0].message.ends_with("2; Lua, "));
}

TEST_F(HotfixTest, MuteDownload_SecondCallStopsTheFirstWithoutItsCallback) {
  AddressableManager& manager = BootWithUpdate();
  ASSERT_TRUE(RunUpdateCatalog());
  // Holds up the first download, so it is still running when the second call arrives.
  cdn().AddFault({devserver::Fault::Kind::Stall, "/r2/", 0, 1.0, 0, 1});
  std::vector<std::string> calls;
  manager.MuteDownload("Art", [&](bool ok) { calls.push_back(std::string("first ") + (ok ? "true" : "false")); });
  // Gives the first download two frames to get under way before it is replaced.
  Step(2);
  manager.MuteDownload("Lua", [&](bool ok) { calls.push_back(std::string("second ") + (ok ? "true" : "false")); });
  // Waits for the manager to be idle rather than for a callback, so the list then shows that the
  // first download ended without calling back.
  ASSERT_TRUE(StepUntil([&] { return !manager.muteDownloadRunning(); }));
  EXPECT_EQ(calls, std::vector<std::string>{"second true"});

  calls.clear();
  manager.MuteDownload("Lua", [&](bool ok) { calls.push_back(std::string("cached ") + (ok ? "true" : "false")); });
  ASSERT_TRUE(StepUntil([&] { return !manager.muteDownloadRunning(); }));
  // Content that is already cached still gets its callback, with true.
  EXPECT_EQ(calls, std::vector<std::string>{"cached true"});
}

}  // namespace
}  // namespace harbor::content
