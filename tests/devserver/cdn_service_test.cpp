/*
 * Drives the dev server's file service over real HTTP on loopback, with a fresh folder, server and
 * client for each fixture test. Faults are planned through the service pointer or by a POST to a
 * control path; later GETs use them up, and a further GET shows normal service is back. A second
 * service shares the server, so its requests land in the same log. The last test needs no fixture
 * and sets two servers on one port.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "devserver/cdn_service.h"
#include "devserver/dev_server.h"
#include "support/engine_fixture.h"

namespace harbor::devserver {
namespace {

// A second service, as the API and event services will be.
class EchoService : public DevService {
 public:
  std::string_view name() const override { return "echo"; }
  void Mount(httplib::Server& server) override {
    server.Post("/api/echo", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.body, "text/plain");
    });
  }
};

class CdnServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = testing::MakeTempFolder("harbor-cdn");
    std::filesystem::create_directories(m_root + "/r1");
    m_body.resize(1000);
    // The alphabet repeats every 26 bytes, so a range answered from a slightly wrong offset
    // differs from the expected text: byte 100 is 'w', byte 101 'x'.
    for (std::size_t i = 0; i < m_body.size(); ++i) m_body[i] = static_cast<char>('a' + i % 26);
    std::ofstream(m_root + "/r1/file.bin", std::ios::binary) << m_body;
    std::ofstream(m_root + "/secret.txt") << "outside the prefix is fine, outside the root is not";
    // The server takes ownership of the service; the pointer kept here stays usable for planning
    // faults while m_server lives.
    m_cdn = &m_server.Add(std::make_unique<CdnService>(m_root + "/r1", "/cdn"));
    m_server.Add(std::make_unique<EchoService>());
    ASSERT_TRUE(m_server.Start());
    m_client = std::make_unique<httplib::Client>("127.0.0.1", m_server.port());
  }
  void TearDown() override {
    // The server stops before its folder is removed, so no request can be reading files that are
    // being deleted.
    m_server.Stop();
    std::filesystem::remove_all(m_root);
  }

  httplib::Result Get(const std::string& path, const httplib::Headers& headers = {}) {
    return m_client->Get(path.c_str(), headers);
  }

  std::string m_root;
  std::string m_body;
  DevServer m_server;
  CdnService* m_cdn = nullptr;
  std::unique_ptr<httplib::Client> m_client;
};

TEST_F(CdnServiceTest, Get_ServesFilesBelowThePrefixOnly) {
  auto whole = Get("/cdn/file.bin");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, m_body);
  // %2e%2e is ".." percent-encoded, so both spellings try to climb to the file above the served
  // folder; "/file.bin" lacks the prefix and "/cdn/" names no file.
  for (const char* path : {"/cdn/../secret.txt", "/cdn/%2e%2e/secret.txt", "/cdn/missing.bin", "/file.bin", "/cdn/"}) {
    auto refused = Get(path);
    ASSERT_TRUE(refused) << path;
    EXPECT_EQ(refused->status, 404) << path;
  }
}

TEST_F(CdnServiceTest, Range_AnswersThePartAskedFor) {
  struct Case {
    const char* range;
    int status;
    std::size_t first;
    std::size_t length;
  };
  // Of 1000 bytes, "10-19" includes both ends and gives 10, "-5" means the last five from 995, and
  // "1000-" starts just past the last byte, 999.
  for (const Case& c : {Case{"bytes=100-", 206, 100, 900}, Case{"bytes=10-19", 206, 10, 10}, Case{"bytes=-5", 206, 995, 5},
                        Case{"bytes=1000-", 416, 0, 0}}) {
    auto answer = Get("/cdn/file.bin", {{"Range", c.range}});
    ASSERT_TRUE(answer) << c.range;
    EXPECT_EQ(answer->status, c.status) << c.range;
    if (c.status == 206) {
      EXPECT_EQ(answer->body, m_body.substr(c.first, c.length)) << c.range;
    }
  }
}

TEST_F(CdnServiceTest, Faults_ApplyTheGivenNumberOfTimes) {
  m_cdn->AddFault({Fault::Kind::Status, "file.bin", 500, 0, 0, 2});
  EXPECT_EQ(Get("/cdn/file.bin")->status, 500);
  EXPECT_EQ(Get("/cdn/file.bin")->status, 500);
  EXPECT_EQ(Get("/cdn/file.bin")->status, 200);

  m_cdn->AddFault({Fault::Kind::IgnoreRange, "", 0, 0, 0, 1});
  auto ignored = Get("/cdn/file.bin", {{"Range", "bytes=500-"}});
  EXPECT_EQ(ignored->status, 200);
  EXPECT_EQ(ignored->body, m_body);

  m_cdn->AddFault({Fault::Kind::CutShort, "", 0, 0, 300, 1});
  auto cut = Get("/cdn/file.bin");
  // A body shorter than announced may surface as a failed request or as a short body, and both
  // count as cut.
  EXPECT_TRUE(!cut || cut->body.size() < m_body.size());
  EXPECT_EQ(Get("/cdn/file.bin")->body, m_body);
}

TEST_F(CdnServiceTest, Stall_PausesTheBodyThenFinishes) {
  m_cdn->AddFault({Fault::Kind::Stall, "", 0, 0.3, 100, 1});
  const auto start = std::chrono::steady_clock::now();
  auto answer = Get("/cdn/file.bin");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, m_body);
  // The limit lies 50 ms below the planned 0.3 second pause, to allow for timer differences.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

TEST_F(CdnServiceTest, RefusedHost_Gets503UntilCleared) {
  m_cdn->RefuseHost("localhost");
  // Both clients reach the same server; only the Host header they send differs.
  httplib::Client byName("localhost", m_server.port());
  EXPECT_EQ(byName.Get("/cdn/file.bin")->status, 503);
  EXPECT_EQ(Get("/cdn/file.bin")->status, 200);
  m_cdn->ClearFaults();
  EXPECT_EQ(byName.Get("/cdn/file.bin")->status, 200);
}

TEST_F(CdnServiceTest, ControlOverHttp_PlansFaultsAndListsRequests) {
  auto planned = m_client->Post("/__devserver/cdn/faults", R"({"kind": "status", "status": 404, "times": 1})",
                                "application/json");
  ASSERT_TRUE(planned);
  EXPECT_EQ(planned->status, 200);
  EXPECT_EQ(m_client->Post("/__devserver/cdn/faults", R"({"kind": "explode"})", "application/json")->status, 400);
  EXPECT_EQ(Get("/cdn/file.bin")->status, 404);
  EXPECT_EQ(Get("/cdn/file.bin")->status, 200);
  EXPECT_EQ(m_client->Post("/api/echo", "ping", "text/plain")->body, "ping");
  // Each request is recorded before its answer leaves.
  auto log = Get(std::string(DevServer::kRequestsPath));
  ASSERT_TRUE(log);
  EXPECT_NE(log->body.find("\"status\":404"), std::string::npos);
  EXPECT_EQ(m_server.CountRequests("/cdn/file.bin"), 2u);
  const auto records = m_server.requests();
  // The log was fetched after the echo, yet the echo is the last record, so reading the log leaves
  // no record of its own.
  EXPECT_EQ(records.back().path, "/api/echo");
  EXPECT_EQ(records.back().host, "127.0.0.1");
}

TEST(DevServer_PortInUse, StartFailsWithAReason) {
  DevServer first;
  ASSERT_TRUE(first.Start());
  DevServer second;
  std::string error;
  EXPECT_FALSE(second.Start(first.port(), &error));
  EXPECT_NE(error.find("Failed to bind"), std::string::npos);
  EXPECT_FALSE(second.running());
}

}  // namespace
}  // namespace harbor::devserver
