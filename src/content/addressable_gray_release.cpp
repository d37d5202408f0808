// The gray-release folder check: a signed request tells the service which content release this
// player is on; its answer picks the content folder that every rewritten request goes to.
#include <rapidjson/document.h>

#include <charconv>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "boot/config/project_config.h"
#include "content/addressable_manager.h"
#include "engine/engine.h"
#include "engine/json_text.h"
#include "engine/log.h"
#include "monitor/reporting/reporter.h"
#include "net/wirekit_manager.h"

namespace harbor::content {
namespace {

constexpr std::uint32_t kGrayTimeoutMs = 8000;
constexpr std::uint32_t kGrayRetries = 1;

// What the completion callback hands to the waiting task.
struct GrayReleaseRecord {
  bool done = false;
  net::ResultCode rcode = net::ResultCode::Succeeded;
  std::int32_t status = 0;
  std::optional<std::string> error;
  std::optional<std::string> body;
};

std::optional<std::int64_t> ParseInt(const std::string& text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> HeaderValue(const std::map<std::string, std::string>& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(key[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return value;
  }
  return std::nullopt;
}

// The answer as an object of scalar values, each read as text; none when it is not one.
std::optional<std::map<std::string, std::string>> ReadScalarObject(const std::string& body) {
  rapidjson::Document document;
  if (!engine::ParseJsonText(document, body) || !document.IsObject()) return std::nullopt;
  std::map<std::string, std::string> values;
  for (const auto& member : document.GetObject()) {
    const rapidjson::Value& v = member.value;
    std::string text;
    if (v.IsString()) text.assign(v.GetString(), v.GetStringLength());
    else if (v.IsInt64()) text = std::to_string(v.GetInt64());
    else if (v.IsUint64()) text = std::to_string(v.GetUint64());
    else if (v.IsDouble()) text = std::to_string(v.GetDouble());
    else if (v.IsBool()) text = v.GetBool() ? "True" : "False";
    else if (!v.IsNull()) return std::nullopt;
    values[std::string(member.name.GetString(), member.name.GetStringLength())] = text;
  }
  return values;
}

// The body is written by concatenation, as the service expects it byte for byte.
std::string RequestBody(std::int64_t userId, const std::string& folder, int channel) {
  return "{\"userid\":" + std::to_string(userId) + ",\"version\":\"" + boot::ProjectConfig::CLIENT_INPACK_VERSION +
         "\",\"folder_version\":\"" + folder + "\",\"channel\":" + std::to_string(channel) + "}";
}

void SetTestServerHeaders(net::ApiServerHttpRequest& request, const engine::Preferences& prefs) {
  const std::string server = prefs.GetString("SelectedServer", "pebble-test-01");
  if (server == "staging" || server == "prod") request.SetHeader("Env-Staging", server);
  const std::string schema = prefs.GetString("TestServerSchema");
  if (!schema.empty()) request.SetHeader("Schema-Name", schema);
}

// Applies an answer to the folder; false when the body is not an object of scalar values. A folder
// the answer names but that is no single safe name is refused (`refusal` says why; folder unchanged).
bool ApplyAnswer(const std::string& body, std::string& folder, std::string& refusal) {
  const auto values = ReadScalarObject(body);
  if (!values) {
    engine::Log::Error("[GrayRelease]Failed to read the gray-release answer: " + body);
    return false;
  }
  const auto rcodeText = values->find("rcode");
  const auto rcode = rcodeText == values->end() ? std::nullopt : ParseInt(rcodeText->second);
  if (!rcode) {
    engine::Log::Error("[GrayRelease]Check hotfix rcode is null or empty");
    return true;
  }
  switch (*rcode) {
    case static_cast<std::int64_t>(RespRcode::FirstSelected):
    case static_cast<std::int64_t>(RespRcode::NotFirstSelected): {
      const auto given = values->find("folder");
      const std::string named = given == values->end() ? std::string() : given->second;
      // The folder goes into every content address and into the stored preference.
      if (!boot::ProjectConfig::IsSafeFolderName(named)) {
        refusal = "Failed to use the gray-release folder '" + named + "': it is not a single safe name.";
        engine::Log::Error("[GrayRelease]" + refusal);
        break;
      }
      folder = named;
      engine::Log::Info("[GrayRelease]CheckRemoteHotfixFolder succeed, remoteFolder = " + folder);
      break;
    }
    case static_cast<std::int64_t>(RespRcode::NotSelected): folder = boot::ProjectConfig::CLIENT_INPACK_VERSION; break;
    case static_cast<std::int64_t>(RespRcode::Error):
      engine::Log::Error("[GrayRelease]CheckRemoteHotfixFolder response error");
      break;
    default:
      engine::Log::Error("[GrayRelease]CheckRemoteHotfixFolder parse rcode error; rcode = " + std::to_string(*rcode));
  }
  return true;
}

}  // namespace

engine::Task<void> AddressableManager::CheckRemoteHotfixFolder() {
  engine::Engine& engine = engine::Engine::Get();
  std::string folder = boot::ProjectConfig::REMOTE_HOTFIX_FOLDER();
  const std::int64_t userId = engine.prefs().GetInt(boot::ProjectConfig::UserIdKey, 0);
  const std::int64_t serverTime =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto record = std::make_shared<GrayReleaseRecord>();
  if (net::WireKitManager::Instance) {
    net::ApiServerHttpRequest* request =
        net::WireKitManager::Instance->CreateApiServerHttpRequest(0, serverTime, grayReleaseUrl, kGrayTimeoutMs, kGrayRetries);
    request->SetHeader("Content-Type", "application/octet-stream");
    request->SetHeader(boot::ProjectConfig::NET_CLIENT_HEADER_KEY,
                       boot::ProjectConfig::GenerateClientHeader(boot::ProjectConfig::CLIENT_INPACK_VERSION) + ";app(0)");
    if (boot::ProjectConfig::IS_TEST_MODE) SetTestServerHeaders(*request, engine.prefs());
    request->SetRequestString(RequestBody(userId, folder, boot::ProjectConfig::CHANNEL()));
    // After an exchange the request's MaxRetry reads the retries the library made, so the
    // re-sends left are counted here.
    auto resendsLeft = std::make_shared<std::uint32_t>(kGrayRetries);
    request->SetCallback([request, record, resendsLeft] {
      if (request->Rcode == net::ResultCode::Not2xx && request->Status == 400 && *resendsLeft > 0) {
        const auto header = HeaderValue(request->ResponseHeaders, "server-time");
        const auto time = header ? ParseInt(*header) : std::nullopt;
        if (time && *time > 0) {
          // Signed anew with the server's clock; this callback runs again for the re-send.
          request->ServerTime = *time;
          request->MaxRetry = --*resendsLeft;
          request->Retain();
          request->Send();
          return;
        }
      }
      record->done = true;
      record->rcode = request->Rcode;
      record->status = request->Status;
      if (!request->ErrorMsg.empty()) record->error = request->ErrorMsg;
      if (request->Rcode == net::ResultCode::Succeeded) record->body = request->GetResponseString();
    });
    request->Send();
    while (!record->done) co_await engine::NextFrame{};
  } else {
    record->rcode = net::ResultCode::Unavailable;
    record->error = "there is no network manager";
  }

  const auto reportFailure = [&record] {
    monitor::SendBIInfo("net", "gray_f", "",
           "RCODE:" + std::to_string(static_cast<int>(record->rcode)) + ", Status:" + std::to_string(record->status) +
               ", errorMsg:" + record->error.value_or("null"));
  };
  if (record->rcode != net::ResultCode::Succeeded || !record->body || record->body->empty()) {
    reportFailure();
  } else {
    std::string refusal;
    if (!ApplyAnswer(*record->body, folder, refusal)) co_return;
    if (!refusal.empty()) {
      record->error = refusal;
      reportFailure();
    }
  }
  boot::ProjectConfig::SetREMOTE_HOTFIX_FOLDER(folder);
  engine::Log::Info("[GrayRelease]CheckRemoteHotfixFolder finally use folder : " + folder);
}

}  // namespace harbor::content
