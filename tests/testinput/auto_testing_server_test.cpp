// The automated-testing server over real loopback HTTP: its default answers before and after a
// handler exists, the CORS headers, the bounded request queue, test file downloads kept inside
// the test folder, and the click-point marker.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "server_fixture.h"
#include "net/network_settings.h"
#include "net/wirekit_manager.h"
#include "testinput/test_file_path.h"

namespace harbor::testinput {
namespace {
namespace fs = std::filesystem;

using AutoTestingServerTest = ServerFixture;

// Follows one server through its states: no handler, a handler that declines, a second one that
// answers, and none again. The root path has its own answer in the first two, whether or not a
// handler exists.
TEST_F(AutoTestingServerTest, DefaultAnswers_BeforeAndAfterAHandlerExists) {
  EXPECT_EQ(server->serverUrl(), "http://127.0.0.1:" + std::to_string(server->port()) + "/");
  Answer up = Send("GET", "/");
  EXPECT_EQ(up.status, 200);
  EXPECT_EQ(up.body, "Server is Up.");
  EXPECT_EQ(up.Header("Content-Length"), "13");
  Answer notReady = Send("GET", "/startRecord");
  EXPECT_EQ(notReady.status, 503);
  EXPECT_EQ(notReady.body, "Lua Handler not Ready. Tay again Later");
  EXPECT_TRUE(Logged("WebServer:url Request=/startRecord"));

  std::vector<std::string> seen;
  // Captures the local vector by reference, so it must be unregistered before the test returns;
  // ClearRequestHandleFuncs below does that. It always declines, which leaves the answer to the
  // server.
  server->SetRequestHandleFunc([&](const std::shared_ptr<HttpListenerContext>& context) {
    seen.push_back(context->Request->HttpMethod + " " + context->Request->LocalPath + " " + context->Request->Body);
    return false;
  });
  Answer missing = Send("POST", "/nothing?x=1", "payload");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "Cannot find any handler to handle path:/nothing");
  // The request carried ?x=1, but LocalPath holds the path without the query.
  EXPECT_EQ(seen, (std::vector<std::string>{"POST /nothing payload"}));
  EXPECT_EQ(Send("GET", "/").body, "Server is Up.");

  // The last handler's result counts; one that answers gets no default answer on top.
  server->SetRequestHandleFunc([](const std::shared_ptr<HttpListenerContext>& context) {
    if (context->Request->LocalPath != "/hello") return false;
    context->Response->SetStatusCode(201);
    context->Response->SetContentType("application/json");
    // The body has to be written before Close, since a closed response drops later writes.
    AutoTestingServer::FillResponseWithStr(*context->Response, "{\"name\":\"Zoë\"}", true);
    context->Response->Close();
    return true;
  });
  Answer hello = Send("GET", "/hello?who=tool");
  EXPECT_EQ(hello.status, 201);
  EXPECT_EQ(hello.body, "{\"name\":\"Zoë\"}");  // bytes as written, not squeezed to ASCII
  EXPECT_EQ(hello.Header("Content-Type"), "application/json");
  // The first handler saw /nothing, / and /hello: it is offered the root path too, and it still
  // runs when a later handler gives the answer.
  EXPECT_EQ(seen.size(), 3u);

  server->ClearRequestHandleFuncs();
  // With the handlers gone the server is back to not ready, so the status is 503 and not the 404
  // of a path that no handler took.
  EXPECT_EQ(Send("GET", "/hello").status, 503);
}

// A request without an Origin gets the wildcard, an allowed origin is echoed in full with its
// port, and another origin is not echoed. The status and the other CORS headers are the same in
// all three cases.
TEST_F(AutoTestingServerTest, CorsHeaders_EchoOnlyAllowedOrigins) {
  struct Case {
    const char* origin;
    const char* allowOrigin;
  } cases[] = {{nullptr, "*"}, {"http://tool.test:8080", "http://tool.test:8080"}, {"http://evil.example", "<none>"}};
  for (const Case& c : cases) {
    httplib::Headers headers;
    // A null origin means the header is not sent at all; it must not reach emplace, which would
    // build a string from it.
    if (c.origin) headers.emplace("Origin", c.origin);
    Answer answer = Send("GET", "/", {}, headers);
    EXPECT_EQ(answer.status, 200) << (c.origin ? c.origin : "no origin");
    EXPECT_EQ(answer.Header("Access-Control-Allow-Origin"), c.allowOrigin) << (c.origin ? c.origin : "no origin");
    EXPECT_EQ(answer.Header("Access-Control-Allow-Credentials"), "true");
    EXPECT_EQ(answer.Header("Access-Control-Allow-Methods"), "GET, POST, DELETE, PUT, OPTIONS");
    EXPECT_EQ(answer.Header("Access-Control-Allow-Headers"),
              "Content-Type,X-CAF-Authorization-Token,sessionToken,X-TOKEN,customercoderoute,authorization,"
              "conntectionid,Cookie");
  }
}

// Builds its own engine instead of using the fixture, because the mode has to be off before the
// server component is added.
TEST(AutoTestingServerModeTest, OutsideTestMode_DoesNotListen) {
  engine::ApplicationInfo app;
  app.writablePath = harbor::testing::MakeTempFolder("harbor-test");
  engine::Engine eng(app, std::make_unique<engine::ManualClock>(), 2);
  // The flag is global to the process, so its value is kept and put back for the tests that
  // follow. The checks in between are EXPECTs, which do not leave the test early and skip the
  // restore.
  const bool saved = boot::ProjectConfig::IS_TEST_MODE;
  boot::ProjectConfig::IS_TEST_MODE = false;
  auto* server = eng.CreateScene("S").CreateObject("Server").AddComponent<AutoTestingServer>();
  eng.Frame();
  EXPECT_FALSE(server->listening());
  EXPECT_EQ(server->serverUrl(), "");
  boot::ProjectConfig::IS_TEST_MODE = saved;
  std::error_code ec;
  fs::remove_all(app.writablePath, ec);
}

// A flood beyond the queue's capacity is answered 503 at once instead of piling up; the queued
// requests are still answered, and stopping answers whatever is left.
TEST(HttpListenerTest, FullQueue_AnswersBusy_AndStopReleasesWaitingRequests) {
  HttpListenerOptions options;
  options.host = "127.0.0.1";
  // Port 0 lets the system pick a free port, which listener.port() then reports.
  options.port = 0;
  options.workers = 4;
  options.queueCapacity = 2;
  HttpListener listener(options);
  ASSERT_TRUE(listener.Start());
  // Each request runs on its own thread because the client blocks until it is answered, and this
  // thread has to do the dequeuing. A request that gets no HTTP answer yields status 0, which
  // cannot be mistaken for a refusal by the server.
  auto get = [port = listener.port()](const std::string& path) {
    return std::async(std::launch::async, [port, path] {
      httplib::Client client("127.0.0.1", port);
      auto result = client.Get(path.c_str());
      return result ? std::pair{result->status, result->body} : std::pair{0, std::string()};
    });
  };
  // Waiting for the count after each send fixes the arrival order, so /a is known to be ahead of
  // /b.
  auto waitForPending = [&](std::size_t count) {
    ASSERT_TRUE(harbor::testing::WaitUntil(std::to_string(count) + " queued requests", [&] { return listener.pending() >= count; }));
  };
  auto first = get("/a");
  waitForPending(1);
  auto second = get("/b");
  waitForPending(2);
  // /a and /b fill both places, so /c is refused while they are still unanswered.
  EXPECT_EQ(get("/c").get(), (std::pair{503, std::string(HttpListener::kBusyBody)}));

  // Takes the oldest request and frees its place, which is what lets /d into the queue below.
  auto a = listener.Dequeue();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Request->LocalPath, "/a");
  a->Response->Write("A");
  a->Response->Close();
  a->Response->Write("late");  // dropped: the response is closed
  EXPECT_EQ(first.get(), (std::pair{200, std::string("A")}));

  auto third = get("/d");
  // /b and /d are now both queued. Stopping earlier could catch /d before it arrived, and its
  // client might then get no answer at all.
  waitForPending(2);
  listener.Stop();
  EXPECT_EQ(second.get().first, 503);
  EXPECT_EQ(third.get().first, 503);
  EXPECT_FALSE(listener.listening());
}

// The body of 100 bytes exceeds the limit of 16. The client can block on this thread because the
// refusal needs no one to dequeue the request.
TEST(HttpListenerTest, OversizedBody_IsRefusedBeforeItIsQueued) {
  HttpListenerOptions options;
  options.host = "127.0.0.1";
  options.port = 0;
  options.maxBodyBytes = 16;
  HttpListener listener(options);
  ASSERT_TRUE(listener.Start());
  httplib::Client client("127.0.0.1", listener.port());
  auto result = client.Post("/replay", std::string(100, 'x'), "text/plain");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 413);
  EXPECT_EQ(listener.pending(), 0u);
}

TEST(TestFilePathTest, RefusesPathsThatLeaveTheTestFolder) {
  const fs::path base = harbor::testing::MakeTempFolder("harbor-testfolder");
  // The root is a subfolder of the temporary folder, so the places outside it that the links lead
  // to are still removed with base.
  const fs::path root = base / "AutoTesting";
  fs::create_directories(root / "sub");
  fs::create_directories(base / "outside");
  // The links lead to a folder and a file that exist, so these refusals are not caused by a
  // missing target.
  fs::create_symlink(base / "outside", root / "linkdir");
  std::ofstream(base / "outside" / "file.txt") << "x";
  fs::create_symlink(base / "outside" / "file.txt", root / "linkfile");

  // Dot segments are folded before the path is judged: sub/./a/../b.txt passes although a does not
  // exist, while sub/.. is refused because it ends at the root itself. Links are looked for on the
  // folded path, so sub/../linkdir/new.txt is caught at linkdir even though new.txt does not
  // exist.
  struct Case {
    const char* path;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"data/level1.json", nullptr},
      {"sub/./a/../b.txt", nullptr},
      {"", "the path is empty"},
      {"/etc/passwd", "the path is absolute"},
      {"../escape.txt", "the path leaves the test folder"},
      {"sub/../../escape.txt", "the path leaves the test folder"},
      {"sub/..", "the path leaves the test folder"},
      {"sub/", "the path leaves the test folder"},
      {"linkdir/file.txt", "the path passes through a symbolic link"},
      {"linkfile", "the path passes through a symbolic link"},
      {"sub/../linkdir/new.txt", "the path passes through a symbolic link"},
  };
  for (const Case& c : cases) {
    std::string reason;
    const auto resolved = ResolveTestFilePath(root, c.path, reason);
    if (!c.refusal) {
      ASSERT_TRUE(resolved) << c.path << ": " << reason;
      // A relative path that starts with two dots would mean that the result lies outside the
      // root.
      EXPECT_EQ(resolved->lexically_relative(root).begin()->string() == "..", false) << c.path;
    } else {
      EXPECT_FALSE(resolved) << c.path;
      EXPECT_EQ(reason, c.refusal) << c.path;
    }
  }
  std::string reason;
  EXPECT_EQ(*ResolveTestFilePath(root, "sub/./a/../b.txt", reason), root / "sub/b.txt");
  std::error_code ec;
  fs::remove_all(base, ec);
}

// Adds a second HTTP server, which plays the remote file host on its own thread, and a working
// network manager for the downloads.
class DownloadFileTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    // The only path served; any other gets a 404, which the failing download relies on.
    files.Get("/level.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{\"level\":1}", "application/json");
    });
    // A connection closes after one request, so none is left idle when TearDown stops the server.
    files.set_keep_alive_max_count(1);
    // Binding comes before the thread starts, so the port is known by the time Url needs it.
    filesPort = files.bind_to_any_port("127.0.0.1");
    filesThread = std::thread([this] { files.listen_after_bind(); });
    // httplib's stop() is ignored until the loop runs.
    while (!files.is_running()) std::this_thread::yield();
    auto* network = eng().surviveScene().CreateObject("Network").AddComponent<net::WireKitManager>();
    network->Init();
    ASSERT_TRUE(network->Working);
    Frames();
  }
  // The engine side goes first, while the file server is still up. The thread must be joined
  // before its member is destroyed, or the program terminates. The global network settings go back
  // to their defaults so that no change reaches another test.
  void TearDown() override {
    ServerFixture::TearDown();
    files.stop();
    filesThread.join();
    net::NetworkSettings::Global() = net::NetworkSettings{};
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(filesPort) + path; }
  fs::path TestFolder() { return fs::path(eng().app().writablePath) / "AutoTesting"; }

  ::testing::AssertionResult WaitForLog(const std::string& line) {
    // Frames run between looks so that the engine can move the download along, and the short pause
    // gives the other threads time.
    return harbor::testing::WaitUntil("the log line \"" + line + "\"", [&] { return Logged(line); }, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Frames();
    });
  }

  httplib::Server files;
  int filesPort = 0;
  std::thread filesThread;
};

// The file server gzips JSON for a client that accepts it, so the stored text also shows that
// the download asked for no encoding it would store undecoded.
TEST_F(DownloadFileTest, Download_WritesIntoTheTestFolder_AndAFailureLeavesNoFile) {
  EXPECT_EQ(server->writableFilePath, eng().app().writablePath + "/AutoTesting/");
  // True only means that the download was accepted; its outcome shows up later in the log. The
  // test never creates levels/one, so the download has to make the folders.
  ASSERT_TRUE(server->DownloadFile(Url("/level.json"), "levels/one/level.json"));
  ASSERT_TRUE(WaitForLog("[WebServer][Write File] Succeed."));
  std::ifstream in(TestFolder() / "levels/one/level.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "{\"level\":1}");

  // An older file is already at the target. After the failed download it must be gone, so that its
  // text cannot be taken for the new file.
  std::ofstream(TestFolder() / "stale.json") << "old";
  ASSERT_TRUE(server->DownloadFile(Url("/missing.json"), "stale.json"));
  ASSERT_TRUE(WaitForLog("[WebServer][Write File] Failed"));
  EXPECT_FALSE(fs::exists(TestFolder() / "stale.json"));

  EXPECT_FALSE(server->DownloadFile(Url("/level.json"), "../escaped.json"));
  // Refused although it points into the test folder, since an absolute path is not accepted at
  // all.
  EXPECT_FALSE(server->DownloadFile(Url("/level.json"), (TestFolder() / "abs.json").string()));
  EXPECT_TRUE(Logged("[WebServer] Failed to download to '../escaped.json': the path leaves the test folder."));
  // Extra frames give a download that was started in spite of the refusal a chance to write before
  // the check that nothing is there.
  Frames(3);
  EXPECT_FALSE(fs::exists(fs::path(eng().app().writablePath) / "escaped.json"));
}

// The record's offset counts from the centre of Shop: (1, 2) plus (0.5, -0.5) gives the world
// point (1.5, 1.5), which UiScene::ScreenOf puts at pixel (650, 650).
TEST_F(AutoTestingServerTest, ClickPoint_ShowsWhereTheRecordLands_AndNothingWithoutItsCamera) {
  ui.AddImage(*ui.canvas, "Shop", {1, 2}, {2, 2});
  Frames();
  BRInputEvent record;
  record.path = "/UIRoot/Canvas/Shop";
  record.camera = "/UICamera";
  record.position = {0.5f, -0.5f};
  server->ShowClickPoint(record.ToJson());
  ASSERT_TRUE(server->clickPointShown());
  const engine::Vec2 expected = At({1.5f, 1.5f});
  EXPECT_NEAR(server->clickPoint().x, expected.x, 1e-3f);
  EXPECT_NEAR(server->clickPoint().y, expected.y, 1e-3f);
  Frames();
  bool drawn = false;
  // The marker is a box of 20 by 20 pixels centred on the point. The overlay measures y from the
  // top and the click point from the bottom, so for (650, 650) the corner is at x 640 and y 1000 -
  // 650 - 10 = 340.
  for (const engine::DrawCommand& command : eng().overlay().commands())
    if (command.kind == engine::DrawCommand::Kind::Box && std::abs(command.rect.x - (expected.x - 10)) < 1e-3f &&
        std::abs(command.rect.y - (1000 - expected.y - 10)) < 1e-3f && command.rect.width == 20 && command.rect.height == 20)
      drawn = true;
  EXPECT_TRUE(drawn);

  // Hidden first, so the checks below show that a record with an unknown camera, or text that is
  // no record, does not bring the marker up.
  server->HideClickPoint();
  record.camera = "/NoSuchCamera";
  server->ShowClickPoint(record.ToJson());
  EXPECT_FALSE(server->clickPointShown());
  server->ShowClickPoint("not a record");
  EXPECT_FALSE(server->clickPointShown());
}

}  // namespace
}  // namespace harbor::testinput
