// HTTP requests through wirekit against a real loopback HTTP server.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "http_probe.h"
#include "wirekit_test_support.h"

namespace wirekit_test {
namespace {

class HttpRequestTest : public WirekitTest {
 protected:
  HttpRequestTest() {
    auto& server = m_server.server();
    // A kept-alive connection holds one of the server's few threads; many parallel ones would queue.
    server.set_keep_alive_max_count(1);
    server.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Answer", "42");
      res.set_header("X-Seen", req.get_header_value("X-Probe"));
      // The brackets tell a header sent with an empty value, seen as "[]", from one not sent at
      // all.
      res.set_header("X-Empty-Seen", req.has_header("X-Empty") ? "[" + req.get_header_value("X-Empty") + "]" : "absent");
      res.set_header("X-Gone-Seen", req.has_header("X-Gone") ? "present" : "absent");
      res.set_content("hello world", "text/plain");
    });
    // Returns the body unchanged and reports the method and transfer encoding as headers, so a
    // test can see how the upload was sent.
    const auto echo = [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Method", req.method);
      res.set_header("X-Transfer-Encoding", req.get_header_value("Transfer-Encoding"));
      res.set_content(req.body, "application/octet-stream");
    };
    server.Post("/echo", echo);
    server.Put("/echo", echo);
    server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(m_stallMutex);
      // Counted before the wait, so a test that sees the count knows its request has reached the
      // server and is being held there.
      ++m_stalledArrivals;
      // Holds the response until the fixture is destroyed or the patience runs out, which keeps a
      // forgotten request from blocking the server forever.
      m_stallWake.wait_for(lock, harbor::testing::kPatience, [this] { return m_stallReleased; });
      res.set_content("late", "text/plain");
    });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("nope", "text/plain");
    });
    server.Get("/partial", [](const httplib::Request&, httplib::Response& res) {
      // Announces 1000 bytes, sends 100 and then returns false, which makes the server break off
      // the response.
      res.set_content_provider(1000, "application/octet-stream",
                               [](size_t, size_t, httplib::DataSink& sink) {
                                 sink.write(std::string(100, 'p').data(), 100);
                                 return false;
                               });
    });
    server.Get(R"(/header/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      // The number in the path sets the length of the header value: /header/65536 answers with
      // 65536 letters.
      res.set_header("X-Big", std::string(std::stoul(req.matches[1]), 'a'));
      res.set_content("ok", "text/plain");
    });
    server.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        // Sends ten single bytes 300 ms apart, so the whole body takes about 3 seconds.
        if (offset >= 10) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(300ms);
        return sink.write("x", 1);
      });
    });
    // Reached directly, through a channel base URL with a path prefix, and through the proxy.
    server.Get("(.*)/target", [](const httplib::Request& req, httplib::Response& res) {
      // Answers with the request target exactly as received and the Host header, which shows how
      // the client built both.
      res.set_content(req.target + "|" + req.get_header_value("Host"), "text/plain");
    });
    m_server.start();
  }

  ~HttpRequestTest() override {
    {
      std::lock_guard lock(m_stallMutex);
      // The flag is set under the lock so that a handler about to wait cannot miss it. This runs
      // before the server member is destroyed, so held handlers can return first.
      m_stallReleased = true;
    }
    m_stallWake.notify_all();
  }

  int stalledArrivals() {
    // The handlers raise the count on the server's threads, hence the lock.
    std::lock_guard lock(m_stallMutex);
    return m_stalledArrivals;
  }

  // Performs and pumps until finish.
  static void run(HttpProbe& probe) {
    // A failed ASSERT leaves only this helper. The calling test goes on and its own checks run as
    // well.
    ASSERT_TRUE(wirekit_perform_http_request(probe.handle));
    ASSERT_TRUE(pumpUntil([&] { return probe.done(); }));
  }

  LoopbackHttpServer m_server;
  RefusingPort m_refusing;
  std::mutex m_stallMutex;
  std::condition_variable m_stallWake;
  int m_stalledArrivals = 0;
  bool m_stallReleased = false;
};

TEST_F(HttpRequestTest, RoundTrip_GetAndPost_DeliverStatusHeadersAndBody) {
  struct Case {
    const char* method;
    const char* path;
    std::string body;
    std::string expectedBody;
    const char* header;
    const char* headerValue;
  };
  // The PUT body has a zero byte in the middle, so the length of 7 is given explicitly. It arrives
  // whole only if the body is handled by size and not as a C string.
  const Case cases[] = {
      {"GET", "/hello", "", "hello world", "X-Answer", "42"},
      {"POST", "/echo", "name=value&x=1", "name=value&x=1", "X-Method", "POST"},
      {"PUT", "/echo", std::string("bin\0ary", 7), std::string("bin\0ary", 7), "X-Method", "PUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    HttpProbe probe(m_server.url(c.path), c.method);
    // Wrapping one side in std::string compares the text; two char pointers would compare
    // addresses.
    if (c.method != std::string("GET")) wirekit_set_http_request_body(probe.handle, c.body.data(), c.body.size());
    run(probe);
    EXPECT_EQ(probe.result, WIREKIT_RESULT_SUCCEEDED);
    EXPECT_EQ(probe.status, 200);
    EXPECT_EQ(probe.reason, "OK");
    EXPECT_EQ(probe.body, c.expectedBody);
    EXPECT_EQ(probe.header(c.header), c.headerValue);
    // One attempt, so the response ends exactly once.
    EXPECT_EQ(probe.finishResponses.load(), 1);
    EXPECT_EQ(probe.realUrl, m_server.url(c.path));
    EXPECT_EQ(probe.channelIp, "127.0.0.1");
    EXPECT_EQ(probe.errorMessage, "");
    EXPECT_EQ(probe.retryCount, 0u);
  }
}

TEST_F(HttpRequestTest, Headers_AppendedAndRemoved_GoOnTheWireAsGiven) {
  // The capture keeps the request head as raw text, which shows spelling and empty values that a
  // parsed request could hide.
  RawHttpCapture capture;
  HttpProbe probe(capture.url("/raw"));
  EXPECT_TRUE(wirekit_append_http_request_header(probe.handle, "X-Probe: abc"));
  EXPECT_TRUE(wirekit_append_http_request_header(probe.handle, "X-Empty;"));
  EXPECT_TRUE(wirekit_append_http_request_header(probe.handle, "X-Gone: 1"));
  EXPECT_TRUE(wirekit_append_http_request_header(probe.handle, "Accept:"));
  // Added as "X-Gone" and removed as "x-gone": names are matched without regard to case.
  EXPECT_TRUE(wirekit_remove_http_request_header(probe.handle, "x-gone"));
  run(probe);
  EXPECT_EQ(probe.result, WIREKIT_RESULT_SUCCEEDED);
  const std::string head = capture.head();
  // rfind with position 0 tests for a prefix, so the request line has to open the head.
  EXPECT_EQ(head.rfind("GET /raw HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nX-Probe: abc\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nX-Empty:\r\n"), std::string::npos) << "an empty value is sent as such";
  EXPECT_EQ(head.find("X-Gone"), std::string::npos) << head;
  EXPECT_EQ(head.find("Accept"), std::string::npos) << "a bare name suppresses the default header";
}

TEST_F(HttpRequestTest, AppendHeader_MalformedLine_IsRefused) {
  HttpProbe probe(m_server.url("/hello"));
  // A line needs a name without spaces, followed by a colon or a closing semicolon. Line breaks
  // are refused because they would let one call add a second header.
  const std::pair<const char*, bool> cases[] = {
      {"X-A: 1", true},          {"X-B;", true},      {"Accept:", true},           {"X-A: 1\r\nX-Injected: 2", false},
      {"X-A: 1\nX-B: 2", false}, {"NoColon", false},  {": no name", false},        {"Bad Name: x", false},
      {"", false},               {nullptr, false},
  };
  for (const auto& [line, accepted] : cases) {
    // The null case needs its own label, since a null pointer cannot be printed as text.
    SCOPED_TRACE(line == nullptr ? "null" : line);
    EXPECT_EQ(wirekit_append_http_request_header(probe.handle, line), accepted);
  }
}

TEST_F(HttpRequestTest, Status404_FinishesSucceededWithTheStatus) {
  HttpProbe probe(m_server.url("/missing"));
  run(probe);
  // The result describes the transfer, not the status: a 404 that arrives whole is a success.
  EXPECT_EQ(probe.result, WIREKIT_RESULT_SUCCEEDED);
  EXPECT_EQ(probe.status, 404);
  EXPECT_EQ(probe.body, "nope");
}

TEST_F(HttpRequestTest, Channel_FirstBaseRefuses_RetryMovesToNextBaseKeepingPathAndQuery) {
  // The first base has no trailing slash and the second has one. Both forms must join with
  // "/target" without doubling the slash.
  const std::string refusing = m_refusing.base() + "/base";
  const std::string working = m_server.base() + "/base/";
  const char* bases[] = {refusing.c_str(), working.c_str()};
  // The channel is loaded in mixed case and requested in lower case, so finding it shows that its
  // name is matched regardless of case.
  ASSERT_TRUE(wirekit_load_channel_config_array("http://API-Rotation", bases, 2));

  HttpProbe first("http://api-rotation/target?x=1&y=%20");
  wirekit_set_http_request_max_retry_count(first.handle, 1);
  run(first);
  EXPECT_EQ(first.result, WIREKIT_RESULT_SUCCEEDED);
  EXPECT_EQ(first.retryCount, 1u);
  // Two begins are the refused attempt and its retry, with one reset between them.
  EXPECT_EQ(first.begins.load(), 2);
  EXPECT_EQ(first.resets.load(), 1);
  // "/base/" and "/target" give "/base/target", and the query follows with its %20 still encoded.
  EXPECT_EQ(first.realUrl, m_server.url("/base/target?x=1&y=%20"));
  EXPECT_EQ(first.body, "/base/target?x=1&y=%20|127.0.0.1:" + std::to_string(m_server.port()));

  // The channel now starts at the base URL that answered.
  HttpProbe second("http://api-rotation/target");
  run(second);
  EXPECT_EQ(second.result, WIREKIT_RESULT_SUCCEEDED);
  // No retry was needed, so the refusing base was not tried again.
  EXPECT_EQ(second.retryCount, 0u);
  EXPECT_EQ(second.realUrl, m_server.url("/base/target"));
  // The channel belongs to the library and not to a probe, so it is replaced with an empty list to
  // keep it out of later tests.
  wirekit_load_channel_config_array("http://api-rotation", nullptr, 0);
}

TEST_F(HttpRequestTest, Retries_EveryAttemptRefused_ResetBeforeEachRetryThenError) {
  LogCollector log;
  HttpProbe probe(m_refusing.base() + "/nothing?secret=1");
  wirekit_set_http_request_max_retry_count(probe.handle, 2);
  run(probe);
  EXPECT_EQ(probe.result, WIREKIT_RESULT_ERROR);
  // With 2 retries there are 3 attempts. Reset comes only before a retry, hence 2 resets.
  EXPECT_EQ(probe.begins.load(), 3);
  EXPECT_EQ(probe.resets.load(), 2);
  EXPECT_EQ(probe.retryCount, 2u);
  // No server answered, so the start callback never ran and the status keeps its initial 0.
  EXPECT_EQ(probe.status, 0);
  // The message names the address up to the path, while the query with its value is left out.
  EXPECT_NE(probe.errorMessage.find(m_refusing.base() + "/nothing"), std::string::npos) << probe.errorMessage;
  EXPECT_EQ(probe.errorMessage.find("secret"), std::string::npos) << "queries stay out of messages";

  const auto lines = log.lines();
  const auto retries = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("2\t2\t", 0) == 0 && line.find("Retry") != std::string::npos;
  });
  EXPECT_EQ(retries, 2) << "one warning record per retry";
}

TEST_F(HttpRequestTest, Timeout_ServerStalls_FinishesWithTimeout) {
  HttpProbe probe(m_server.url("/stall"));
  // The server holds this request far longer than 200 ms, so the timeout is what ends it.
  wirekit_set_http_request_timeout(probe.handle, 200);
  run(probe);
  EXPECT_EQ(probe.result, WIREKIT_RESULT_TIMEOUT);
  EXPECT_FALSE(probe.errorMessage.empty());
}

TEST_F(HttpRequestTest, ConnectTimeoutRatio_ConnectHangs_GivesUpAtThatShareOfTheTimeout) {
  UnansweredPort unanswered;
  HttpProbe probe(unanswered.base() + "/never");
  // The whole limit is far beyond what a loaded machine adds to the connect limit of 200 ms.
  wirekit_set_http_request_timeout(probe.handle, 200000);
  wirekit_set_http_request_connect_timeout_ratio(probe.handle, 0.001f);
  const auto start = std::chrono::steady_clock::now();
  run(probe);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(probe.result, WIREKIT_RESULT_TIMEOUT);
  // The lower bound leaves 50 ms of slack below the 200 ms limit. The upper bound is a quarter of
  // the full 200 s, so it fails if the ratio is ignored.
  EXPECT_GE(elapsed, 150ms);
  EXPECT_LT(elapsed, 50s) << "connect limit = 200000 ms x 0.001";
}

TEST_F(HttpRequestTest, LowSpeed_TrickleBelowLimit_FinishesWithTimeout) {
  HttpProbe probe(m_server.url("/trickle"));
  // The route delivers only about 3 bytes a second, far under the threshold set here.
  wirekit_set_http_request_low_speed_threshold(probe.handle, 100, 1);
  run(probe);
  EXPECT_EQ(probe.result, WIREKIT_RESULT_TIMEOUT);
  // The full body is 10 bytes, so fewer shows that the transfer was cut off before its natural
  // end.
  EXPECT_LT(probe.body.size(), 10u);
}

TEST_F(HttpRequestTest, RangeHeader_SetFromBegin_SentAsByteRanges) {
  RawHttpCapture capture;
  HttpProbe probe(capture.url("/file"));
  // The probe applies this inside its begin callback, which shows that a range can still be set
  // after perform.
  probe.rangeOnBegin = "100-,0-9";
  run(probe);
  EXPECT_TRUE(probe.rangeAccepted);
  EXPECT_NE(capture.head().find("\r\nRange: bytes=100-,0-9\r\n"), std::string::npos) << capture.head();
  // The library adds "bytes=" itself, so a value that already carries it is refused.
  EXPECT_FALSE(wirekit_set_http_request_range_header(probe.handle, "bytes=0-1")) << "only the range list";
}

TEST_F(HttpRequestTest, InFlight_SettersResetAndGettersFromHostThread_AreRefused) {
  HttpProbe probe(m_server.url("/stall"));
  // From here until the finish is delivered, the handle counts as in flight and the calls below
  // must leave it as it is.
  ASSERT_TRUE(wirekit_perform_http_request(probe.handle));
  EXPECT_FALSE(wirekit_perform_http_request(probe.handle));
  EXPECT_FALSE(wirekit_set_http_request_url(probe.handle, "http://127.0.0.1:1/"));
  EXPECT_FALSE(wirekit_append_http_request_header(probe.handle, "X-Late: 1"));
  EXPECT_FALSE(wirekit_reset_http_request(probe.handle));
  EXPECT_STREQ(wirekit_get_http_request_real_url(probe.handle), "");
  // Ends the held request so that the handle becomes idle. The same reset that was refused above
  // then works.
  ASSERT_TRUE(wirekit_abort_http_request(probe.handle, "done"));
  ASSERT_TRUE(pumpUntil([&] { return probe.done(); }));
  EXPECT_TRUE(wirekit_reset_http_request(probe.handle));
}

TEST_F(HttpRequestTest, Abort_InFlight_FinishesOnceWithAbortAndItsMessage) {
  HttpProbe probe(m_server.url("/stall"));
  ASSERT_TRUE(wirekit_perform_http_request(probe.handle));
  // Waits until the server holds the request, so the abort meets a running transfer and not a
  // queued one.
  ASSERT_TRUE(pumpUntil([&] { return stalledArrivals() == 1; }));
  EXPECT_TRUE(wirekit_abort_http_request(probe.handle, "player left the screen"));
  ASSERT_TRUE(pumpUntil([&] { return probe.done(); }));
  // Pumps on after the finish to give a wrongly repeated one time to show up.
  pumpFor(100ms);
  EXPECT_EQ(probe.finishes.load(), 1);
  EXPECT_EQ(probe.result, WIREKIT_RESULT_ABORT);
  EXPECT_EQ(probe.errorMessage, "player left the screen");
  EXPECT_FALSE(wirekit_abort_http_request(probe.handle, "again")) << "nothing left in flight";
}

// Feeds an upload from a list of chunks, one per call. The position advances with each call, so a
// source serves one pass unless it is rewound.
struct UploadSource {
  std::vector<std::string> chunks;
  size_t next = 0;
  static int32_t fill(void* ctx, void* buffer, size_t max) {
    auto& source = *static_cast<UploadSource*>(ctx);
    // Returning 0 marks the end of the body.
    if (source.next == source.chunks.size()) return 0;
    const std::string& chunk = source.chunks[source.next++];
    // The position has already moved on, so a chunk must fit into the buffer whole. The ones used
    // here have at most 6 bytes.
    const size_t bytes = std::min(max, chunk.size());
    std::memcpy(buffer, chunk.data(), bytes);
    return static_cast<int32_t>(bytes);
  }
  static void rewind(void* ctx) { static_cast<UploadSource*>(ctx)->next = 0; }
  // A negative return reports that the source failed.
  static int32_t fail(void*, void*, size_t) { return -1; }
};

TEST_F(HttpRequestTest, Upload_EveryBodyKind_ArrivesWhole) {
  enum class Kind { Bytes, Sized, Chunked };
  const std::string whole = "part1-part2-part3";
  for (const Kind kind : {Kind::Bytes, Kind::Sized, Kind::Chunked}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // Built anew for each kind, because the previous round used up its chunks. Together they make
    // 6 + 6 + 5 = 17 bytes, the size announced for the Sized kind.
    UploadSource source{{"part1-", "part2-", "part3"}};
    HttpProbe probe(m_server.url("/echo"), "POST");
    if (kind == Kind::Bytes) wirekit_set_http_request_body(probe.handle, whole.data(), whole.size());
    if (kind == Kind::Sized)
      wirekit_set_http_request_upload_body_callback(probe.handle, &source, &UploadSource::fill,
                                                    static_cast<int64_t>(whole.size()));
    if (kind == Kind::Chunked) wirekit_set_http_request_chunked_body_callback(probe.handle, &source, &UploadSource::fill);
    run(probe);
    EXPECT_EQ(probe.result, WIREKIT_RESULT_SUCCEEDED);
    EXPECT_EQ(probe.body, whole);
    // Only the chunked upload has no known length in advance, so it alone carries this header.
    EXPECT_EQ(probe.header("X-Transfer-Encoding"), kind == Kind::Chunked ? "chunked" : "");
  }
}

TEST_F(HttpRequestTest, Upload_EmptyBody_PostsNothing) {
  HttpProbe probe(m_server.url("/echo"), "POST");
  // A null pointer is accepted together with a size of 0.
  ASSERT_TRUE(wirekit_set_http_request_body(probe.handle, nullptr, 0));
  run(probe);
  EXPECT_EQ(probe.result, WIREKIT_RESULT_SUCCEEDED);
  EXPECT_EQ(probe.status, 200);
  EXPECT_EQ(probe.body, "");
}

TEST_F(HttpRequestTest, Upload_CallbackFails_FinishesWithExceptWithoutRetry) {
  HttpProbe probe(m_server.url("/echo"), "POST");
  wirekit_set_http_request_chunked_body_callback(probe.handle, nullptr, &UploadSource::fail);
  // Three retries are allowed so that the count of 0 below means something: a failing upload
  // source is not tried again.
  wirekit_set_http_request_max_retry_count(probe.handle, 3);
  run(probe);
  EXPECT_EQ(probe.result, WIREKIT_RESULT_EXCEPT);
  EXPECT_EQ(probe.retryCount, 0u);
}

TEST_F(HttpRequestTest, ServerClosesMidBody_FinishesWithError) {
  HttpProbe probe(m_server.url("/partial"));
  run(probe);
  EXPECT_EQ(probe.result, WIREKIT_RESULT_ERROR);
  // The head arrived before the connection broke, so the status is known although the request
  // failed.
  EXPECT_EQ(probe.status, 200);
  EXPECT_LT(probe.body.size(), 1000u);
  // The response never completed, so its finish callback must not have run.
  EXPECT_EQ(probe.finishResponses.load(), 0);
  EXPECT_FALSE(probe.errorMessage.empty());
}

TEST_F(HttpRequestTest, Finish_ArrivesOnlyInsideHandleResponseOnItsThread) {
  HttpProbe probe(m_server.url("/hello"));
  ASSERT_TRUE(wirekit_perform_http_request(probe.handle));
  // Starts the queued request without pumping, which keeps delivery of the finish apart from the
  // transfer.
  wirekit_flush_request();
  // The whole exchange happens without the pump; only its finish waits for it.
  ASSERT_TRUE(harbor::testing::WaitUntil("the exchange's end on the network thread", [&] { return probe.finishResponses.load() > 0; }));
  ASSERT_EQ(probe.finishResponses.load(), 1);
  // Gives a finish delivered by the wrong thread time to appear before the count is checked.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(probe.finishes.load(), 0);
  // One pump is enough, since the exchange has already ended and its finish is waiting.
  wirekit_handle_response();
  EXPECT_EQ(probe.finishes.load(), 1);
  EXPECT_EQ(probe.finishThread, std::this_thread::get_id());
  EXPECT_NE(probe.beginThread, std::this_thread::get_id()) << "transfer callbacks run on the network thread";
}

TEST_F(HttpRequestTest, Perform_WithoutFlushOrPump_StaysQueued) {
  HttpProbe probe(m_server.url("/hello"));
  ASSERT_TRUE(wirekit_perform_http_request(probe.handle));
  // Without a flush or a pump nothing may start, however long the host waits. The pump further
  // down then gets the same request going.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(probe.begins.load(), 0);
  ASSERT_TRUE(pumpUntil([&] { return probe.done(); }));
  EXPECT_EQ(probe.result, WIREKIT_RESULT_SUCCEEDED);
}

TEST_F(HttpRequestTest, HeaderLines_LongAndOversized_DeliveredOrFailedNeverCrash) {
  {
    // The two sizes lie on either side of the limit for a header line: 65536 characters are
    // delivered whole, while 300000 end the request with an error.
    HttpProbe probe(m_server.url("/header/65536"));
    run(probe);
    EXPECT_EQ(probe.result, WIREKIT_RESULT_SUCCEEDED);
    EXPECT_EQ(probe.header("X-Big").size(), 65536u);
  }
  {
    HttpProbe probe(m_server.url("/header/300000"));
    run(probe);
    EXPECT_EQ(probe.result, WIREKIT_RESULT_ERROR);
    EXPECT_FALSE(probe.errorMessage.empty());
  }
}

TEST_F(HttpRequestTest, Release_InFlight_NoFinishAndNoCrash) {
  // Kept outside the probe, because it is read after the probe is gone.
  int finishes = 0;
  {
    auto probe = std::make_unique<HttpProbe>(m_server.url("/stall"));
    probe->afterFinish = [&](HttpProbe&) { ++finishes; };
    ASSERT_TRUE(wirekit_perform_http_request(probe->handle));
    // The request is held by the server when the scope closes, so the probe's destructor releases
    // it in the middle of a transfer.
    ASSERT_TRUE(pumpUntil([&] { return stalledArrivals() == 1; }));
  }
  // Pumps after the release, since a finish would be delivered only here.
  pumpFor(100ms);
  EXPECT_EQ(finishes, 0);
}

TEST_F(HttpRequestTest, Release_WhileFinishIsPending_SuppressesIt) {
  int finishes = 0;
  {
    HttpProbe probe(m_server.url("/hello"));
    probe.afterFinish = [&](HttpProbe&) { ++finishes; };
    ASSERT_TRUE(wirekit_perform_http_request(probe.handle));
    wirekit_flush_request();
    // The exchange is over but nothing has pumped yet, so its finish is still waiting when the
    // scope releases the handle.
    ASSERT_TRUE(harbor::testing::WaitUntil("the exchange's end on the network thread", [&] { return probe.finishResponses.load() > 0; }));
  }
  pumpFor(50ms);
  EXPECT_EQ(finishes, 0);
}

TEST_F(HttpRequestTest, Release_FromItsOwnCallback_IsRefusedAndTheRequestFinishes) {
  HttpProbe probe(m_server.url("/hello"));
  // Replaces the probe's callback and passes the handle itself as context, so that the request
  // tries to release itself while it is running. The handle has to survive this, as the probe
  // releases it later.
  wirekit_set_http_request_finish_response_callback(probe.handle, probe.handle, [](void* ctx) {
    wirekit_release_http_request(static_cast<wirekit_http_request*>(ctx));
  });
  run(probe);
  EXPECT_EQ(probe.result, WIREKIT_RESULT_SUCCEEDED);
  EXPECT_EQ(probe.body, "hello world");
}

TEST_F(HttpRequestTest, ResetAndReuse_InsideFinish_HandleServesTheNextRequest) {
  HttpProbe probe(m_server.url("/hello"));
  // Atomic because the start callback writes it on the network thread while this thread polls it.
  std::atomic<int> secondStatus{0};
  probe.afterFinish = [&](HttpProbe& self) {
    // The reset clears the URL and the callbacks, so both have to be set again before the next
    // perform.
    EXPECT_TRUE(wirekit_reset_http_request(self.handle));
    EXPECT_STREQ(wirekit_get_http_request_real_url(self.handle), "");
    wirekit_set_http_request_url(self.handle, m_server.url("/missing").c_str());
    wirekit_set_http_request_start_response_callback(self.handle, &secondStatus,
                                                      [](void* ctx, int status, const char*, size_t) {
                                                        static_cast<std::atomic<int>*>(ctx)->store(status);
                                                      });
    EXPECT_TRUE(wirekit_perform_http_request(self.handle));
  };
  ASSERT_TRUE(wirekit_perform_http_request(probe.handle));
  // The probe's callbacks are gone after the reset, so done() says nothing about the second
  // request. Its 404 is the sign that it was answered.
  ASSERT_TRUE(pumpUntil([&] { return secondStatus.load() == 404; }));
  pumpFor(20ms);
  EXPECT_EQ(probe.finishes.load(), 1) << "the reset dropped the finish callback";
}

TEST_F(HttpRequestTest, Shutdown_InFlight_FinishesWithAbortAtNextPump) {
  HttpProbe probe(m_server.url("/stall"));
  ASSERT_TRUE(wirekit_perform_http_request(probe.handle));
  ASSERT_TRUE(pumpUntil([&] { return stalledArrivals() == 1; }));
  // Shutdown ends the request but does not call back by itself. The abort reaches the host with
  // the next pump, which still works after shutdown.
  wirekit_shutdown();
  EXPECT_EQ(probe.finishes.load(), 0);
  wirekit_handle_response();
  EXPECT_EQ(probe.finishes.load(), 1);
  EXPECT_EQ(probe.result, WIREKIT_RESULT_ABORT);
  EXPECT_EQ(probe.errorMessage, "Failed to finish request: wirekit was shut down.");
}

TEST_F(HttpRequestTest, Perform_NotStarted_FinishesWithError) {
  // The fixture has the library running, so it is stopped first. Perform still accepts the
  // request, and the error arrives through the finish callback.
  wirekit_shutdown();
  HttpProbe probe(m_server.url("/hello"));
  run(probe);
  EXPECT_EQ(probe.result, WIREKIT_RESULT_ERROR);
  EXPECT_EQ(probe.begins.load(), 0);
  EXPECT_NE(probe.errorMessage.find("not started"), std::string::npos);
}

TEST_F(HttpRequestTest, Restart_AfterShutdown_ServesRequestsAgain) {
  wirekit_shutdown();
  // The library can be started again after a shutdown and then serves requests as before.
  ASSERT_TRUE(wirekit_startup());
  HttpProbe probe(m_server.url("/hello"));
  run(probe);
  EXPECT_EQ(probe.result, WIREKIT_RESULT_SUCCEEDED);
}

// Answers the response checks with prepared verdicts, one per call in order. An empty text accepts
// the response, while other text rejects it. The list needs one entry for each expected attempt,
// because the index is not checked.
struct CheckScript {
  explicit CheckScript(std::vector<std::string> script) : verdicts(std::move(script)) {}
  std::vector<std::string> verdicts;
  std::atomic<int> calls{0};
  std::thread::id thread;
  static const char* check(void* ctx) {
    auto& script = *static_cast<CheckScript*>(ctx);
    script.thread = std::this_thread::get_id();
    // The returned pointer refers to the stored string, so the script must outlive the request.
    // The tests declare it before the probe for that reason.
    return script.verdicts[static_cast<size_t>(script.calls++)].c_str();
  }
};

TEST_F(HttpRequestTest, CheckResponse_FailsOnce_RetriedInATaskThenSucceeds) {
  // The first attempt is rejected and uses up the single retry; the second is accepted. That makes
  // 2 calls, 1 retry and 1 reset.
  CheckScript script({"bad checksum", ""});
  HttpProbe probe(m_server.url("/hello"));
  wirekit_set_http_request_check_response_callback(probe.handle, &script, &CheckScript::check);
  wirekit_set_http_request_max_retry_count(probe.handle, 1);
  run(probe);
  EXPECT_EQ(probe.result, WIREKIT_RESULT_SUCCEEDED);
  EXPECT_EQ(script.calls.load(), 2);
  EXPECT_EQ(probe.retryCount, 1u);
  EXPECT_EQ(probe.resets.load(), 1);
  EXPECT_NE(script.thread, std::this_thread::get_id());
  EXPECT_NE(script.thread, probe.beginThread) << "checks run as tasks, off the network thread";
}

TEST_F(HttpRequestTest, CheckResponse_FailsWithoutRetries_ErrorCarriesTheText) {
  CheckScript script({"bad checksum"});
  HttpProbe probe(m_server.url("/hello"));
  wirekit_set_http_request_check_response_callback(probe.handle, &script, &CheckScript::check);
  // With no retry set, the first rejection is final and its text becomes the error message.
  run(probe);
  EXPECT_EQ(probe.result, WIREKIT_RESULT_ERROR);
  EXPECT_EQ(probe.errorMessage, "bad checksum");
}

// The host's worker pool: tasks are queued here and run on its thread.
class HostPool {
 public:
  HostPool() : m_thread([this] { run(); }) {}
  // Lets the worker finish the tasks still queued and then joins it, so no task is dropped.
  ~HostPool() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
  }
  // The queue callback takes no context argument, so it finds the pool through this pointer. It
  // has to be set before the callback is installed.
  static HostPool* current;
  static void queue(wirekit_task* task) { current->push(task); }
  int processed() const { return m_processed.load(); }

 private:
  void push(wirekit_task* task) {
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(task);
    m_wake.notify_one();
  }
  void run() {
    std::unique_lock lock(m_mutex);
    while (true) {
      m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
      // Waking with no tasks means that a stop was requested. With tasks left the loop goes on,
      // even after a stop.
      if (m_tasks.empty()) return;
      wirekit_task* task = m_tasks.front();
      m_tasks.erase(m_tasks.begin());
      // The lock is let go while the task runs, so other threads, or the task itself, can queue
      // more work without blocking.
      lock.unlock();
      wirekit_process_task(task);
      ++m_processed;
      lock.lock();
    }
  }
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<wirekit_task*> m_tasks;
  bool m_stop = false;
  std::atomic<int> m_processed{0};
  // Declared last so that the mutex, the queue and the flags exist before the thread starts to use
  // them.
  std::thread m_thread;
};
HostPool* HostPool::current = nullptr;

TEST_F(HttpRequestTest, QueueTaskCallback_Set_ChecksRunOnTheHostPool) {
  // Declared before the probe, so the pool is destroyed after the request that queues work on it.
  HostPool pool;
  HostPool::current = &pool;
  wirekit_set_queue_task_callback(&HostPool::queue);
  CheckScript script({""});
  HttpProbe probe(m_server.url("/hello"));
  wirekit_set_http_request_check_response_callback(probe.handle, &script, &CheckScript::check);
  run(probe);
  EXPECT_EQ(probe.result, WIREKIT_RESULT_SUCCEEDED);
  // The pool counts a task after it ran, and the request may end inside it.
  EXPECT_TRUE(harbor::testing::WaitUntil("the host pool to count the check it ran", [&] { return pool.processed() == 1; }));
  EXPECT_EQ(pool.processed(), 1);
  // The callback is removed while the pool still exists, because queue would otherwise reach a
  // destroyed pool through current.
  wirekit_set_queue_task_callback(nullptr);
}

TEST_F(HttpRequestTest, ConnectIp_UnresolvableHost_ConnectsToTheGivenAddress) {
  // Names under .invalid are reserved and do not resolve, so the request can succeed only through
  // the address given below.
  const std::string authority = "wirekit-test.invalid:" + std::to_string(m_server.port());
  HttpProbe probe("http://" + authority + "/target");
  ASSERT_TRUE(wirekit_set_http_request_connect_ip(probe.handle, "127.0.0.1"));
  // A bare IP address is required: a port or a host name is refused, and the address set before
  // stays in force.
  EXPECT_FALSE(wirekit_set_http_request_connect_ip(probe.handle, "127.0.0.1:80"));
  EXPECT_FALSE(wirekit_set_http_request_connect_ip(probe.handle, "localhost"));
  run(probe);
  EXPECT_EQ(probe.result, WIREKIT_RESULT_SUCCEEDED);
  // The Host header still names the original host and port; only the connection goes elsewhere.
  EXPECT_EQ(probe.body, "/target|" + authority);
  EXPECT_EQ(probe.channelIp, "127.0.0.1");
}

TEST_F(HttpRequestTest, Proxy_Set_RequestGoesThroughIt) {
  HttpProbe probe("http://proxied.invalid/target");
  // The test server plays the proxy. The target's host does not resolve, so an answer proves that
  // the request went there.
  ASSERT_TRUE(wirekit_set_http_request_proxy(probe.handle, m_server.base().c_str()));
  run(probe);
  EXPECT_EQ(probe.result, WIREKIT_RESULT_SUCCEEDED);
  // A plain HTTP proxy is sent the full URL as the request target, where a server addressed
  // directly gets just the path.
  EXPECT_EQ(probe.body, "http://proxied.invalid/target|proxied.invalid");
}

TEST_F(HttpRequestTest, Url_OutsideHttp_FinishesWithError) {
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", ""}) {
    SCOPED_TRACE(url);
    HttpProbe probe(url);
    // Perform accepts these URLs, and the refusal arrives as an ordinary finish.
    run(probe);
    EXPECT_EQ(probe.result, WIREKIT_RESULT_ERROR);
    EXPECT_EQ(probe.body, "");
  }
}

TEST_F(HttpRequestTest, Reperform_FromInsideFinish_RunsASecondRound) {
  HttpProbe probe(m_server.url("/hello"));
  bool reperformed = false;
  probe.afterFinish = [&](HttpProbe& self) {
    // Limited to the first finish, as each round ends in this hook again and would start another
    // without end.
    if (self.finishes.load() == 1) reperformed = wirekit_perform_http_request(self.handle);
  };
  ASSERT_TRUE(wirekit_perform_http_request(probe.handle));
  ASSERT_TRUE(pumpUntil([&] { return probe.finishes.load() == 2; }));
  EXPECT_TRUE(reperformed);
  // The probe's counters add up over both rounds, one begin for each.
  EXPECT_EQ(probe.begins.load(), 2);
  EXPECT_EQ(probe.result, WIREKIT_RESULT_SUCCEEDED);
}

TEST_F(HttpRequestTest, ManyRequests_InFlightTogether_EachFinishesOnce) {
  std::vector<std::unique_ptr<HttpProbe>> probes;
  for (int i = 0; i < 24; ++i) {
    // Every third request goes to the missing page: 8 of the 24 get a 404 and 16 a 200, so results
    // mixed up between handles would show.
    probes.push_back(std::make_unique<HttpProbe>(m_server.url(i % 3 == 0 ? "/missing" : "/hello")));
    ASSERT_TRUE(wirekit_perform_http_request(probes.back()->handle));
  }
  ASSERT_TRUE(pumpUntil([&] {
    return std::all_of(probes.begin(), probes.end(), [](const auto& probe) { return probe->done(); });
  }));
  // Leaves time for a surplus finish to arrive before the counts are checked.
  pumpFor(20ms);
  for (size_t i = 0; i < probes.size(); ++i) {
    EXPECT_EQ(probes[i]->finishes.load(), 1);
    EXPECT_EQ(probes[i]->status, i % 3 == 0 ? 404 : 200);
  }
}

}  // namespace
}  // namespace wirekit_test
