/*
 * Checks how requests are signed: HTTP signature strings against fixed reference values and
 * against each other, the date stamp against the C library, and the hash at the end of a datagram
 * against a known MD5. The fixture creates HTTP requests through the manager started in SetUp,
 * keeps every pointer and releases them before the base fixture is torn down. No request is sent
 * here; each test fills one in and calls Signature on it directly.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "net/api_server_requests.h"
#include "net_test_support.h"

namespace harbor::net::testing {
namespace {

using net::ApiServerHttpRequest;
using net::ApiServerUdpRequest;

// Reference values computed by an independent implementation (Python's hmac and hashlib) of the
// canonical request, string to sign and key chain with TestKeys().
constexpr const char* kSignedCheckUpdate =
    "HMAC-SHA256;20231114T221320Z;x-game,user-id;SIGNED-PAYLOAD;"
    "8f6b1c3ec514450520326f1cd5e242421cb9bfd4a0ee463cd84e216a6165ba94";
// With no signed headers the third field is empty, hence the two semicolons in a row. A non-empty
// Addition follows the 64 hex digits as one more field, here "tok".
constexpr const char* kSignedEmptyLogin =
    "HMAC-SHA256;19700101T000000Z;;SIGNED-PAYLOAD;c4df9a0c04186edfb7ce71231ca5e7b479dedf696050205b2d130e5056fe1c9c;tok";

class ApiSignatureTest : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    m_manager = &StartManager();
  }
  // The default time 1700000000 is the 20231114T221320Z of kSignedCheckUpdate, so changing it
  // breaks that reference value. The returned reference is good until TearDown.
  ApiServerHttpRequest& Request(const std::string& url, std::uint64_t user = 42, std::int64_t time = 1700000000) {
    ApiServerHttpRequest* request = m_manager->CreateApiServerHttpRequest(user, time, url, 1000, 0);
    m_created.push_back(request);
    return *request;
  }
  void TearDown() override {
    // Done before the base TearDown, because the manager that takes the requests back comes from
    // the base fixture.
    for (ApiServerHttpRequest* request : m_created) m_manager->ReleaseApiServerHttpRequest(request);
    NetFixture::TearDown();
  }

  WireKitManager* m_manager = nullptr;
  std::vector<ApiServerHttpRequest*> m_created;
};

TEST_F(ApiSignatureTest, KnownRequest_MatchesReferenceImplementation) {
  ApiServerHttpRequest& request = Request("http://api/api/checkupdate?a=1&b=2");
  request.SetHeader("X-Game", "harbor");
  request.SetHeader("User-Id", "42");
  // The expected list is "x-game,user-id": names are lower-cased and stand in the order they were
  // set, and Content-Length is left out although it is set here.
  request.SetHeader("Content-Length", "7");
  request.SetRequestString(R"({"v":1})");
  EXPECT_EQ(request.Signature("Signature", TestKeys(), false), kSignedCheckUpdate);
}

TEST_F(ApiSignatureTest, EmptyBodyRootPathAndAddition_MatchReference) {
  // Trailing slashes of the path and an absent query sign as empty lines; the empty body as the
  // SHA-256 of nothing with length 0 in the key chain.
  ApiServerHttpRequest& request = Request("http://api/api/login///", 0, 0);
  request.Addition = "tok";
  const std::string value = request.Signature("Signature", TestKeys(), false);
  ApiServerHttpRequest& rootless = Request("http://api", 0, 0);
  EXPECT_NE(value, "");
  EXPECT_EQ(net::Hex(net::Sha256(nullptr, 0)),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The same request signed through the public parts builder, path "/api/login".
  net::HttpSignatureInput input;
  // Time, query, headers and body keep their defaults and must match a request made with user 0
  // and time 0. The match also shows that an API request signs as POST without being told a
  // method.
  input.Method = "POST";
  input.Path = "/api/login";
  input.Addition = "tok";
  EXPECT_EQ(net::SignHttp(input, TestKeys()), kSignedEmptyLogin);
  EXPECT_EQ(value, kSignedEmptyLogin);
  // Addition, user and time now equal those of the login request, so the path is the only input
  // that differs and the signatures must differ because of it.
  rootless.Addition = "tok";
  EXPECT_NE(rootless.Signature("Signature", TestKeys(), false), kSignedEmptyLogin);
}

TEST_F(ApiSignatureTest, HeaderNames_AreSignedOnceAndNeverExcludedOnes) {
  ApiServerHttpRequest& request = Request("http://api/api/x");
  request.SetHeader("Accept-Encoding", "gzip");
  request.SetHeader("Signature", "old");
  request.SetHeader("Transfer-Encoding", "chunked");
  request.SetHeader("X-Token", "first");
  // Differs from the name above only in case, so it must not add a second entry to the signed
  // list.
  request.SetHeader("x-token", "lower duplicate");
  request.SetRetryHeader("X-Token", "retried");
  struct Case {
    bool retry;
    const char* list;
  };
  // The semicolons on both sides make this a check of the whole list: x-token once, and none of
  // the three other headers. The retry flag changes the value signed, not the list.
  for (const Case& c : {Case{false, ";x-token;"}, Case{true, ";x-token;"}}) {
    const std::string value = request.Signature("Signature", TestKeys(), c.retry);
    EXPECT_NE(value.find(c.list), std::string::npos) << value;
  }
  // With retry, the retry value is the one signed: it equals signing Headers holding only that value.
  const std::string retried = request.Signature("Signature", TestKeys(), true);
  ApiServerHttpRequest& plain = Request("http://api/api/x");
  plain.SetHeader("X-Token", "retried");
  EXPECT_EQ(retried, plain.Signature("Signature", TestKeys(), false));
  EXPECT_NE(request.Signature("Signature", TestKeys(), false), retried);
}

TEST(SignatureDate, UnixTimes_FormatAsCompactUtc) {
  EXPECT_EQ(net::SignatureDate(0), "19700101T000000Z");
  EXPECT_EQ(net::SignatureDate(1700000000), "20231114T221320Z");
  // A leap day in a century year, which exists because 2000 is divisible by 400.
  EXPECT_EQ(net::SignatureDate(951782400), "20000229T000000Z");
  // Times before 1970 must round down to the previous day; dividing towards zero would give day 0
  // with a negative time of day.
  EXPECT_EQ(net::SignatureDate(-1), "19691231T235959Z");
  // Against the C library across four centuries, leap days and second boundaries included.
  for (std::int64_t t = -2208988800; t < 11000000000; t += 7777777 + 86399) {
    // The step is 7864176 seconds, which is 91 days, 29 minutes and 36 seconds, so the time of day
    // moves along with the date from sample to sample.
    const std::time_t time = static_cast<std::time_t>(t);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char expected[32];
    std::strftime(expected, sizeof expected, "%Y%m%dT%H%M%SZ", &utc);
    ASSERT_EQ(net::SignatureDate(t), expected) << t;
  }
}

TEST_F(ApiSignatureTest, Datagram_CarriesMd5OfPayloadSecretUserLengthAndLabel) {
  ApiServerUdpRequest* request = m_manager->CreateApiServerUdpRequest(7, "udp://api", 100, 0);
  net::BufferBlockWriter writer;
  writer.Init(&request->ReqDatagram);
  writer.writeMessageId(1);
  writer.write(std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'});
  // Set by hand because the writer fills the datagram directly.
  request->BodyLength = 5;
  request->Signature(TestKeys());
  // The writer put 13 bytes in, five of them the payload, and Signature appends the 16 bytes of
  // the MD5. This is an assertion because subspan(13) below relies on the size.
  ASSERT_EQ(request->ReqDatagram.Bytes, 13 + 16);
  ASSERT_TRUE(request->Hash.has_value());
  const auto tail = request->ReqDatagram.Valid().subspan(13);
  EXPECT_EQ(net::Hex(tail), "a88b5adae92ee645163493dd8137d504");
  EXPECT_EQ(net::Hex(*request->Hash), "a88b5adae92ee645163493dd8137d504");
  // Released here because m_created holds HTTP requests only.
  m_manager->ReleaseApiServerUdpRequest(request);
}

}  // namespace
}  // namespace harbor::net::testing
