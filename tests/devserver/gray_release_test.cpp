// The dev backend's gray-release service over loopback, checked with the client's own signed
// requests: roll-out assignment, every forced answer, the server-time 400 and refused requests.
#include <gtest/gtest.h>
#include <httplib.h>

#include <optional>
#include <string>

#include "devserver/api_service.h"
#include "devserver/dev_server.h"
#include "devserver/gray_release_service.h"
#include "engine/settings.h"
#include "net/net_test_support.h"

namespace harbor::devserver {
namespace {

using net::testing::kApiHttp;
using net::ResultCode;

// What the client saw of one check.
struct Seen {
  ResultCode rcode = ResultCode::Unknown;
  int status = 0;
  std::string body;
  std::optional<std::string> serverTime;
  // Counts runs of the completion callback, so a check that was re-sent after a 400 ends with 2
  // here.
  int completions = 0;
};

// The field order matters, because the tests fill this by position. Check({777}) sets the user
// alone and leaves version 2.20.0, folder 2.20.0 and channel 60, which is what the first roll-out
// of TestRollOuts matches.
struct CheckBody {
  std::uint64_t user = 0;
  std::string version = "2.20.0";
  std::string folder = "2.20.0";
  int channel = 60;
};

// Strings go in without escaping, and the malformed-body test depends on that: the version 2.20"0
// closes its JSON string early.
std::string BodyText(const CheckBody& b) {
  // Written the way the client writes it: by concatenation.
  return "{\"userid\":" + std::to_string(b.user) + ",\"version\":\"" + b.version + "\",\"folder_version\":\"" + b.folder +
         "\",\"channel\":" + std::to_string(b.channel) + "}";
}

// The first roll-out takes 30 percent of the users plus user 777, who would be outside the share
// (777 % 100 = 77). The second takes 100 percent, but for channel 501, so that a user on channel
// 60 can be shown to miss it.
GrayReleaseSettings TestRollOuts() {
  GrayReleaseSettings settings;
  settings.rollOuts.push_back({"2.20.0", "2.20.3", 30, {777}, {}});
  settings.rollOuts.push_back({"2.19.0", "2.19.9", 100, {}, {501}});
  return settings;
}

class GrayReleaseTest : public net::testing::NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    // The service gets the same TestKeys that the client signs with by default. Changing one side
    // alone is how the bad-signature test gets its 401.
    m_gray = &m_server.Add(std::make_unique<GrayReleaseService>(net::testing::TestKeys(), TestRollOuts()));
    m_api = &m_server.Add(std::make_unique<ApiService>(net::testing::TestKeys()));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with m_manager
    // still null.
    ASSERT_TRUE(m_server.Start());
    m_manager = &StartManager(m_server.baseUrl());
  }

  // One check as the client sends it: user 0 in the key chain, the given clock, retry count 1.
  // `resync` re-sends once with the answer's "server-time" after a 400, as the client does.
  Seen Check(const CheckBody& body, std::int64_t serverTime, bool resync = false,
             std::string_view path = GrayReleaseService::kCheckPath) {
    net::ApiServerHttpRequest* request =
        m_manager->CreateApiServerHttpRequest(0, serverTime, std::string(kApiHttp) + std::string(path), 8000, 1);
    request->SetHeader("Content-Type", "application/octet-stream");
    request->SetHeader("Pebble-Client", "ver(1.0);game(saffron#C60#2.20.0#abroad);app(0)");
    request->SetRequestString(BodyText(body));
    Seen seen;
    // The callback writes into this call's locals by reference, which is why Check pumps for the
    // completions before it returns.
    request->SetCallback([&] {
      ++seen.completions;
      seen.rcode = request->Rcode;
      seen.status = request->Status;
      seen.body = request->GetResponseString();
      const auto clock = request->ResponseHeaders.find("server-time");
      seen.serverTime = clock == request->ResponseHeaders.end() ? std::nullopt : std::optional(clock->second);
      // The test for the first completion limits the resend to one: a second 400 is recorded and
      // not sent again.
      if (resync && seen.completions == 1 && request->Status == 400 && seen.serverTime) {
        request->ServerTime = std::stoll(*seen.serverTime);
        // The same request object serves the second completion too, so it is retained before it is
        // sent again from inside its own callback.
        request->Retain();
        request->Send();
      }
    });
    request->Send();
    const int expected = resync ? 2 : 1;
    // With resync two completions are expected, but a first answer other than 400 causes no
    // resend. The second half of the condition ends the wait then, instead of letting it run into
    // the time limit.
    EXPECT_TRUE(PumpUntil([&] { return seen.completions >= expected || (seen.completions == 1 && seen.status != 400); }));
    // Leaves time for a surplus completion to arrive, so that a test comparing the completion
    // count would notice it.
    PumpFor(std::chrono::milliseconds(20));
    return seen;
  }

  // Takes the time from the service itself, so the two clocks agree and the date check does not
  // get in the way of what the test is about.
  Seen Check(const CheckBody& body) { return Check(body, m_gray->Now()); }

  DevServer m_server;
  // The server took ownership through Add, so this pointer and m_api are good for as long as
  // m_server lives.
  GrayReleaseService* m_gray = nullptr;
  ApiService* m_api = nullptr;
  net::WireKitManager* m_manager = nullptr;
};

TEST_F(GrayReleaseTest, RollOut_AssignsFoldersPerUserVersionAndChannel) {
  struct Case {
    CheckBody body;
    std::string answer;
  };
  // The order of the rows matters, since the service remembers whom it told: user 129 gets rcode 0
  // first and 1 on the same request again. User 101 is within the share (1 < 30) but already has
  // the folder, hence 1 at once. With rcode 2 the answer repeats the client's own folder.
  const Case cases[] = {
      {{129, "2.20.0", "2.20.0", 60}, R"({"rcode":0,"folder":"2.20.3"})"},  // 129 % 100 < 30
      {{129, "2.20.0", "2.20.0", 60}, R"({"rcode":1,"folder":"2.20.3"})"},  // told before
      {{101, "2.20.0", "2.20.3", 60}, R"({"rcode":1,"folder":"2.20.3"})"},  // already on the folder
      {{150, "2.20.0", "2.20.0", 60}, R"({"rcode":2,"folder":"2.20.0"})"},  // outside the share
      {{777, "2.20.0", "2.20.0", 60}, R"({"rcode":0,"folder":"2.20.3"})"},  // listed user
      {{5, "2.18.0", "2.18.0", 60}, R"({"rcode":2,"folder":"2.18.0"})"},    // no roll-out for the version
      {{5, "2.19.0", "2.19.0", 60}, R"({"rcode":2,"folder":"2.19.0"})"},    // another channel's roll-out
      {{5, "2.19.0", "2.19.0", 501}, R"({"rcode":0,"folder":"2.19.9"})"},
  };
  for (const Case& c : cases) {
    const Seen seen = Check(c.body);
    // This is the client's result for the HTTP exchange, not the "rcode" inside the body, so it is
    // Succeeded even for rows answered with rcode 2.
    EXPECT_EQ(seen.rcode, ResultCode::Succeeded) << BodyText(c.body);
    EXPECT_EQ(seen.body, c.answer) << BodyText(c.body);
    EXPECT_TRUE(seen.serverTime.has_value());
  }
  const auto calls = m_gray->calls();
  ASSERT_EQ(calls.size(), std::size(cases));
  EXPECT_EQ(calls[0].userId, 129u);
  EXPECT_EQ(calls[0].folderVersion, "2.20.0");
  EXPECT_EQ(calls[0].clientHeader, "ver(1.0);game(saffron#C60#2.20.0#abroad);app(0)");
  EXPECT_TRUE(m_api->calls().empty());  // the API service's catch-all did not take the route
}

TEST_F(GrayReleaseTest, ForcedAnswers_AreServedForTheirCountThenTheRollOutAgain) {
  struct Case {
    std::string force;
    ResultCode rcode;
    int status;
    std::string body;
    bool clock;
  };
  // A forced rcode 0 without a folder still names 2.20.3, the roll-out's target, although user 150
  // is outside the share. A folder after the second colon replaces it, as 2.21.0 does. The last
  // column says whether a "server-time" header is expected, which the forced 503 lacks.
  const Case cases[] = {
      {"rcode:0", ResultCode::Succeeded, 200, R"({"rcode":0,"folder":"2.20.3"})", true},
      {"rcode:1:2.21.0", ResultCode::Succeeded, 200, R"({"rcode":1,"folder":"2.21.0"})", true},
      {"rcode:2", ResultCode::Succeeded, 200, R"({"rcode":2})", true},
      {"rcode:3", ResultCode::Succeeded, 200, R"({"rcode":3})", true},
      {"rcode:7", ResultCode::Succeeded, 200, R"({"rcode":7})", true},
      {"no-rcode:2.20.9", ResultCode::Succeeded, 200, R"({"folder":"2.20.9"})", true},
      {"empty", ResultCode::Succeeded, 200, "", true},
      {"not-json", ResultCode::Succeeded, 200, "<html>gateway</html>", true},
      {"server-time", ResultCode::Not2xx, 400, "signature date is off", true},
      {"status:503", ResultCode::Not2xx, 503, "forced answer", false},
  };
  for (const Case& c : cases) {
    // The count of 1 uses the forced answer up on the first check, so the second check of the
    // round shows the normal roll-out.
    auto answer = ParseForcedAnswer(c.force + "*1");
    ASSERT_TRUE(answer) << c.force;
    m_gray->Force(*answer);
    const Seen forced = Check({150});
    EXPECT_EQ(forced.rcode, c.rcode) << c.force;
    EXPECT_EQ(forced.status, c.status) << c.force;
    EXPECT_EQ(forced.body, c.body) << c.force;
    EXPECT_EQ(forced.serverTime.has_value(), c.clock) << c.force;
    // User 150 is outside the share (50 >= 30) and gets rcode 2 even after the forced rcode 0, so
    // a forced answer does not count as an assignment.
    EXPECT_EQ(Check({150}).body, R"({"rcode":2,"folder":"2.20.0"})") << "after " << c.force;
  }
}

TEST_F(GrayReleaseTest, StaleClock_Gets400WithServerTimeAndTheResignedResendIsAnswered) {
  m_gray->SetClockOffset(-7200);  // the client's clock runs two hours ahead of the server's
  // Now() follows the offset just set, so the client's time is 7200 seconds past the service's.
  // The resend then carries the service's own time from the header.
  const std::int64_t clientClock = m_gray->Now() + 7200;
  const Seen seen = Check({777}, clientClock, true);
  EXPECT_EQ(seen.completions, 2);
  EXPECT_EQ(seen.rcode, ResultCode::Succeeded);
  // An rcode of 0 rather than 1 also shows that the refused first request did not mark user 777 as
  // told.
  EXPECT_EQ(seen.body, R"({"rcode":0,"folder":"2.20.3"})");
  const auto calls = m_gray->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].status, 400);
  EXPECT_EQ(calls[0].reason, "signature date is off");
  EXPECT_EQ(calls[1].status, 200);
}

TEST_F(GrayReleaseTest, BadSignatureOrBody_IsRefusedWithoutServerTime) {
  // Signed with another secret.
  net::NetworkSettings::Global().Keys.Secret[0] ^= 1;
  const Seen wrongKey = Check({129});
  // The keys are global and must be put back before the next check. With the wrong secret it would
  // end in 401 and never reach the body.
  net::NetworkSettings::Global().Keys = net::testing::TestKeys();
  EXPECT_EQ(wrongKey.status, 401);
  EXPECT_EQ(wrongKey.body, "wrong signature");
  EXPECT_FALSE(wrongKey.serverTime);

  // A version with a quote breaks the client's unescaped JSON.
  const Seen malformed = Check({129, "2.20\"0"});
  EXPECT_EQ(malformed.status, 400);
  EXPECT_EQ(malformed.body, "malformed body");
  // A stale clock gives status 400 as well. The missing header tells the two apart and keeps a
  // client from re-sending a body that would fail again.
  EXPECT_FALSE(malformed.serverTime);

  // A plain HTTP client goes round the request manager, so nothing adds a signature.
  httplib::Client raw("127.0.0.1", m_server.port());
  const auto unsigned_ = raw.Post(std::string(GrayReleaseService::kCheckPath), BodyText({129}), "application/octet-stream");
  ASSERT_TRUE(unsigned_);
  EXPECT_EQ(unsigned_->status, 401);
  EXPECT_EQ(unsigned_->body, "no signature");
}

TEST_F(GrayReleaseTest, ControlRoute_ForcesAndClearsAnswers) {
  httplib::Client control("127.0.0.1", m_server.port());
  const std::string path(GrayReleaseService::kForcePath);
  ASSERT_EQ(control.Post(path, "rcode:3", "text/plain")->status, 200);
  EXPECT_EQ(Check({777}).body, R"({"rcode":3})");
  EXPECT_EQ(Check({777}).body, R"({"rcode":3})");  // no count: until cleared
  // An empty body clears the forced answer. The next check gets rcode 0, so the two forced answers
  // before it left user 777 untold.
  ASSERT_EQ(control.Post(path, "", "text/plain")->status, 200);
  EXPECT_EQ(Check({777}).body, R"({"rcode":0,"folder":"2.20.3"})");
  EXPECT_EQ(control.Post(path, "rcode:banana", "text/plain")->status, 400);
}

TEST(GrayReleaseSettingsTest, ForcedAnswerTexts_ParseOrAreRefused) {
  struct Case {
    std::string text;
    bool ok;
    ForcedAnswer::Kind kind;
    int number;  // rcode or status
    int times;
  };
  // Without a "*" count, times is -1. Rows with ok false carry fillers in the last three columns,
  // which the loop skips.
  const Case cases[] = {
      {"rcode:0", true, ForcedAnswer::Kind::Rcode, 0, -1},
      {"rcode:-4*3", true, ForcedAnswer::Kind::Rcode, -4, 3},
      {"status:500*2", true, ForcedAnswer::Kind::Status, 500, 2},
      {"server-time*1", true, ForcedAnswer::Kind::ServerTime, 0, 1},
      {"no-rcode", true, ForcedAnswer::Kind::MissingRcode, 0, -1},
      {"rcode", false, {}, 0, 0},
      {"rcode:", false, {}, 0, 0},
      {"rcode:1x", false, {}, 0, 0},
      {"status:99", false, {}, 0, 0},
      {"empty:x", false, {}, 0, 0},
      {"server-time*0", false, {}, 0, 0},
      {"teapot", false, {}, 0, 0},
  };
  for (const Case& c : cases) {
    const auto answer = ParseForcedAnswer(c.text);
    ASSERT_EQ(answer.has_value(), c.ok) << c.text;
    if (!answer) continue;
    EXPECT_EQ(answer->kind, c.kind) << c.text;
    // One column serves both numbers: 500 is compared with status for "status:500*2", and -4 with
    // rcode for "rcode:-4*3". Kinds without a number expect an rcode of 0.
    EXPECT_EQ(answer->kind == ForcedAnswer::Kind::Status ? answer->status : answer->rcode, c.number) << c.text;
    EXPECT_EQ(answer->times, c.times) << c.text;
  }
  EXPECT_EQ(ParseForcedAnswer("rcode:1:2.21.0")->folder, "2.21.0");
}

TEST(GrayReleaseSettingsTest, FromSettings_ReadsRollOutsAndSkipsMalformedOnes) {
  const auto settings = engine::Settings::FromJson(R"({"devserver":{"grayRelease":{
      "allowedSkewSeconds": 60, "force": "rcode:3",
      "rollOuts": [
        {"version": "2.20.0", "folder": "2.20.3", "percent": 50, "users": [123], "channels": [60, 501]},
        {"version": "2.20.1", "folder": "2.20.4", "percent": 101},
        {"folder": "2.20.5"}
      ]}}})");
  const GrayReleaseSettings gray = GrayReleaseSettings::FromSettings(settings);
  EXPECT_EQ(gray.allowedSkewSeconds, 60);
  EXPECT_EQ(gray.force, "rcode:3");
  // One of the three entries survives: the second asks for 101 percent and the third has no
  // version.
  ASSERT_EQ(gray.rollOuts.size(), 1u);
  EXPECT_EQ(gray.rollOuts[0].folder, "2.20.3");
  EXPECT_EQ(gray.rollOuts[0].percent, 50);
  EXPECT_EQ(gray.rollOuts[0].users, (std::vector<std::uint64_t>{123}));
  EXPECT_EQ(gray.rollOuts[0].channels, (std::vector<std::int64_t>{60, 501}));
}

TEST(GrayReleaseSettingsTest, DevSettingsFile_HasARollOutForThePackagedVersion) {
  // Reads the real settings file from the source tree, so an edit to config/dev.json can fail this
  // test.
  const auto settings = engine::Settings::LoadFile(std::string(HARBOR_SOURCE_DIR) + "/config/dev.json");
  const GrayReleaseSettings gray = GrayReleaseSettings::FromSettings(settings);
  ASSERT_FALSE(gray.rollOuts.empty());
  EXPECT_EQ(gray.rollOuts[0].version, "2.20.0");
  EXPECT_TRUE(gray.force.empty());
}

}  // namespace
}  // namespace harbor::devserver
