// Signed and general HTTP requests against loopback servers: the dev backend's API service and
// routes that fail on purpose.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "devserver/api_service.h"
#include "net_test_support.h"
#include "support/refusing_port.h"

namespace harbor::net::testing {
namespace {

using harbor::testing::RefusingPort;
using net::ResultCode;

// Puts the API service and routes with awkward answers on one loopback server and points the
// manager at it. Handlers run on the server's threads while the test body pumps the engine, so
// what they share is either atomic or accessed under m_lock.
class ApiHttpTest : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    m_api.Mount(m_server.server());
    httplib::Server& server = m_server.server();
    server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("not here", "text/plain");
    });
    // Answers only once the test is over, so a request to it is in flight for as long as the test needs.
    server.Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
      // Counted before the wait, so a test that sees m_slowArrived above 0 knows the server has
      // the request and has not answered it yet.
      ++m_slowArrived;
      std::unique_lock lock(m_lock);
      // The predicate covers a release that came before the wait began as well as spurious
      // wakeups, and the time limit keeps the server thread from hanging forever if no release
      // comes.
      m_slowReleased.wait_for(lock, harbor::testing::kPatience, [this] { return m_slowRelease; });
      response.set_content("late", "text/plain");
    });
    server.Get("/sized", [](const httplib::Request& request, httplib::Response& response) {
      // The query picks the body size, so "/sized?n=3000" answers with 3000 bytes. The padded
      // header lets a test see that the spaces around a value are trimmed.
      response.set_content(std::string(std::stoul(request.get_param_value("n")), 'b'), "application/octet-stream");
      response.set_header("X-Echo", "  padded  ");
    });
    server.Post("/echo", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(m_lock);
      m_echoed = request.body;  // httplib undoes a gzip encoding
      response.set_content("ok", "text/plain");
    });
    server.Get("/flaky", [this](const httplib::Request& request, httplib::Response& response) {
      {
        // The lock covers only the push, since m_flakyCalls is atomic and needs none.
        std::lock_guard lock(m_lock);
        m_flakyHeaders.push_back(request.get_header_value("X-Attempt"));
      }
      // The post-increment makes only the first call see 0: that one is cut off, and every later
      // call gets the whole body.
      if (m_flakyCalls++ == 0) {
        // Announces more than it sends: the library sees the connection close mid-body.
        response.set_content_provider(100, "text/plain", [](std::size_t, std::size_t, httplib::DataSink& sink) {
          // Writes 7 of the 100 announced bytes; returning false then makes httplib give up on the
          // response.
          sink.write("partial", 7);
          return false;
        });
        return;
      }
      response.set_content("whole", "text/plain");
    });
    server.Get("/huge-header", [](const httplib::Request&, httplib::Response& response) {
      // 200 * 1024 is 204800 bytes in a single header, more than the client takes, so the exchange
      // breaks after the status line and before the body.
      response.set_header("X-Huge", std::string(200 * 1024, 'h'));
      response.set_content("body", "text/plain");
    });
    m_server.Start();
    // Comes last because it needs the server's base address, which URLs that begin with kApiHttp
    // are resolved to.
    m_manager = &StartManager(m_server.base());
  }
  void TearDown() override {
    {
      // The flag is set under the lock so that a handler between checking it and going to sleep
      // cannot miss the notify. Releasing before the base TearDown frees a held "/slow" handler at
      // once instead of letting it wait out its limit.
      std::lock_guard lock(m_lock);
      m_slowRelease = true;
    }
    m_slowReleased.notify_all();
    NetFixture::TearDown();
  }

  // Sends the request and pumps until its callback ran; returns how often it ran. The response body
  // is kept in m_body, read inside the callback since a finished request empties its buffers.
  template <typename Request>
  int SendAndWait(Request* request, std::chrono::milliseconds limit = harbor::testing::kPatience) {
    // The counter is shared with the callback rather than captured by reference, because the
    // request may still hold the callback after this function has returned.
    auto calls = std::make_shared<int>(0);
    // A callback the test set earlier is kept and run after the count and the body are taken, so a
    // test can add its own checks and still use this helper.
    auto previous = request->Callback;
    m_body.clear();
    request->SetCallback([this, request, calls, previous] {
      ++*calls;
      m_body = request->GetResponseString();
      if (previous) previous();
    });
    request->Send();
    EXPECT_TRUE(PumpUntil([&] { return *calls > 0; }, limit));
    PumpFor(30ms);  // a second completion would show here
    return *calls;
  }

  devserver::ApiService m_api{TestKeys()};
  LoopbackServer m_server;
  std::string m_body;
  WireKitManager* m_manager = nullptr;
  std::mutex m_lock;  // the fields below are written on the server's threads
  std::vector<std::string> m_flakyHeaders;
  std::string m_echoed;
  std::atomic<int> m_flakyCalls{0};
  std::atomic<int> m_slowArrived{0};
  std::condition_variable m_slowReleased;
  bool m_slowRelease = false;
};

TEST_F(ApiHttpTest, SignedRequest_IsAcceptedByTheBackendAndEchoed) {
  ApiServerHttpRequest* request =
      m_manager->CreateApiServerHttpRequest(42, m_api.Now(), std::string(kApiHttp) + "/api/checkupdate?v=2", 2000, 0);
  request->SetHeader("User-Id", "42");
  request->SetHeader("X-Game", "harbor");
  request->Addition = "session-token";
  request->SetRequestString(R"({"version":"2.20.0"})");
  EXPECT_EQ(SendAndWait(request), 1);
  EXPECT_EQ(request->Rcode, ResultCode::Succeeded) << request->ErrorMsg << " " << m_body;
  EXPECT_EQ(request->Status, 200);
  EXPECT_EQ(m_body, R"({"version":"2.20.0"})");
  EXPECT_EQ(request->ResponseHeaders.count("server-time"), 1u);
  // Only the symbolic base is replaced: the path and the query reach the real URL unchanged.
  EXPECT_EQ(request->RealUrl, m_server.base() + "/api/checkupdate?v=2");
  EXPECT_EQ(request->Host, "127.0.0.1");
  ASSERT_EQ(m_api.calls().size(), 1u);
  EXPECT_EQ(m_api.calls()[0].status, 200);
  // Finished: back in its own pool.
  EXPECT_EQ(m_manager->ApiServerHttpRequestPool.GetTail(), request);
}

// A refusal is still a complete exchange: the status and body of the 401 can be read in the
// callback, and Rcode reports it as Not2xx rather than Error.
TEST_F(ApiHttpTest, WrongSecretOrTamperedHeader_IsRefused) {
  ApiServerHttpRequest* request =
      m_manager->CreateApiServerHttpRequest(42, m_api.Now(), std::string(kApiHttp) + "/api/x", 2000, 0);
  request->SetHeader("User-Id", "41");  // signed as 42's key chain, but the server reads 41
  request->UserId = 42;
  EXPECT_EQ(SendAndWait(request), 1);
  EXPECT_EQ(request->Rcode, ResultCode::Not2xx);
  EXPECT_EQ(request->Status, 401);
  EXPECT_EQ(m_body, "wrong signature");
}

// Two completions of one object are expected: the first send carries a time 3600 behind the
// backend's clock and gets 400, the second carries the corrected time and gets 200. SendAndWait
// stops at the first completion, so the test pumps by itself.
TEST_F(ApiHttpTest, StaleServerTime_Gets400ThenResendFromCallbackSucceeds) {
  ApiServerHttpRequest* request =
      m_manager->CreateApiServerHttpRequest(7, m_api.Now() - 3600, std::string(kApiHttp) + "/api/login", 2000, 0);
  request->SetHeader("User-Id", "7");
  request->SetRequestString("hello");
  std::vector<int> statuses;
  std::string body;
  int completions = 0;
  request->SetCallback([&] {
    ++completions;
    statuses.push_back(request->Status);
    body = request->GetResponseString();
    // Ends the exchange after the second answer; without it the 200 would trigger yet another
    // send.
    if (request->Status != 400) return;
    // The owner resynchronises the clock from the answer and sends the same object again.
    request->ServerTime = std::stoll(request->ResponseHeaders["server-time"]);
    // Claims the object for another round before sending, as it would otherwise go back to the
    // pool once this callback is done. It reaches the pool only after the second completion, as
    // the last check shows.
    request->Retain();
    request->Send();
  });
  request->Send();
  ASSERT_TRUE(PumpUntil([&] { return completions == 2; }));
  PumpFor(30ms);
  EXPECT_EQ(statuses, (std::vector<int>{400, 200}));
  EXPECT_EQ(completions, 2);
  EXPECT_EQ(request->Rcode, ResultCode::Succeeded);
  EXPECT_EQ(body, "hello");
  EXPECT_EQ(m_manager->ApiServerHttpRequestPool.GetTail(), request);
}

TEST_F(ApiHttpTest, GzipBody_ArrivesWhole) {
  GeneralHttpRequest* request = m_manager->CreateGeneralHttpRequest(std::string(kApiHttp) + "/echo", "POST", 2000, 0);
  const std::string text(5000, 'q');
  request->SetRequestString(text);
  // Compression works on the body already set, so it has to follow SetRequestString.
  ASSERT_TRUE(request->CompressBody("gzip"));
  EXPECT_EQ(SendAndWait(request), 1);
  EXPECT_EQ(request->Rcode, ResultCode::Succeeded);
  std::lock_guard lock(m_lock);
  EXPECT_EQ(m_echoed, text);
}

// Each case ends its exchange at a different point. Status stays 0 when no status line arrived, as
// with a refused connection or a handler that holds its answer past the 150 ms timeout.
TEST_F(ApiHttpTest, Outcomes_MapToTheirResultCodes) {
  const RefusingPort refused;
  struct Case {
    std::string url;
    std::uint32_t timeoutMs;
    ResultCode expected;
    int status;
  };
  const Case cases[] = {
      {m_server.base() + "/missing", 2000, ResultCode::Not2xx, 404},
      {refused.base() + "/x", 2000, ResultCode::Error, 0},
      {m_server.base() + "/slow", 150, ResultCode::Timeout, 0},
      // The status line arrived before the oversized header ended the exchange.
      {m_server.base() + "/huge-header", 2000, ResultCode::Error, 200},
  };
  for (const Case& c : cases) {
    GeneralHttpRequest* request = m_manager->CreateGeneralHttpRequest(c.url, "GET", c.timeoutMs, 0);
    EXPECT_EQ(SendAndWait(request), 1) << c.url;
    EXPECT_EQ(request->Rcode, c.expected) << c.url << " " << request->ErrorMsg;
    EXPECT_EQ(request->Status, c.status) << c.url;
    // A 404 is a proper answer and explains itself by its status, so an error text is required
    // only for the other outcomes.
    if (c.expected != ResultCode::Not2xx) {
      EXPECT_FALSE(request->ErrorMsg.empty()) << c.url;
    }
  }
  EXPECT_EQ(m_manager->GetRecords().front(), '[');
}

// One retry allows two attempts. The first sends "first", the retry replaces that header value
// with "second", and the callback runs once, for the final outcome only.
TEST_F(ApiHttpTest, ClosedMidBody_RetriesWithRetryHeadersAndFreshBody) {
  GeneralHttpRequest* request = m_manager->CreateGeneralHttpRequest(m_server.base() + "/flaky", "GET", 2000, 1);
  request->SetHeader("X-Attempt", "first");
  request->SetRetryHeader("X-Attempt", "second");
  EXPECT_EQ(SendAndWait(request), 1);
  EXPECT_EQ(request->Rcode, ResultCode::Succeeded) << request->ErrorMsg;
  EXPECT_EQ(m_body, "whole");  // the cut-off attempt's bytes were dropped
  // The retry that was used is not taken off the setting, so the request could be sent again with
  // the same allowance.
  EXPECT_EQ(request->MaxRetry, 1u);
  std::lock_guard lock(m_lock);
  EXPECT_EQ(m_flakyHeaders, (std::vector<std::string>{"first", "second"}));
}

// A block grows by doubling from 1024, so 3000 bytes fit in 4096, which is small enough to keep
// for the next use. 20000 bytes need 32768, and that storage is given up when the request
// finishes.
TEST_F(ApiHttpTest, ResponseBuffers_KeepSmallStorageAndDropLargeAfterFinish) {
  struct Case {
    int bytes;
    std::int32_t capacityAfter;
  };
  for (const Case& c : {Case{3000, 4096}, Case{20000, 0}}) {
    GeneralHttpRequest* request = m_manager->CreateGeneralHttpRequest(
        m_server.base() + "/sized?n=" + std::to_string(c.bytes), "GET", 2000, 0);
    std::size_t seen = 0;
    std::string echo;
    request->SetCallback([&] {
      seen = request->GetResponseString().size();
      // The server sent "X-Echo"; response header names are looked up in lower case.
      echo = request->ResponseHeaders["x-echo"];
    });
    EXPECT_EQ(SendAndWait(request), 1);
    EXPECT_EQ(seen, static_cast<std::size_t>(c.bytes));
    EXPECT_EQ(echo, "padded");
    // The buffer is inspected after the finish, when the callback has already taken what it needed
    // from the body.
    EXPECT_EQ(request->RespBody.Capacity(), c.capacityAfter);
    EXPECT_EQ(request->RespBody.Bytes, 0);
  }
}

TEST_F(ApiHttpTest, AbortInFlight_CompletesOnceWithAbort) {
  GeneralHttpRequest* request = m_manager->CreateGeneralHttpRequest(m_server.base() + "/slow", "GET", 5000, 0);
  int calls = 0;
  request->SetCallback([&] { ++calls; });
  request->Send();
  // Waits for the server to have the request, so that Abort hits a running exchange and not one
  // still waiting to be sent. The 5000 ms timeout leaves Abort as the first thing to end it.
  ASSERT_TRUE(PumpUntil([&] { return m_slowArrived > 0; }));
  request->Abort("player left");
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  PumpFor(30ms);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(request->Rcode, ResultCode::Abort);
  EXPECT_EQ(request->ErrorMsg, "player left");
}

TEST_F(ApiHttpTest, FailingCheckResponse_FailsTheExchange) {
  GeneralHttpRequest* request = m_manager->CreateGeneralHttpRequest(m_server.base() + "/sized?n=10", "GET", 2000, 0);
  // The server answers 200 with 10 bytes, yet the text returned by the check turns the result into
  // Error and becomes its ErrorMsg.
  request->SetCheckResponse([] { return std::string("not what we wanted"); });
  EXPECT_EQ(SendAndWait(request), 1);
  EXPECT_EQ(request->Rcode, ResultCode::Error);
  EXPECT_EQ(request->ErrorMsg, "not what we wanted");
}

TEST_F(ApiHttpTest, ThrowingCallback_IsContainedAndRequestStillRecycled) {
  GeneralHttpRequest* request = m_manager->CreateGeneralHttpRequest(m_server.base() + "/sized?n=1", "GET", 2000, 0);
  request->SetCallback([] { throw std::runtime_error("script bug"); });
  request->Send();
  // The callback only throws and leaves no trace of its own, so the request's return to the pool
  // is the sign that the finish ran to its end.
  ASSERT_TRUE(PumpUntil([&] { return m_manager->GeneralHttpRequestPool.GetTail() == request; }));
}

TEST_F(ApiHttpTest, ManagerDestroyedInFlight_FinishesWithoutCallbackAndLeaksNothing) {
  GeneralHttpRequest* request = m_manager->CreateGeneralHttpRequest(m_server.base() + "/slow", "GET", 5000, 0);
  int calls = 0;
  request->SetCallback([&] { ++calls; });
  request->Send();
  ASSERT_TRUE(PumpUntil([&] { return m_slowArrived > 0; }));
  // The request is known to be in flight here; the following Step lets the engine carry out the
  // destruction.
  eng().Destroy(&m_manager->sceneObject());
  Step();
  EXPECT_FALSE(WireKitManager::Instance);
  EXPECT_EQ(calls, 0);  // completions are skipped during shutdown; the sanitizer checks the rest
}

}  // namespace
}  // namespace harbor::net::testing
