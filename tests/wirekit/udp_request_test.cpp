// UDP requests through wirekit against real datagram sockets on loopback.
#include <gtest/gtest.h>

#include <netdb.h>

#include <memory>

#include "wirekit_test_support.h"

namespace wirekit_test {
namespace {

// Owns one request and records what its callbacks report. Each callback gets the probe's address
// as its context, so the object must stay where it was built; deleting the copy operations rules
// out moves as well.
class UdpProbe {
 public:
  // The same id goes into the datagram and into the request, so a server that sends the id back
  // produces a reply the request can be matched with.
  UdpProbe(const std::string& url, uint64_t id, const std::string& payload)
      : handle(wirekit_create_udp_request()), datagram(datagramWithId(id, payload)) {
    wirekit_set_udp_request_url(handle, url.c_str());
    wirekit_set_udp_request_message_id(handle, id);
    // The bytes belong to a member and not to a temporary, so they stay in place for as long as
    // the handle does.
    wirekit_set_udp_request_datagram(handle, datagram.data(), datagram.size());
    wirekit_set_udp_request_begin_callback(handle, this, [](void* ctx) { ++static_cast<UdpProbe*>(ctx)->begins; });
    wirekit_set_udp_request_reset_callback(handle, this, [](void* ctx) { ++static_cast<UdpProbe*>(ctx)->resets; });
    wirekit_set_udp_request_capture_datagram_callback(handle, this, [](void* ctx, const void* data, size_t bytes) {
      // Takes the length from the call, since a datagram can contain zero bytes.
      static_cast<UdpProbe*>(ctx)->reply.assign(static_cast<const char*>(data), bytes);
    });
    wirekit_set_udp_request_finish_callback(handle, this, [](void* ctx, wirekit_result result) {
      auto& probe = *static_cast<UdpProbe*>(ctx);
      probe.result = result;
      // The details are read from the handle inside the callback, so a test can check them later
      // without asking the handle again.
      probe.retryCount = wirekit_get_udp_request_retry_count(probe.handle);
      probe.realUrl = wirekit_get_udp_request_real_url(probe.handle);
      probe.channelIp = wirekit_get_udp_request_channel_ip(probe.handle);
      probe.errorMessage = wirekit_get_udp_request_error_message(probe.handle);
      // Counted last, so whoever sees finishes above zero finds the other fields already filled
      // in.
      ++probe.finishes;
    });
  }
  // Releasing the handle must also silence its callbacks, since their context is this object. The
  // destructor body runs before the members are destroyed, so they are still intact during the
  // release.
  ~UdpProbe() { wirekit_release_udp_request(handle); }
  UdpProbe(const UdpProbe&) = delete;
  UdpProbe& operator=(const UdpProbe&) = delete;

  // A failed ASSERT leaves only this function, not the test that called it. The checks after run()
  // still execute then, and see result at its initial -1 if nothing finished.
  void run() {
    ASSERT_TRUE(wirekit_perform_udp_request(handle));
    ASSERT_TRUE(pumpUntil([&] { return finishes.load() > 0; }));
  }

  wirekit_udp_request* const handle;
  const std::string datagram;
  std::atomic<int> begins{0};
  std::atomic<int> resets{0};
  std::atomic<int> finishes{0};
  std::string reply;
  wirekit_result result = static_cast<wirekit_result>(-1);
  uint32_t retryCount = 0;
  std::string realUrl;
  std::string channelIp;
  std::string errorMessage;
};

struct Received {
  std::string data;
  uint64_t id;
};

// Generic datagram handler that records what reaches it.
struct DatagramSink {
  std::vector<Received> received;
  // Copies the bytes by length, so the record does not depend on the buffer after the callback
  // returns.
  static void handle(void* ctx, const void* data, size_t bytes, uint64_t id) {
    static_cast<DatagramSink*>(ctx)->received.push_back({std::string(static_cast<const char*>(data), bytes), id});
  }
};

using UdpRequestTest = WirekitTest;

TEST_F(UdpRequestTest, Reply_MatchedById_OtherIdGoesToTheChannelHandler) {
  LoopbackUdpServer server([](const std::string& datagram) {
    return std::vector<std::string>{datagramWithId(999, "push"), datagramWithId(idOf(datagram), "pong")};
  });
  // Held in a named string because the array below keeps only a pointer to its characters.
  const std::string base = server.url();
  const char* bases[] = {base.c_str()};
  ASSERT_TRUE(wirekit_load_channel_config_array("udp://game-reply", bases, 1));
  DatagramSink channel;
  DatagramSink global;
  ASSERT_TRUE(wirekit_set_channel_handle_generic_datagram_callback("UDP://game-reply/", &channel, &DatagramSink::handle));
  wirekit_set_global_handle_generic_datagram_callback(&global, &DatagramSink::handle);

  UdpProbe probe("udp://game-reply", 42, "ping");
  probe.run();
  // Waited for separately, so the checks do not assume that the handler has run by the time the
  // request finishes.
  ASSERT_TRUE(pumpUntil([&] { return !channel.received.empty(); }));
  EXPECT_EQ(probe.result, WIREKIT_RESULT_SUCCEEDED);
  EXPECT_EQ(probe.reply, datagramWithId(42, "pong"));
  EXPECT_EQ(probe.realUrl, base);
  EXPECT_EQ(probe.channelIp, "127.0.0.1");
  ASSERT_EQ(channel.received.size(), 1u);
  EXPECT_EQ(channel.received[0].id, 999u);
  EXPECT_EQ(channel.received[0].data, datagramWithId(999, "push"));
  EXPECT_TRUE(global.received.empty());
  // The handler's context is a local sink and the channel points at this test's server, so both
  // entries are removed before those go out of scope.
  wirekit_set_channel_handle_generic_datagram_callback("udp://game-reply", nullptr, nullptr);
  wirekit_load_channel_config_array("udp://game-reply", nullptr, 0);
}

// The probe uses the server's own URL and no channel, so datagrams that match no request fall
// through to the global handler. They are expected in the order sent, 7 before "abc".
TEST_F(UdpRequestTest, UnmatchedDatagrams_WithoutChannelHandler_GoToTheGlobalHandler) {
  LoopbackUdpServer server([](const std::string& datagram) {
    return std::vector<std::string>{datagramWithId(7, "stray"), "abc", datagramWithId(idOf(datagram), "pong")};
  });
  DatagramSink global;
  wirekit_set_global_handle_generic_datagram_callback(&global, &DatagramSink::handle);
  UdpProbe probe(server.url(), 43, "ping");
  probe.run();
  ASSERT_TRUE(pumpUntil([&] { return global.received.size() == 2; }));
  EXPECT_EQ(probe.result, WIREKIT_RESULT_SUCCEEDED);
  EXPECT_EQ(global.received[0].id, 7u);
  EXPECT_EQ(global.received[1].data, "abc") << "a datagram too short for an id reaches the handler with id 0";
  EXPECT_EQ(global.received[1].id, 0u);
}

// Neither the single byte nor the eight zero bytes may finish request 44 or stop the reading of
// the datagrams behind them.
TEST_F(UdpRequestTest, UnmatchedDatagram_NoHandler_IsDroppedAndRequestStillCompletes) {
  LoopbackUdpServer server([](const std::string& datagram) {
    return std::vector<std::string>{"x", std::string(8, '\0'), datagramWithId(idOf(datagram), "pong")};
  });
  UdpProbe probe(server.url(), 44, "ping");
  probe.run();
  EXPECT_EQ(probe.result, WIREKIT_RESULT_SUCCEEDED);
  EXPECT_EQ(probe.reply, datagramWithId(44, "pong"));
}

TEST_F(UdpRequestTest, FirstDatagramLost_RetryAfterTimeoutGetsTheReply) {
  // Atomic because the server runs its handler away from the test thread.
  std::atomic<int> seen{0};
  LoopbackUdpServer server([&](const std::string& datagram) {
    if (seen++ == 0) return std::vector<std::string>{};
    return std::vector<std::string>{datagramWithId(idOf(datagram), "second")};
  });
  UdpProbe probe(server.url(), 45, "ping");
  // Long enough that the retry's answer always beats its own timeout on a loaded machine.
  wirekit_set_udp_request_timeout(probe.handle, 2000);
  // Allows three sends, of which two are used. The first begins and times out, a reset follows,
  // and the second begins and is answered, giving two begins, one reset and a retry count of 1.
  wirekit_set_udp_request_max_retry_count(probe.handle, 2);
  probe.run();
  EXPECT_EQ(probe.result, WIREKIT_RESULT_SUCCEEDED);
  EXPECT_EQ(probe.retryCount, 1u);
  EXPECT_EQ(probe.begins.load(), 2);
  EXPECT_EQ(probe.resets.load(), 1);
  EXPECT_EQ(server.received(), 2);
}

// A maximum of one retry means two sends, each given its own 60 ms, before the request ends as a
// timeout.
TEST_F(UdpRequestTest, NoReply_RetriesExhausted_FinishesWithTimeout) {
  LoopbackUdpServer server([](const std::string&) { return std::vector<std::string>{}; });
  UdpProbe probe(server.url(), 46, "ping");
  wirekit_set_udp_request_timeout(probe.handle, 60);
  wirekit_set_udp_request_max_retry_count(probe.handle, 1);
  probe.run();
  EXPECT_EQ(probe.result, WIREKIT_RESULT_TIMEOUT);
  EXPECT_EQ(probe.retryCount, 1u);
  // The client can give up before the server has read the second datagram, so the exact count is
  // checked only after this wait.
  EXPECT_TRUE(harbor::testing::WaitUntil("the retry at the server", [&] { return server.received() >= 2; }));
  EXPECT_EQ(server.received(), 2);
  EXPECT_NE(probe.errorMessage.find("46"), std::string::npos) << probe.errorMessage;
}

// The gate holds the reply back until the request has timed out, so it is late on any machine. By
// then id 47 is no longer pending, so the datagram counts as unmatched and the probe's reply stays
// empty.
TEST_F(UdpRequestTest, LateReply_AfterTimeout_GoesToTheGlobalHandler) {
  // Declared before the server so that it is destroyed after it, because the server's handler
  // waits on it.
  harbor::testing::Gate timedOut;
  LoopbackUdpServer server([&](const std::string& datagram) {
    timedOut.WaitOpen();
    return std::vector<std::string>{datagramWithId(idOf(datagram), "late")};
  });
  DatagramSink global;
  wirekit_set_global_handle_generic_datagram_callback(&global, &DatagramSink::handle);
  UdpProbe probe(server.url(), 47, "ping");
  wirekit_set_udp_request_timeout(probe.handle, 50);
  probe.run();
  // Reached even if run() fails an assertion, so the server's handler is not left blocked.
  timedOut.Open();
  EXPECT_EQ(probe.result, WIREKIT_RESULT_TIMEOUT);
  ASSERT_TRUE(pumpUntil([&] { return !global.received.empty(); }));
  EXPECT_EQ(global.received[0].id, 47u);
  EXPECT_EQ(probe.reply, "");
}

TEST_F(UdpRequestTest, Abort_AwaitingReply_FinishesOnceWithAbort) {
  LoopbackUdpServer server([](const std::string&) { return std::vector<std::string>{}; });
  UdpProbe probe(server.url(), 48, "ping");
  ASSERT_TRUE(wirekit_perform_udp_request(probe.handle));
  // Shows that the datagram went out, so the abort hits a request that is really waiting for its
  // reply.
  ASSERT_TRUE(pumpUntil([&] { return server.received() == 1; }));
  EXPECT_TRUE(wirekit_abort_udp_request(probe.handle, "gave up"));
  ASSERT_TRUE(pumpUntil([&] { return probe.finishes.load() > 0; }));
  // Gives a second finish the chance to appear before the count is checked.
  pumpFor(50ms);
  EXPECT_EQ(probe.finishes.load(), 1);
  EXPECT_EQ(probe.result, WIREKIT_RESULT_ABORT);
  EXPECT_EQ(probe.errorMessage, "gave up");
}

// Leaving the inner block destroys the probe while its reply is still held back. A finish callback
// after that would write to a dead object, so the release has to forget the request, and the reply
// for 55 then goes to the global handler.
TEST_F(UdpRequestTest, Release_AwaitingReply_NoFinishAndTheLateReplyIsUnmatched) {
  harbor::testing::Gate released;
  LoopbackUdpServer server([&](const std::string& datagram) {
    released.WaitOpen();
    return std::vector<std::string>{datagramWithId(idOf(datagram), "late")};
  });
  DatagramSink global;
  wirekit_set_global_handle_generic_datagram_callback(&global, &DatagramSink::handle);
  {
    UdpProbe probe(server.url(), 55, "ping");
    ASSERT_TRUE(wirekit_perform_udp_request(probe.handle));
    ASSERT_TRUE(pumpUntil([&] { return server.received() == 1; }));
  }
  released.Open();
  ASSERT_TRUE(pumpUntil([&] { return !global.received.empty(); }));
  EXPECT_EQ(global.received[0].id, 55u);
}

// The generated text starts with byte 9, which the custom parser reads as the id. The server only
// appends "!", so the first byte survives and the reply matches request 9. The reply also shows
// that the generated bytes were sent in place of the datagram set by the probe.
TEST_F(UdpRequestTest, GenerateCallbackAndCustomParser_IdReadFromFirstByte) {
  wirekit_set_parse_message_id_callback([](const void* data, size_t bytes) -> uint64_t {
    // An empty datagram has no first byte to read, so it gets id 0.
    return bytes == 0 ? 0 : static_cast<const unsigned char*>(data)[0];
  });
  LoopbackUdpServer server([](const std::string& datagram) { return std::vector<std::string>{datagram + "!"}; });
  UdpProbe probe(server.url(), 9, "");
  wirekit_set_udp_request_generate_datagram_callback(probe.handle, nullptr, [](void*, void* buffer, size_t max) {
    // The hex escape ends at "g", which is not a hex digit. Without the terminating zero the text
    // is 10 bytes, and that count is what the callback returns.
    const char text[] = "\x09generated";
    if (max < sizeof text - 1) return -1;
    std::memcpy(buffer, text, sizeof text - 1);
    return static_cast<int32_t>(sizeof text - 1);
  });
  probe.run();
  EXPECT_EQ(probe.result, WIREKIT_RESULT_SUCCEEDED);
  EXPECT_EQ(probe.reply, "\x09generated!");
}

// A return of 0 means there is nothing to send: the request finishes with EXCEPT and the server
// sees no datagram.
TEST_F(UdpRequestTest, GenerateCallback_ReturnsNothing_FinishesWithExcept) {
  LoopbackUdpServer server([](const std::string& datagram) { return std::vector<std::string>{datagram}; });
  UdpProbe probe(server.url(), 49, "");
  wirekit_set_udp_request_generate_datagram_callback(probe.handle, nullptr, [](void*, void*, size_t) { return 0; });
  probe.run();
  EXPECT_EQ(probe.result, WIREKIT_RESULT_EXCEPT);
  EXPECT_EQ(server.received(), 0);
}

// The server echoes the datagram, so the reply matches by id and only the check fails. The
// returned text is a string literal and so stays valid after the callback returns.
TEST_F(UdpRequestTest, CheckResponse_Fails_ErrorCarriesTheText) {
  LoopbackUdpServer server([](const std::string& datagram) { return std::vector<std::string>{datagram}; });
  UdpProbe probe(server.url(), 50, "ping");
  wirekit_set_udp_request_check_response_callback(probe.handle, nullptr, [](void*) { return "digest mismatch"; });
  probe.run();
  EXPECT_EQ(probe.result, WIREKIT_RESULT_ERROR);
  EXPECT_EQ(probe.errorMessage, "digest mismatch");
}

// The faults are a missing port, a port above 65535, a scheme other than udp and an unclosed
// bracket. Performing the request still succeeds, and the error arrives through the finish
// callback.
TEST_F(UdpRequestTest, MalformedUrls_FinishWithErrorWithoutSending) {
  for (const char* url : {"udp://127.0.0.1", "udp://127.0.0.1:99999", "http://127.0.0.1:80", "udp://[::1"}) {
    SCOPED_TRACE(url);
    UdpProbe probe(url, 51, "ping");
    probe.run();
    EXPECT_EQ(probe.result, WIREKIT_RESULT_ERROR);
  }
}

// The family of the first address the resolver gives for localhost, where the server must listen.
int firstFamilyOfLocalhost() {
  // The family stays zero, which is AF_UNSPEC, so the resolver may return either IPv4 or IPv6
  // first.
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  // If the lookup fails, IPv4 is assumed and there is no list to free.
  if (getaddrinfo("localhost", "9", &hints, &found) != 0) return AF_INET;
  const int family = found->ai_family;
  freeaddrinfo(found);
  return family;
}

// The server listens on one family only, so it has to be the one that localhost resolves to first,
// or the datagram would reach a port where nobody listens.
TEST_F(UdpRequestTest, HostName_LookedUpInATask_ReplyArrives) {
  const int family = firstFamilyOfLocalhost();
  LoopbackUdpServer server([](const std::string& datagram) { return std::vector<std::string>{datagram}; }, family);
  UdpProbe probe(server.url("localhost"), 52, "ping");
  // Generous, so that a slow name lookup does not end the request as a timeout.
  wirekit_set_udp_request_timeout(probe.handle, 30000);
  probe.run();
  EXPECT_EQ(probe.result, WIREKIT_RESULT_SUCCEEDED) << probe.errorMessage;
  EXPECT_EQ(probe.reply, probe.datagram);
  EXPECT_EQ(probe.channelIp, family == AF_INET6 ? "::1" : "127.0.0.1");
}

TEST_F(UdpRequestTest, IPv6Literal_ReplyArrives) {
  LoopbackUdpServer server([](const std::string& datagram) { return std::vector<std::string>{datagram}; }, AF_INET6);
  UdpProbe probe(server.url(), 54, "ping6");
  wirekit_set_udp_request_timeout(probe.handle, 30000);
  probe.run();
  EXPECT_EQ(probe.result, WIREKIT_RESULT_SUCCEEDED) << probe.errorMessage;
  // The address is reported bare, without the brackets an IPv6 literal has in a URL.
  EXPECT_EQ(probe.channelIp, "::1");
}

// Shutdown has to end the pending request by itself. One response pass afterwards, with no
// waiting, must deliver exactly one finish, although the library is already stopped. The probe
// then releases its handle after the shutdown, so that order must work too.
TEST_F(UdpRequestTest, Shutdown_AwaitingReply_FinishesWithAbort) {
  LoopbackUdpServer server([](const std::string&) { return std::vector<std::string>{}; });
  UdpProbe probe(server.url(), 53, "ping");
  ASSERT_TRUE(wirekit_perform_udp_request(probe.handle));
  ASSERT_TRUE(pumpUntil([&] { return server.received() == 1; }));
  wirekit_shutdown();
  wirekit_handle_response();
  EXPECT_EQ(probe.finishes.load(), 1);
  EXPECT_EQ(probe.result, WIREKIT_RESULT_ABORT);
}

}  // namespace
}  // namespace wirekit_test
