/*
 * Answers content folder checks over HTTP and lets a second route override the coming answers.
 * ServeCheck takes a request through the signature check, the body reader and Answer; the first
 * step that fails decides the response, and the call is recorded either way. Answer prefers a
 * pending forced answer, otherwise it finds a roll-out by version and channel and tests the user
 * against it. Keys and settings are const after construction and read without a lock, while the
 * forced answer, the told set and the recorded calls share m_lock. That mutex is not recursive, so
 * Answer and TakeForced must be entered without holding it.
 */
#include "devserver/gray_release_service.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "devserver/api_signature_check.h"
#include "engine/log.h"
#include "engine/settings.h"

namespace harbor::devserver {
namespace {

// Accepts a whole decimal number and nothing else: from_chars stops at the first foreign
// character, so "12x" is caught by comparing the end pointer, and a value too large for long long
// comes back as an error. Leading spaces and a plus sign are refused too.
std::optional<long long> ParseInt(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Version and folder are required, and a percent outside 0..100 rejects the whole roll-out.
// Entries of "users" that are not unsigned integers are skipped one by one instead.
std::optional<RollOut> ReadRollOut(const rapidjson::Value& value) {
  if (!value.IsObject()) return std::nullopt;
  const auto version = value.FindMember("version");
  const auto folder = value.FindMember("folder");
  if (version == value.MemberEnd() || !version->value.IsString() || folder == value.MemberEnd() ||
      !folder->value.IsString())
    return std::nullopt;
  RollOut rollOut;
  rollOut.version = version->value.GetString();
  rollOut.folder = folder->value.GetString();
  // Without a percent the default of 0 stays, so just the listed users are selected.
  if (const auto percent = value.FindMember("percent"); percent != value.MemberEnd()) {
    if (!percent->value.IsInt() || percent->value.GetInt() < 0 || percent->value.GetInt() > 100) return std::nullopt;
    rollOut.percent = percent->value.GetInt();
  }
  if (const auto users = value.FindMember("users"); users != value.MemberEnd() && users->value.IsArray()) {
    for (const auto& user : users->value.GetArray())
      if (user.IsUint64()) rollOut.users.push_back(user.GetUint64());
  }
  if (const auto channels = value.FindMember("channels"); channels != value.MemberEnd() && channels->value.IsArray()) {
    for (const auto& channel : channels->value.GetArray())
      if (channel.IsInt64()) rollOut.channels.push_back(channel.GetInt64());
  }
  return rollOut;
}

// Leaves out a member whose optional is empty, which is how the answer without "rcode" is made. An
// empty string still counts as a folder and is written as "".
std::string AnswerJson(std::optional<int> rcode, const std::optional<std::string>& folder) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> out(buffer);
  out.StartObject();
  if (rcode) {
    out.Key("rcode");
    out.Int(*rcode);
  }
  if (folder) {
    out.Key("folder");
    out.String(folder->c_str());
  }
  out.EndObject();
  return buffer.GetString();
}

// The four members the client writes; false when the body is no such object.
bool ReadCheckBody(const std::string& body, GrayReleaseCall& call) {
  // The call is filled in only after all four members have passed, so a refused body leaves its
  // user id, version, folder and channel at their defaults in the record.
  rapidjson::Document document;
  document.Parse(body.c_str(), body.size());
  if (document.HasParseError() || !document.IsObject()) return false;
  const auto userId = document.FindMember("userid");
  const auto version = document.FindMember("version");
  const auto folder = document.FindMember("folder_version");
  const auto channel = document.FindMember("channel");
  const auto end = document.MemberEnd();
  if (userId == end || !userId->value.IsUint64() || version == end || !version->value.IsString() || folder == end ||
      !folder->value.IsString() || channel == end || !channel->value.IsInt64())
    return false;
  call.userId = userId->value.GetUint64();
  call.version = version->value.GetString();
  call.folderVersion = folder->value.GetString();
  call.channel = channel->value.GetInt64();
  return true;
}

}  // namespace

GrayReleaseSettings GrayReleaseSettings::FromSettings(const engine::Settings& settings) {
  GrayReleaseSettings gray;
  // The current value is handed in as the fallback, which keeps the default in one place, the
  // struct.
  gray.allowedSkewSeconds = settings.GetInt("devserver.grayRelease.allowedSkewSeconds", gray.allowedSkewSeconds);
  gray.force = settings.GetString("devserver.grayRelease.force");
  const rapidjson::Value* rollOuts = settings.Find("devserver.grayRelease.rollOuts");
  if (rollOuts == nullptr || !rollOuts->IsArray()) return gray;
  for (const auto& value : rollOuts->GetArray()) {
    // Each entry is judged alone: a malformed one is logged and the later ones are still read, in
    // their order, which FindRollOut depends on.
    if (auto rollOut = ReadRollOut(value)) {
      gray.rollOuts.push_back(std::move(*rollOut));
    } else {
      engine::Log::Error("Failed to read a gray-release roll-out: it needs a version, a folder and a percent of 0..100.");
    }
  }
  return gray;
}

// Works from the outside in: first the "*<times>" suffix is cut off, then the word is split from
// its argument. "rcode:0:2.20.3*2" gives times 2, the word "rcode" and the argument "0:2.20.3",
// which splits again into rcode 0 and folder "2.20.3".
std::optional<ForcedAnswer> ParseForcedAnswer(std::string_view text) {
  ForcedAnswer answer;
  // The last star is taken, so an earlier one stays part of the text. Zero is refused as a count
  // because TakeForced counts down to zero and treats values below it as unlimited.
  if (const std::size_t star = text.rfind('*'); star != std::string_view::npos) {
    const auto times = ParseInt(text.substr(star + 1));
    if (!times || *times <= 0 || *times > 1000000) return std::nullopt;
    answer.times = static_cast<int>(*times);
    text = text.substr(0, star);
  }
  const std::size_t colon = text.find(':');
  // When there is no colon, substr with npos yields the whole text as the word.
  const std::string_view word = text.substr(0, colon);
  const std::optional<std::string_view> argument =
      colon == std::string_view::npos ? std::nullopt : std::optional(text.substr(colon + 1));
  if (word == "rcode" && argument) {
    const std::size_t second = argument->find(':');
    const auto rcode = ParseInt(argument->substr(0, second));
    // The range is checked on the long long, before the cast, so the value fits an int.
    if (!rcode || *rcode < -1000000 || *rcode > 1000000) return std::nullopt;
    answer.kind = ForcedAnswer::Kind::Rcode;
    answer.rcode = static_cast<int>(*rcode);
    // A second colon with nothing after it sets an empty folder, which differs from no folder:
    // Answer fills in a default for the latter only.
    if (second != std::string_view::npos) answer.folder = std::string(argument->substr(second + 1));
    return answer;
  }
  if (word == "no-rcode") {
    answer.kind = ForcedAnswer::Kind::MissingRcode;
    if (argument) answer.folder = std::string(*argument);
    return answer;
  }
  if (word == "status" && argument) {
    const auto status = ParseInt(*argument);
    if (!status || *status < 100 || *status > 599) return std::nullopt;
    answer.kind = ForcedAnswer::Kind::Status;
    answer.status = static_cast<int>(*status);
    return answer;
  }
  // The remaining words take no argument, so "empty:1" is malformed. "rcode" and "status" without
  // an argument also get this far and fail as unknown words below.
  if (argument) return std::nullopt;
  if (word == "empty") answer.kind = ForcedAnswer::Kind::EmptyBody;
  else if (word == "not-json") answer.kind = ForcedAnswer::Kind::NotJson;
  else if (word == "server-time") answer.kind = ForcedAnswer::Kind::ServerTime;
  else return std::nullopt;
  return answer;
}

GrayReleaseService::GrayReleaseService(net::SigningKeys keys, GrayReleaseSettings settings)
    : m_keys(std::move(keys)), m_settings(std::move(settings)) {
  // m_forced is written here without the lock, since no other thread can reach the object until it
  // is constructed. Unreadable text leaves it unset, and checks get their regular answers.
  if (m_settings.force.empty()) return;
  m_forced = ParseForcedAnswer(m_settings.force);
  if (!m_forced) engine::Log::Error("Failed to read 'devserver.grayRelease.force' ('" + m_settings.force + "'): ignored.");
}

std::int64_t GrayReleaseService::Now() const {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(now).count() + m_clockOffset.load();
}

// Both handlers capture this, so the service must outlive the server's handling of requests.
void GrayReleaseService::Mount(httplib::Server& server) {
  server.Post(std::string(kCheckPath), [this](const httplib::Request& request, httplib::Response& response) {
    ServeCheck(request, response);
  });
  server.Post(std::string(kForcePath), [this](const httplib::Request& request, httplib::Response& response) {
    if (request.body.empty()) {
      ClearForce();
      response.set_content("cleared", "text/plain");
    } else if (const auto answer = ParseForcedAnswer(request.body)) {
      Force(*answer);
      response.set_content("forced", "text/plain");
    } else {
      response.status = 400;
      response.set_content("unknown answer", "text/plain");
    }
  });
}

void GrayReleaseService::Force(ForcedAnswer answer) {
  std::lock_guard lock(m_lock);
  m_forced = std::move(answer);
}

void GrayReleaseService::ClearForce() {
  std::lock_guard lock(m_lock);
  m_forced.reset();
}

// Returns a copy made under the lock, so the caller can walk it while further checks are recorded.
std::vector<GrayReleaseCall> GrayReleaseService::calls() const {
  std::lock_guard lock(m_lock);
  return m_calls;
}

void GrayReleaseService::ServeCheck(const httplib::Request& request, httplib::Response& response) {
  GrayReleaseCall call;
  call.clientHeader = request.get_header_value("Pebble-Client");
  call.envStaging = request.get_header_value("Env-Staging");
  call.schemaName = request.get_header_value("Schema-Name");
  // Read once, so the time sent in "server-time" is the very one the signature was checked
  // against.
  const std::int64_t now = Now();
  const SignatureCheck check = CheckSignature(request, m_keys, now, m_settings.allowedSkewSeconds);
  // The clock goes with the answers and with a refused date, which a re-send signed with it mends;
  // not with refusals of a bad signature or body.
  bool withClock = false;
  // A forced answer is taken only inside Answer, so a check refused here or for its body does not
  // use up one of its times.
  if (!check.ok()) {
    call.status = check.status;
    call.reason = check.reason;
    call.body = check.reason;
    withClock = check.status == 400;
  } else if (!ReadCheckBody(request.body, call)) {
    call.status = 400;
    call.reason = "malformed body";
    call.body = call.reason;
  } else {
    const CheckAnswer answer = Answer(call);
    call.status = answer.status;
    call.body = answer.body;
    withClock = answer.withClock;
  }
  response.status = call.status;
  if (withClock) response.set_header("server-time", std::to_string(now));
  response.set_content(call.body, call.status == 200 ? "application/json" : "text/plain");
  // The lock is taken only now because Answer locks the same mutex. The call is moved last, after
  // the response has been built from it.
  std::lock_guard lock(m_lock);
  m_calls.push_back(std::move(call));
}

GrayReleaseService::CheckAnswer GrayReleaseService::Answer(const GrayReleaseCall& call) {
  // The pointer refers into the const settings, so it stays valid without the lock.
  const RollOut* rollOut = FindRollOut(call.version, call.channel);
  if (auto forced = TakeForced()) {
    // The kind is tested along with this below, because rcode is 0 by default for the other kinds
    // as well. Without a matching roll-out the client is told the folder it already has.
    const bool toldFolder = forced->rcode == 0 || forced->rcode == 1;
    std::optional<std::string> folder = forced->folder;
    if (!folder && forced->kind == ForcedAnswer::Kind::Rcode && toldFolder) {
      folder = rollOut != nullptr ? rollOut->folder : call.folderVersion;
    }
    switch (forced->kind) {
      case ForcedAnswer::Kind::Rcode: return {200, AnswerJson(forced->rcode, folder), true};
      case ForcedAnswer::Kind::MissingRcode: return {200, AnswerJson(std::nullopt, folder), true};
      case ForcedAnswer::Kind::EmptyBody: return {200, {}, true};
      case ForcedAnswer::Kind::NotJson: return {200, "<html>gateway</html>", true};
      case ForcedAnswer::Kind::ServerTime: return {400, "signature date is off", true};
      case ForcedAnswer::Kind::Status: return {forced->status, "forced answer", false};
    }
  }
  // The remainder is 0..99, so percent 0 selects nobody by id and 100 selects everybody. User
  // 12345 has remainder 45 and is selected from percent 46 upward; raising the percent keeps those
  // already selected.
  const bool selected =
      rollOut != nullptr && (std::find(rollOut->users.begin(), rollOut->users.end(), call.userId) != rollOut->users.end() ||
                             static_cast<int>(call.userId % 100) < rollOut->percent);
  if (!selected) return {200, AnswerJson(static_cast<int>(GrayRcode::NotSelected), call.version), true};
  std::lock_guard lock(m_lock);
  // The insert stands first so that it runs even for a client already on the folder: that client
  // gets NotFirstSelected and is marked as told. Under the lock, just one of several simultaneous
  // checks by a user sees the insert succeed. Forced answers return earlier and leave m_told
  // untouched.
  const bool first = m_told.insert({call.userId, rollOut->folder}).second && call.folderVersion != rollOut->folder;
  const GrayRcode rcode = first ? GrayRcode::FirstSelected : GrayRcode::NotFirstSelected;
  return {200, AnswerJson(static_cast<int>(rcode), rollOut->folder), true};
}

std::optional<ForcedAnswer> GrayReleaseService::TakeForced() {
  std::lock_guard lock(m_lock);
  if (!m_forced) return std::nullopt;
  // Copied before counting down, since the reset may destroy the stored answer. With times 1 the
  // count reaches 0 and the next check is answered normally; -1 is never counted down.
  ForcedAnswer answer = *m_forced;
  if (m_forced->times > 0 && --m_forced->times == 0) m_forced.reset();
  return answer;
}

// The first match in settings order wins, even if its percent then leaves the user out. A roll-out
// for certain channels must therefore come before one of the same version for every channel.
const RollOut* GrayReleaseService::FindRollOut(const std::string& version, std::int64_t channel) const {
  for (const RollOut& rollOut : m_settings.rollOuts) {
    if (rollOut.version != version) continue;
    if (rollOut.channels.empty() ||
        std::find(rollOut.channels.begin(), rollOut.channels.end(), channel) != rollOut.channels.end())
      return &rollOut;
  }
  return nullptr;
}

}  // namespace harbor::devserver
