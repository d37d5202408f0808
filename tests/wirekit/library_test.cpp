// wirekit pieces without a server: header-line parsing, channel routing, log lines, address lookup.
#include <gtest/gtest.h>

#include "wirekit/channels.h"
#include "wirekit/header_parser.h"
#include "wirekit/log.h"
#include "wirekit_test_support.h"

namespace wirekit_test {
namespace {

using harbor::wirekit::ChannelTable;
using harbor::wirekit::ResponseHeaderParser;
using Kind = ResponseHeaderParser::Kind;

// The rows form one conversation, so their order matters. The 100 status, its X-Interim header and
// its blank line are all ignored, and the 206 line then opens the response proper. The blank line
// after its headers does not send the parser back to waiting for a status, which is why X-Trailer
// still comes out as a Header. A line without a colon, or ending in a bare newline, passes as a
// Header too.
TEST(ResponseHeaderParser, LinesOfOneExchange_SortedIntoStatusHeadersAndIgnored) {
  struct Step {
    std::string line;
    Kind kind;
    int status;
    std::string text;
  };
  const std::vector<Step> steps = {
      {"HTTP/1.1 100 Continue\r\n", Kind::Ignored, 0, ""},
      {"X-Interim: 1\r\n", Kind::Ignored, 0, ""},
      {"\r\n", Kind::Ignored, 0, ""},
      {"HTTP/1.1 206 Partial Content\r\n", Kind::Status, 206, "Partial Content"},
      {"Content-Range: bytes 0-9/100\r\n", Kind::Header, 0, "Content-Range: bytes 0-9/100"},
      {"NoColonLine\n", Kind::Header, 0, "NoColonLine"},
      {"\r\n", Kind::Ignored, 0, ""},
      {"X-Trailer: done\r\n", Kind::Header, 0, "X-Trailer: done"},
      {"\r\n", Kind::Ignored, 0, ""},
  };
  // Shared by all steps, because what a line means depends on the lines fed before it.
  ResponseHeaderParser parser;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.line);
    const auto event = parser.feed(step.line);
    EXPECT_EQ(event.kind, step.kind);
    EXPECT_EQ(event.status, step.status);
    EXPECT_EQ(std::string(event.text), step.text);
  }
}

// A status code must be exactly three digits and at least 100, so 20, 2000 and 099 are all
// ignored. The reason text is optional and is trimmed on both sides, and the line ending may be
// absent.
TEST(ResponseHeaderParser, StatusLines_WellAndMalformed) {
  // The row with a zero byte in its reason passes explicit lengths, 16 and 3, since a std::string
  // built from the bare literal would end at that byte.
  const std::vector<std::tuple<std::string, Kind, int, std::string>> cases = {
      {"HTTP/2 200\r\n", Kind::Status, 200, ""},
      {"HTTP/1.0 404 Not Found", Kind::Status, 404, "Not Found"},
      {"HTTP/1.1 503  Busy  \r\n", Kind::Status, 503, "Busy"},
      {"HTTP/1.1 20 Short\r\n", Kind::Ignored, 0, ""},
      {"HTTP/1.1 2000 Long\r\n", Kind::Ignored, 0, ""},
      {"HTTP/ 200 OK\r\n", Kind::Ignored, 0, ""},
      {"HTTP/1.1 099 Low\r\n", Kind::Ignored, 0, ""},
      {"Garbage before status\r\n", Kind::Ignored, 0, ""},
      {std::string("HTTP/1.1 200 O\0K", 16), Kind::Status, 200, std::string("O\0K", 3)},
      {"", Kind::Ignored, 0, ""},
  };
  for (const auto& [line, kind, status, text] : cases) {
    SCOPED_TRACE(line);
    // A fresh parser for each row: once a status line is accepted, even a line without a colon
    // counts as a Header, so a shared parser would spoil the Ignored rows.
    ResponseHeaderParser parser;
    const auto event = parser.feed(line);
    EXPECT_EQ(event.kind, kind);
    EXPECT_EQ(event.status, status);
    EXPECT_EQ(std::string(event.text), text);
  }
}

// The same line "A: 1" is a Header after a status line and Ignored after reset, so headers left
// over from one attempt cannot be taken for the next one's.
TEST(ResponseHeaderParser, Reset_NextAttemptStartsAtItsStatusLine) {
  ResponseHeaderParser parser;
  parser.feed("HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(parser.feed("A: 1\r\n").kind, Kind::Header);
  parser.reset();
  EXPECT_EQ(parser.feed("A: 1\r\n").kind, Kind::Ignored);
  EXPECT_EQ(parser.feed("HTTP/1.1 500 Oops\r\n").status, 500);
}

TEST(ChannelTable, Route_KeyUrl_RewrittenKeepingPathAndQuery_RetryRotates) {
  ChannelTable table;
  ASSERT_TRUE(table.load("HTTPS://Api/", {"https://a.example/v1/", "https://b.example:8443"}));
  // A null previous route asks for the preferred channel, and passing the last route asks for the
  // one after it. With two bases the sequence is a, b and then a again.
  const auto first = table.route("https://api/user/1?x=2#frag", nullptr);
  EXPECT_EQ(first.url, "https://a.example/v1/user/1?x=2#frag");
  const auto second = table.route("https://api/user/1?x=2#frag", &first);
  EXPECT_EQ(second.url, "https://b.example:8443/user/1?x=2#frag");
  EXPECT_EQ(table.route("https://api/user/1?x=2#frag", &second).url, "https://a.example/v1/user/1?x=2#frag");
  // With no path in the URL, whatever follows the host is appended as it is, so "?q" lands
  // directly after "/v1" with no slash added.
  EXPECT_EQ(table.route("https://api?q", nullptr).url, "https://a.example/v1?q");

  // An outcome changes where later first attempts start. Success on b makes a null previous route
  // pick b, and failure on b moves the choice back to a.
  ChannelTable::reportOutcome(second, true);
  EXPECT_EQ(table.route("https://api/x", nullptr).url, "https://b.example:8443/x");
  ChannelTable::reportOutcome(second, false);
  EXPECT_EQ(table.route("https://api/x", nullptr).url, "https://a.example/v1/x");
}

TEST(ChannelTable, Route_OtherSchemeHostOrPort_LeftAlone) {
  ChannelTable table;
  ASSERT_TRUE(table.load("http://api", {"https://a.example"}));
  for (const char* url : {"https://api/x", "http://api:80/x", "http://apix/x", "http://x.api/x", "api/x", ""}) {
    SCOPED_TRACE(url);
    const auto route = table.route(url, nullptr);
    EXPECT_EQ(route.url, url);
    EXPECT_EQ(route.channel, nullptr);
  }
}

// A key needs a scheme and a host and may not carry a path. One bad base refuses the whole list,
// even when the base before it is good.
TEST(ChannelTable, Load_MalformedKeyOrUrl_Refused_EmptyListRemoves) {
  ChannelTable table;
  EXPECT_FALSE(table.load("http://api/path", {"https://a.example"}));
  EXPECT_FALSE(table.load("api", {"https://a.example"}));
  EXPECT_FALSE(table.load("http://", {"https://a.example"}));
  EXPECT_FALSE(table.load("http://api", {"https://a.example", "no-scheme"}));
  EXPECT_FALSE(table.load("http://api", {"https://a example"}));
  ASSERT_TRUE(table.load("http://api", {"https://a.example"}));
  // The reverse lookup ignores the case of the host and whatever path follows it.
  EXPECT_EQ(table.keyOfBase("https://A.example/anything"), "http://api");
  // An empty list counts as a successful load that removes the key, so routing then leaves the URL
  // alone.
  ASSERT_TRUE(table.load("http://api", {}));
  EXPECT_EQ(table.route("http://api/x", nullptr).url, "http://api/x");
}

// Ports run from 1 to 65535, digits only, and lose leading zeros, so "077" gives "77". An IPv6
// address must be in brackets, which are stripped from the host. Without them "::1:9" is refused,
// as its last colon could belong to the address.
TEST(ChannelTable, SplitHostPort_Table) {
  const std::vector<std::tuple<std::string, bool, std::string, std::string>> cases = {
      {"127.0.0.1:7756", true, "127.0.0.1", "7756"}, {"[::1]:9", true, "::1", "9"},
      {"host:0", false, "", ""},                      {"host:65536", false, "", ""},
      {"host", false, "", ""},                        {"::1:9", false, "", ""},
      {"[::1]9", false, "", ""},                      {":9", false, "", ""},
      {"host:077", true, "host", "77"},               {"host:12a", false, "", ""},
  };
  for (const auto& [authority, ok, host, port] : cases) {
    SCOPED_TRACE(authority);
    const auto split = harbor::wirekit::splitHostPort(authority);
    ASSERT_EQ(split.has_value(), ok);
    // A refused row has no split to dereference, and its empty host and port are only fillers.
    if (!ok) continue;
    EXPECT_EQ(split->host, host);
    EXPECT_EQ(split->port, port);
  }
}

// Keeps empty fields, so n tabs give n + 1 fields: "a\t\tb" yields "a", "" and "b". A raw tab left
// in a log message would therefore show up as a fifth field.
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

// The message holds a tab and a newline, which must be escaped or they would break the record's
// fields and its single line. The invalid byte 0xff becomes the replacement character U+FFFD (EF
// BF BD), while the valid pair C3 A9 passes through untouched.
TEST(LogLine, FourTabFields_RecordIsOneLineJsonObject) {
  const std::string line = harbor::wirekit::formatLogLine(WIREKIT_LOG_WARN, WIREKIT_LOG_REQUEST, 1700000000123,
                                                          "tab\there \"quoted\" \\ new\nline bad\xff end \xc3\xa9");
  const auto fields = splitTabs(line);
  ASSERT_EQ(fields.size(), 4u) << line;
  EXPECT_EQ(fields[0], "2");
  EXPECT_EQ(fields[1], "2");
  EXPECT_EQ(fields[2], "1700000000123");
  EXPECT_EQ(fields[3],
            "{\"level\":2,\"type\":2,\"time\":1700000000123,\"message\":\"tab\\there \\\"quoted\\\" \\\\ "
            "new\\nline bad\xEF\xBF\xBD end \xc3\xa9\"}");
}

using LibraryTest = WirekitTest;

TEST_F(LibraryTest, LogOutput_RefusedCall_WritesAnErrorRecord) {
  std::vector<std::string> lines;
  {
    LogCollector log;
    EXPECT_FALSE(wirekit_load_channel_config_array("not a key", nullptr, 0));
    // Copied out while the collector is alive, so the checks below can run after it is gone.
    lines = log.lines();
  }
  // Takes the refusal path again with no collector in scope.
  EXPECT_FALSE(wirekit_load_channel_config_array("still not a key", nullptr, 0));
  ASSERT_EQ(lines.size(), 1u);
  const auto fields = splitTabs(lines[0]);
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0], std::to_string(WIREKIT_LOG_ERROR));
  EXPECT_NE(fields[3].find("not a key"), std::string::npos);
}

// Passed as the callback context, so it must outlive the lookup; the tests pump until the answer
// is in before it leaves scope. The texts are copied into strings, which needs both pointers to be
// non-null even when the name asked for was null.
struct Lookup {
  int calls = 0;
  std::string host;
  std::string ips;
  std::thread::id thread;
  static void answer(void* ctx, const char* host, const char* ips) {
    auto& lookup = *static_cast<Lookup*>(ctx);
    ++lookup.calls;
    lookup.host = host;
    lookup.ips = ips;
    lookup.thread = std::this_thread::get_id();
  }
};

TEST_F(LibraryTest, DomainLookup_Localhost_AnswersLoopbackInsideThePump) {
  Lookup lookup;
  ASSERT_TRUE(wirekit_get_domain_ip_async(&lookup, "localhost", &Lookup::answer));
  ASSERT_TRUE(pumpUntil([&] { return lookup.calls > 0; }));
  EXPECT_EQ(lookup.host, "localhost");
  // Which loopback address comes back depends on the machine's resolver, so either family will do.
  EXPECT_TRUE(lookup.ips.find("127.0.0.1") != std::string::npos || lookup.ips.find("::1") != std::string::npos)
      << lookup.ips;
  EXPECT_EQ(lookup.ips.find(' '), std::string::npos);
  // The answer must arrive on the thread that pumps, which is what lets Lookup use plain fields
  // without locking.
  EXPECT_EQ(lookup.thread, std::this_thread::get_id());
  // Leaves time for a wrongly repeated answer to show up before the count is checked.
  pumpFor(20ms);
  EXPECT_EQ(lookup.calls, 1);
}

// Bad names are not refused at the call: it returns true, and the failure arrives later as an
// empty address text.
TEST_F(LibraryTest, DomainLookup_LiteralAndFailures_AnswerOnceEach) {
  // The .invalid domain is reserved and never resolves, so that row does not depend on the
  // network.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}, {"no-such-host.invalid", ""}, {"", ""}, {nullptr, ""},
      {"bad host", ""},
  };
  for (const auto& [host, ips] : cases) {
    SCOPED_TRACE(host == nullptr ? "null" : host);
    Lookup lookup;
    ASSERT_TRUE(wirekit_get_domain_ip_async(&lookup, host, &Lookup::answer));
    ASSERT_TRUE(pumpUntil([&] { return lookup.calls > 0; }));
    EXPECT_EQ(lookup.ips, ips);
  }
  // With no callback there is no way to answer, so here the call itself returns false.
  EXPECT_FALSE(wirekit_get_domain_ip_async(nullptr, "localhost", nullptr));
}

// A lookup made after shutdown is still accepted, and a single response pass must deliver its
// empty answer, without waiting.
TEST_F(LibraryTest, DomainLookup_NotStarted_AnswersEmpty) {
  wirekit_shutdown();
  Lookup lookup;
  ASSERT_TRUE(wirekit_get_domain_ip_async(&lookup, "localhost", &Lookup::answer));
  wirekit_handle_response();
  EXPECT_EQ(lookup.calls, 1);
  EXPECT_EQ(lookup.ips, "");
}

TEST_F(LibraryTest, QueueTaskCallback_Set_LookupRunsWherever_TheHostRunsIt) {
  // Static because a lambda that becomes a plain function pointer cannot capture a local. It is
  // cleared in case the test is repeated in one process.
  static std::vector<wirekit_task*> queued;
  queued.clear();
  wirekit_set_queue_task_callback([](wirekit_task* task) { queued.push_back(task); });
  Lookup lookup;
  ASSERT_TRUE(wirekit_get_domain_ip_async(&lookup, "127.0.0.1", &Lookup::answer));
  // The task is already queued when the call returns, even for an address literal that needs no
  // resolving.
  ASSERT_EQ(queued.size(), 1u);
  wirekit_handle_response();
  EXPECT_EQ(lookup.calls, 0) << "nothing before the host runs the task";
  // Running the task only prepares the answer; the callback fires in the response pass that
  // follows. A null task must be tolerated.
  wirekit_process_task(queued[0]);
  wirekit_process_task(nullptr);
  wirekit_handle_response();
  EXPECT_EQ(lookup.calls, 1);
  EXPECT_EQ(lookup.ips, "127.0.0.1");
}

// Startup on a running library reports success, a second shutdown does nothing harmful, and the
// library can be started again afterwards.
TEST_F(LibraryTest, Startup_Twice_StaysStarted_ShutdownTwice_IsHarmless) {
  EXPECT_TRUE(wirekit_startup());
  wirekit_shutdown();
  wirekit_shutdown();
  EXPECT_TRUE(wirekit_startup());
}

// Calls that return a bool refuse a null handle with false, the retry count reads 0, and the
// message is an empty string, not a null pointer, so callers can print it unchecked. Releasing
// null does nothing.
TEST_F(LibraryTest, NullHandles_Refused) {
  EXPECT_FALSE(wirekit_perform_http_request(nullptr));
  EXPECT_FALSE(wirekit_set_http_request_url(nullptr, "http://x"));
  EXPECT_FALSE(wirekit_abort_udp_request(nullptr, "x"));
  EXPECT_EQ(wirekit_get_http_request_retry_count(nullptr), 0u);
  EXPECT_STREQ(wirekit_get_udp_request_error_message(nullptr), "");
  wirekit_release_http_request(nullptr);
  wirekit_release_udp_request(nullptr);
}

}  // namespace
}  // namespace wirekit_test
