/*
 * Checks how network requests are prepared and recycled, how message ids survive restarts, and how
 * header lines, records, server tables and address lists are handled. The plain TEST cases call
 * functions directly and need no engine; those on RequestTest use a started manager whose channels
 * have no URLs, so requests are built, discarded, aborted or released but not sent. A discarded
 * request returns itself to the manager's pool, while one left unused has to be released by the
 * test. The id tests reopen the preferences file to see what a later run would read.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "net/network_get_ips.h"
#include "net_test_support.h"

namespace harbor::net::testing {
namespace {

using net::BuildHeaderString;
using net::HeaderMap;
using net::ResultCode;

// windowBits picks the wrapper zlib expects: 16 + 15 for gzip, -15 for raw deflate without header
// or checksum. The result has to fit into 64 KiB, because a single Z_FINISH call does all the
// work; a stream that doesn't reach its end gives the marker text instead of partial output.
std::string Inflate(const std::vector<std::uint8_t>& input, int windowBits) {
  z_stream stream{};
  inflateInit2(&stream, windowBits);
  std::string output(64 * 1024, '\0');
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = static_cast<uInt>(output.size());
  const int status = inflate(&stream, Z_FINISH);
  output.resize(stream.total_out);
  inflateEnd(&stream);
  return status == Z_STREAM_END ? output : "<inflate failed>";
}

// An empty value and no value are different: the first ends in a semicolon, the second in a bare
// colon. Turning nullopt into an empty string would change the line.
TEST(HeaderLines, Values_BuildTheLibraryForms) {
  EXPECT_EQ(BuildHeaderString("Accept", std::string("text/plain")), "Accept:text/plain");
  EXPECT_EQ(BuildHeaderString("X-Empty", std::string()), "X-Empty;");
  EXPECT_EQ(BuildHeaderString("Expect", std::nullopt), "Expect:");
}

TEST(HeaderLines, ResponseLines_SplitAtFirstColonTrimmedAndLowered) {
  struct Case {
    const char* line;
    // False when the splitter must return nothing, as for a line without a colon or with an empty
    // name; an empty value is still kept.
    bool kept;
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"Content-Type: text/html", true, "content-type", "text/html"},
      {"  X-Odd  :  a: b  ", true, "x-odd", "a: b"},
      {"X:", true, "x", ""},
      {"no colon here", false, "", ""},
      {": leading colon", false, "", ""},
  };
  for (const Case& c : cases) {
    const auto split = net::SplitHeaderLine(c.line);
    ASSERT_EQ(split.has_value(), c.kept) << c.line;
    if (!split) continue;
    EXPECT_EQ(split->first, c.name);
    EXPECT_EQ(split->second, c.value);
  }
}

TEST(HeaderMap, SetExistingName_KeepsItsPlace) {
  HeaderMap headers;
  headers.Set("A", std::string("1"));
  headers.Set("B", std::string("2"));
  headers.Set("A", std::string("3"));
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers.begin()->first, "A");
  EXPECT_EQ(*headers.begin()->second, "3");
}

class RequestTest : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    m_manager = &StartManager();
  }
  WireKitManager* m_manager = nullptr;
};

TEST_F(RequestTest, SetRangeAndConnectIp_BuildRangeListAndChannelUrl) {
  GeneralHttpRequest* request = m_manager->CreateGeneralHttpRequest("https://host:8443/path/x?q=1", "GET", 1000, 0);
  request->SetRange(100, -1);
  request->SetRange(0, 9);
  // -1 leaves the range open, and ranges are listed in call order, not sorted.
  EXPECT_EQ(request->Range, "100-,0-9");
  request->SetConnectIp("10.0.0.1", "http://api");
  // The channel key replaces scheme, host and port; path and query stay.
  EXPECT_EQ(request->Url, "http://api/path/x?q=1");
  EXPECT_EQ(request->Ip, "10.0.0.1");
  request->SetConnectIp("10.0.0.2", "");
  EXPECT_EQ(request->Url, "http://api/path/x?q=1");
  m_manager->ReleaseGeneralHttpRequest(request);
}

TEST_F(RequestTest, CompressBody_GzipAndRawDeflateOnceEach) {
  const std::string text(2000, 'z');
  GeneralHttpRequest* request = m_manager->CreateGeneralHttpRequest("http://api/x", "POST", 1000, 0);
  request->SetRequestString(text);
  EXPECT_FALSE(request->CompressBody("br"));
  EXPECT_EQ(request->ContentLength(), 2000);
  EXPECT_TRUE(request->CompressBody("GZip"));
  // The encoding name is matched without regard to case, but the header keeps the caller's
  // spelling.
  EXPECT_EQ(request->GetHeader("Content-Encoding"), "GZip");
  EXPECT_LT(request->ContentLength(), 100);
  std::vector<std::uint8_t> gzipped(request->ReqBody.Valid().begin(), request->ReqBody.Valid().end());
  EXPECT_EQ(Inflate(gzipped, 16 + 15), text);
  EXPECT_FALSE(request->CompressBody("gzip"));  // Content-Encoding already set

  // A second request is needed because Content-Encoding on the first one blocks further
  // compression.
  GeneralHttpRequest* raw = m_manager->CreateGeneralHttpRequest("http://api/x", "POST", 1000, 0);
  EXPECT_FALSE(raw->CompressBody("deflate"));  // empty body
  raw->SetRequestString(text);
  ASSERT_TRUE(raw->CompressBody("deflate"));
  std::vector<std::uint8_t> deflated(raw->ReqBody.Valid().begin(), raw->ReqBody.Valid().end());
  EXPECT_EQ(Inflate(deflated, -15), text);
  m_manager->ReleaseGeneralHttpRequest(request);
  m_manager->ReleaseGeneralHttpRequest(raw);
}

TEST_F(RequestTest, DiscardNeverSent_CallsBackUnavailableAndRecycles) {
  GeneralHttpRequest* http = m_manager->CreateGeneralHttpRequest("http://api/x", "GET", 1000, 0);
  GeneralUdpRequest* udp = m_manager->CreateGeneralUdpRequest("udp://api", 1000, 0);
  int httpCalls = 0;
  int udpCalls = 0;
  http->SetCallback([&] { ++httpCalls; });
  udp->SetCallback([&] { ++udpCalls; });
  http->Discard("gone");
  udp->Discard("gone");
  // Discard runs the callback before it returns, so no frame is pumped here. The result fields
  // stay readable in the pooled object until it is handed out again.
  EXPECT_EQ(httpCalls, 1);
  EXPECT_EQ(udpCalls, 1);
  EXPECT_EQ(http->Rcode, ResultCode::Unavailable);
  EXPECT_EQ(http->ErrorMsg, "gone");
  EXPECT_EQ(udp->Rcode, ResultCode::Unavailable);
  EXPECT_EQ(m_manager->GeneralHttpRequestPool.GetTail(), http);
  EXPECT_EQ(m_manager->GeneralUdpRequestPool.GetTail(), udp);
  // Pooled objects come back for the next request.
  EXPECT_EQ(m_manager->CreateGeneralHttpRequest("http://api/y", "GET", 1000, 0), http);
  m_manager->ReleaseGeneralHttpRequest(http);
}

TEST_F(RequestTest, ReleasedUnsentUdpRequest_RecyclesAfterItsNextUse) {
  GeneralUdpRequest* udp = m_manager->CreateGeneralUdpRequest("udp://api", 1000, 0);
  m_manager->ReleaseGeneralUdpRequest(udp);
  GeneralUdpRequest* again = m_manager->CreateGeneralUdpRequest("udp://api", 1000, 0);
  ASSERT_EQ(again, udp);
  again->Discard("done");
  EXPECT_EQ(m_manager->GeneralUdpRequestPool.GetTail(), udp);
}

TEST_F(RequestTest, AbortWithoutHandle_CompletesWithAbort) {
  GeneralHttpRequest* request = m_manager->CreateGeneralHttpRequest("http://api/x", "GET", 1000, 0);
  // Starts as Unknown, so a callback that never runs fails the check. The request was never sent
  // and has no library handle, so Abort has to complete it by itself.
  ResultCode seen = ResultCode::Unknown;
  request->SetCallback([&] { seen = request->Rcode; });
  request->Abort("stop");
  EXPECT_EQ(seen, ResultCode::Abort);
}

TEST_F(RequestTest, MessageIds_StartAtOneAndPersistAcrossManagers) {
  EXPECT_EQ(m_manager->GenerateMessageId(), 1u);
  EXPECT_EQ(m_manager->GenerateMessageId(), 2u);
  EXPECT_EQ(eng().prefs().GetInt(WireKitManager::MessageIdKey), 2);
  eng().Destroy(&m_manager->sceneObject());
  Step();
  WireKitManager& next = StartManager();
  EXPECT_EQ(next.GenerateMessageId(), 3u);
}

// A kill loses every value set since the last save; the file is what the next run reads.
TEST_F(RequestTest, MessageIdsAfterAKill_AreNeverHandedOutAgain) {
  std::uint64_t last = 0;
  for (int i = 0; i < 70; ++i) last = m_manager->GenerateMessageId();  // past the first reservation
  // A second Preferences object reads the file, so values that only the running engine holds in
  // memory don't count.
  engine::Preferences onDisk(eng().prefs().filePath());
  MessageIdSequence nextRun;
  nextRun.Load(onDisk);
  // Ids may be skipped after a kill but not repeated: with 70 handed out, the next run has to
  // start above 70.
  EXPECT_GT(nextRun.Next(onDisk), last);
}

TEST_F(RequestTest, MessageIdsAfterAPause_ContinueWithoutAGap) {
  const std::uint64_t before = m_manager->GenerateMessageId();
  // Pausing saves the exact position, so the next run loses no ids.
  eng().SendApplicationPause(true);
  engine::Preferences onDisk(eng().prefs().filePath());
  MessageIdSequence nextRun;
  nextRun.Load(onDisk);
  EXPECT_EQ(nextRun.Next(onDisk), before + 1);
  EXPECT_EQ(m_manager->GenerateMessageId(), before + 1);
}

TEST_F(RequestTest, HandlePool_Keeps64AndReleasesThe65th) {
  std::vector<wirekit_http_request*> handles;
  for (int i = 0; i < 65; ++i) handles.push_back(m_manager->CreateHttpRequestHandler());
  for (wirekit_http_request* handle : handles) m_manager->ReleaseHttpRequestHandler(handle);
  // Handles 0 to 63 fill the pool and handle 64 is let go, so it must not be used after this. That
  // makes handle 63 the latest one kept.
  EXPECT_EQ(m_manager->Client->HttpHandlerCount(), 64);
  // The most recently released handle comes back first.
  EXPECT_EQ(m_manager->CreateHttpRequestHandler(), handles[63]);
  m_manager->ReleaseHttpRequestHandler(handles[63]);
}

TEST_F(RequestTest, RestartNetworkOutsideTestMode_KeepsLibraryRunning) {
  int calls = 0;
  m_manager->SetGlobalUdpDatagramHandler([&](net::BufferBlock&) { ++calls; });
  // The fixture turned test mode off, and in that state a restart must not stop the library; a
  // record containing "shut" would show that it did.
  m_manager->RestartNetwork();
  EXPECT_TRUE(m_manager->Working);
  EXPECT_EQ(m_manager->GetRecords().find("shut"), std::string::npos);
}

TEST_F(RequestTest, Records_JoinOldestFirstAndDropMalformedLines) {
  m_manager->GetRecords();  // the start-up records
  EXPECT_EQ(m_manager->GetRecords(), "[]");
  net::NetworkClient& client = *m_manager->Client;
  // A record counts only with exactly three tab-separated fields before the JSON text; the lines
  // with two and four are dropped.
  client.RecordLog("1\t2\t3\t{\"a\":1}");
  client.RecordLog("1\t2\t{\"three\":1}");
  client.RecordLog("1\t2\t3\t4\t{\"five\":1}");
  client.RecordLog("1\t2\t3\t{\"b\":2}");
  EXPECT_EQ(m_manager->GetRecords(), "[{\"a\":1},{\"b\":2}]");
  EXPECT_EQ(m_manager->GetRecords(), "[]");
}

TEST(MessageIdParser, Datagrams_ReadFirstEightBytesLittleEndian) {
  const std::uint8_t bytes[9] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xFF};
  // Byte 0 is the lowest and the ninth byte is ignored. Seven bytes are too few and give 0, a
  // value no generated id has, since those start at 1.
  EXPECT_EQ(net::NetworkClient::ProxyParseMessageId(bytes, 9), 0x0102030405060708ULL);
  EXPECT_EQ(net::NetworkClient::ProxyParseMessageId(bytes, 7), 0u);
}

TEST(EndpointTable, Environments_PickTheirUrls) {
  NetworkSettings settings;
  settings.TestDomain = "int.example";
  settings.ApiUdp = {"udp://api", {"udp://prod-udp:7756"}, {}};
  settings.ApiHttp = {"http://api", {"https://a1", "https://a2", "https://a3"}, {}};
  settings.Cdn = {"http://cdn", {"https://c1", "https://c2", "https://c3"}, {"https://hotfix.int"}};
  settings.SignOn = {"http://sso", {"https://s1", "https://s2", "https://s3"}, {"http://sso.int"}};
  settings.Events = {"http://event", {"https://e1", "https://e2", "https://e3"}, {"http://event.int"}};
  // No test URLs here, so payment keeps its production URLs in each case.
  settings.Payment = {"http://pay", {"https://p1", "https://p2", "https://p3"}, {}};
  // No production URLs here, so production cases expect the event URLs for control.
  settings.Control = {"http://control", {}, {"http://control.int"}};
  struct Case {
    bool testMode;
    const char* server;
    std::vector<std::string> udp;
    std::vector<std::string> http;
    std::vector<std::string> cdn;
    std::vector<std::string> control;
  };
  const std::vector<std::string> production = {"https://a1", "https://a2", "https://a3"};
  const std::vector<std::string> productionCdn = {"https://c1", "https://c2", "https://c3"};
  const std::vector<std::string> productionControl = {"https://e1", "https://e2", "https://e3"};
  // Outside test mode the server name is ignored. In test mode a numbered name gives a host under
  // TestDomain and a UDP port of 3200 plus the number: saffron-qa-12 gives 3212. An empty or
  // malformed name falls back to saffron-test-01, staging and prod use the production URLs, and an
  // IP address gets plain http and fixed ports.
  const Case cases[] = {
      {false, "saffron-test-01", {"udp://prod-udp:7756"}, production, productionCdn, productionControl},
      {true, "saffron-test-01", {"udp://saffron-test-01.int.example:3201"}, {"https://saffron-test-01.int.example"},
       {"https://hotfix.int"}, {"http://control.int"}},
      {true, "", {"udp://saffron-test-01.int.example:3201"}, {"https://saffron-test-01.int.example"},
       {"https://hotfix.int"}, {"http://control.int"}},
      {true, "saffron-qa-12", {"udp://saffron-qa-12.int.example:3212"}, {"https://saffron-qa-12.int.example"},
       {"https://hotfix.int"}, {"http://control.int"}},
      {true, "staging", {"udp://prod-udp:7756"}, production, productionCdn, productionControl},
      {true, "prod", {"udp://prod-udp:7756"}, production, productionCdn, productionControl},
      {true, "192.168.1.5", {"udp://192.168.1.5:7756"}, {"http://192.168.1.5:7784"}, {"https://hotfix.int"},
       {"http://control.int"}},
      {true, "evil/@host", {"udp://saffron-test-01.int.example:3201"}, {"https://saffron-test-01.int.example"},
       {"https://hotfix.int"}, {"http://control.int"}},
  };
  for (const Case& c : cases) {
    const auto table = BuildEndpointTable(settings, c.testMode, c.server);
    ASSERT_EQ(table.size(), 7u);
    EXPECT_EQ(table[0].Key, "udp://api");
    EXPECT_EQ(table[0].Urls, c.udp) << c.server;
    EXPECT_EQ(table[1].Urls, c.http) << c.server;
    EXPECT_EQ(table[2].Urls, c.cdn) << c.server;
    EXPECT_EQ(table[5].Urls, settings.Payment.Production) << c.server;
    EXPECT_EQ(table[6].Urls, c.control) << c.server;
  }
}

// A bad item becomes an empty string instead of being dropped, so results keep the positions of
// the input. Quotes and spaces around an item are removed.
TEST(NetworkGetIps, AddressLists_ParseQuotedItemsAndMarkBadOnes) {
  EXPECT_EQ(ParseIpList("\"127.0.0.1\",::1,nonsense, 10.0.0.1"),
            (std::vector<std::string>{"127.0.0.1", "::1", "", "10.0.0.1"}));
}

TEST_F(RequestTest, NetworkGetIps_LooksUpLocalhostInThePump) {
  auto lookup = NetworkGetIps::New("localhost");
  lookup->Notify();
  std::weak_ptr<NetworkGetIps> weak = lookup;
  lookup.reset();  // the pending lookup keeps itself alive
  ASSERT_FALSE(weak.expired());
  auto kept = weak.lock();
  ASSERT_TRUE(PumpUntil([&] { return kept->isDone; }));
  ASSERT_FALSE(kept->ips.empty());
  // localhost may resolve to IPv4 or IPv6, depending on the machine.
  const bool loopback = std::find(kept->ips.begin(), kept->ips.end(), "127.0.0.1") != kept->ips.end() ||
                        std::find(kept->ips.begin(), kept->ips.end(), "::1") != kept->ips.end();
  EXPECT_TRUE(loopback);
}

TEST_F(RequestTest, NetworkGetIpsWhileNotWorking_CompletesAtOnceEmpty) {
  m_manager->Working = false;
  auto lookup = NetworkGetIps::New("localhost");
  lookup->Notify();
  // No frame runs between Notify and this check, so the lookup has to finish inside Notify.
  EXPECT_TRUE(lookup->isDone);
  EXPECT_TRUE(lookup->ips.empty());
  m_manager->Working = true;
}

}  // namespace
}  // namespace harbor::net::testing
