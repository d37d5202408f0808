// What general requests put on the wire, read by a loopback server that records every request as
// it arrived: methods without a body carry no body headers, ranges go as "Range", HEAD does not
// wait for a body, and each attempt carries only the headers asked for it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/task.h"
#include "net_test_support.h"
#include "support/scripted_http_server.h"

namespace harbor::net::testing {
namespace {

using harbor::testing::ReceivedRequest;
using harbor::testing::ScriptedHttpServer;
using harbor::testing::ScriptedReply;
using net::GeneralHttpRequest;
using net::ResultCode;

const std::string kFile(5000, 'f');

// Sends from a task, which runs after the frame's updates have pumped the library.
engine::Task<void> SendNextFrame(GeneralHttpRequest* request, bool* sent) {
  co_await engine::NextFrame{};
  request->Send();
  *sent = true;
}

class RequestWireTest : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    m_manager = &StartManager();
  }

  // Sends the request and waits for its completion; the request must not be touched afterwards.
  void SendAndWait(GeneralHttpRequest* request) {
    bool done = false;
    request->SetCallback([&] {
      done = true;
      m_rcode = request->Rcode;
      m_status = request->Status;
      m_error = request->ErrorMsg;
    });
    request->Send();
    ASSERT_TRUE(PumpUntil([&] { return done; }, 60s)) << "waited for the completion of " << request->Method;
  }

  WireKitManager* m_manager = nullptr;
  ResultCode m_rcode = ResultCode::Unknown;
  std::int32_t m_status = 0;
  std::string m_error;
};

TEST_F(RequestWireTest, EachMethod_SendsExactlyTheBodyAndHeadersAskedFor) {
  struct Case {
    const char* method;
    std::string body;
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    std::optional<std::string> contentLength;  // none: the header must be absent
    std::optional<std::string> range;
  } cases[] = {
      {"GET", "", {}, std::nullopt, std::nullopt},
      {"HEAD", "", {}, std::nullopt, std::nullopt},
      {"DELETE", "", {}, std::nullopt, std::nullopt},
      {"GET", "", {{100, -1}, {0, 9}}, std::nullopt, "bytes=100-,0-9"},
      {"POST", "a=1&b=2", {}, "7", std::nullopt},
      {"POST", "", {}, "0", std::nullopt},
      {"PUT", "{}", {{5, 9}}, "2", "bytes=5-9"},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.method) + " body '" + c.body + "' range " + c.range.value_or("none");
    // The answer announces a body even to HEAD, as servers do: a client waiting for it times out.
    ScriptedHttpServer server([](const ReceivedRequest& request, std::size_t) {
      ScriptedReply reply;
      reply.body = kFile;
      if (request.method == "HEAD") {
        reply.contentLength = kFile.size();
        reply.body.clear();
      }
      return reply;
    });
    GeneralHttpRequest* request = m_manager->CreateGeneralHttpRequest(server.base() + "/thing", c.method, 20000, 0);
    if (!c.body.empty()) request->SetRequestString(c.body);
    for (const auto& [start, end] : c.ranges) request->SetRange(start, end);
    SendAndWait(request);
    EXPECT_EQ(m_rcode, ResultCode::Succeeded) << what << ": " << m_error;
    EXPECT_EQ(m_status, 200) << what;
    const std::vector<ReceivedRequest> received = server.received();
    ASSERT_EQ(received.size(), 1u) << what;
    const ReceivedRequest& got = received.front();
    EXPECT_EQ(got.method, c.method) << what;
    EXPECT_EQ(got.body, c.body) << what;
    EXPECT_EQ(got.header("Content-Length"), c.contentLength) << what;
    EXPECT_EQ(got.header("Range"), c.range) << what;
    EXPECT_EQ(got.header("Content-Range"), std::nullopt) << what;
    EXPECT_EQ(got.header("Transfer-Encoding"), std::nullopt) << what;
    if (c.body.empty()) {
      EXPECT_EQ(got.header("Content-Type"), std::nullopt) << what;
    }
  }
}

TEST_F(RequestWireTest, RetryAfterACutAnswer_CarriesNoRangeTheFirstAttemptAskedFor) {
  ScriptedHttpServer server([](const ReceivedRequest& request, std::size_t index) {
    ScriptedReply reply = harbor::testing::ServeFile(request, kFile);
    if (index == 0) reply.cutAfter = 100;
    return reply;
  });
  GeneralHttpRequest* request = m_manager->CreateGeneralHttpRequest(server.base() + "/thing", "GET", 20000, 1);
  request->SetRange(300, -1);
  request->SetHeader("X-Asked", "always");
  SendAndWait(request);
  EXPECT_EQ(m_rcode, ResultCode::Succeeded) << m_error;
  EXPECT_EQ(m_status, 200);
  const std::vector<ReceivedRequest> received = server.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].header("Range"), "bytes=300-");
  EXPECT_EQ(received[1].header("Range"), std::nullopt);
  EXPECT_EQ(received[1].header("X-Asked"), "always");
}

TEST_F(RequestWireTest, SentFromATask_ReachesTheServerWithoutAnotherFrame) {
  ScriptedHttpServer server([](const ReceivedRequest&, std::size_t) { return ScriptedReply{}; });
  GeneralHttpRequest* request = m_manager->CreateGeneralHttpRequest(server.base() + "/from-task", "GET", 20000, 0);
  bool done = false;
  request->SetCallback([&] { done = true; });
  bool sent = false;
  eng().StartTask(SendNextFrame(request, &sent));
  ASSERT_TRUE(PumpUntil([&] { return sent; })) << "waited for the task to send";
  EXPECT_TRUE(harbor::testing::WaitUntil("the request sent in the last frame to reach the server, no frame run since",
                                         [&] { return !server.received().empty(); }));
  EXPECT_TRUE(PumpUntil([&] { return done; })) << "waited for the completion";
}

}  // namespace
}  // namespace harbor::net::testing
