// The gray-release service of the local development backend: answers the client's signed content
// folder check with the folder its player is to use, from staged roll-outs set in the settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/dev_server.h"
#include "net/signing/request_signing.h"

namespace harbor::engine {
class Settings;
}

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace harbor::devserver {

// The answer codes the client reads from "rcode".
enum class GrayRcode : int {
  FirstSelected = 0,     // in the roll-out, told so for the first time
  NotFirstSelected = 1,  // in the roll-out again
  NotSelected = 2,       // not in it: the folder is the client's in-package version
  Error = 3,             // the service failed
};

// A new content release rolled out to part of the players of one in-package version.
struct RollOut {
  std::string version;                // the in-package version it applies to ("2.20.0")
  std::string folder;                 // the content folder of the release ("2.20.3")
  int percent = 0;                    // user ids with id % 100 below this are selected (0..100)
  std::vector<std::uint64_t> users;   // always selected
  std::vector<std::int64_t> channels; // distribution channels it applies to; empty: every one
};

struct GrayReleaseSettings {
  std::vector<RollOut> rollOuts;
  std::int64_t allowedSkewSeconds = 300;
  std::string force;  // a forced answer in the text form of ParseForcedAnswer; empty: none

  // Reads "devserver.grayRelease" (rollOuts, allowedSkewSeconds, force); missing values keep the
  // defaults, a malformed roll-out is skipped with an error in the log.
  static GrayReleaseSettings FromSettings(const engine::Settings& settings);
};

// An answer forced on the next `times` checks (-1: every one until cleared), so that clients can be
// tested against each outcome. The signature is still checked first.
struct ForcedAnswer {
  enum class Kind {
    Rcode,        // 200 {"rcode":<rcode>,"folder":<folder>}; any number, also ones the client does not know
    MissingRcode, // 200 {"folder":<folder>}
    EmptyBody,    // 200 with no body
    NotJson,      // 200 with a body that is no JSON object
    ServerTime,   // 400 with "server-time", as for a signature dated off the server clock
    Status,       // <status> with a short text body
  };
  Kind kind = Kind::Rcode;
  int rcode = 0;
  std::optional<std::string> folder;  // none: the roll-out's folder for rcodes 0 and 1, else none
  int status = 500;
  int times = -1;
};

// "rcode:<n>[:<folder>]", "no-rcode[:<folder>]", "empty", "not-json", "server-time" or
// "status:<n>", optionally followed by "*<times>" ("server-time*1"); none when malformed.
std::optional<ForcedAnswer> ParseForcedAnswer(std::string_view text);

// One check as the service saw it.
struct GrayReleaseCall {
  std::uint64_t userId = 0;
  std::string version;
  std::string folderVersion;
  std::int64_t channel = 0;
  std::string clientHeader;  // "Pebble-Client"
  std::string envStaging;    // "Env-Staging", empty when absent
  std::string schemaName;    // "Schema-Name", empty when absent
  int status = 0;
  std::string body;          // the answer's body
  std::string reason;        // why it was refused, empty when answered
};

// Thread-safe: the route runs on the server's threads while tests and the control route force
// answers and move the clock.
//
// Route (Mount): POST /api/checkupdate, signed as every API request (user id 0 when no "User-Id"
// header). Body: {"userid":<n>,"version":"<in-package version>","folder_version":"<folder>",
// "channel":<n>}. Answers 200 {"rcode":<n>,"folder":"<folder>"} with a "server-time" header; 400
// with "server-time" when the signature's date is off; 401 for a bad signature; 400 for a body
// that is no such object. Control: POST /__devserver/gray-release/force with a ParseForcedAnswer
// text as body sets the forced answer, an empty body clears it.
class GrayReleaseService : public DevService {
 public:
  static constexpr std::string_view kCheckPath = "/api/checkupdate";
  static constexpr std::string_view kForcePath = "/__devserver/gray-release/force";

  GrayReleaseService(net::SigningKeys keys, GrayReleaseSettings settings);

  std::string_view name() const override { return "gray-release"; }
  void Mount(httplib::Server& server) override;

  void Force(ForcedAnswer answer);
  void ClearForce();
  // The server clock in Unix seconds: the system clock plus this offset.
  void SetClockOffset(std::int64_t seconds) { m_clockOffset.store(seconds); }
  std::int64_t Now() const;

  std::vector<GrayReleaseCall> calls() const;

 private:
  struct CheckAnswer {
    int status = 200;
    std::string body;
    bool withClock = false;  // sends "server-time"
  };

  void ServeCheck(const httplib::Request& request, httplib::Response& response);
  // The answer for a signed, well-formed check.
  CheckAnswer Answer(const GrayReleaseCall& call);
  std::optional<ForcedAnswer> TakeForced();
  // The roll-out that applies to this version and channel, if any.
  const RollOut* FindRollOut(const std::string& version, std::int64_t channel) const;

  const net::SigningKeys m_keys;
  const GrayReleaseSettings m_settings;
  std::atomic<std::int64_t> m_clockOffset{0};

  mutable std::mutex m_lock;
  std::optional<ForcedAnswer> m_forced;
  std::set<std::pair<std::uint64_t, std::string>> m_told;  // user and folder already answered 0
  std::vector<GrayReleaseCall> m_calls;
};

}  // namespace harbor::devserver
