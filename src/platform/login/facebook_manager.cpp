/*
 * Signs a user in through the Facebook SDK, fetches the profile and raises a login event with the
 * outcome. Login either reports the cached session at once or starts a chain of OnLoginResult, a
 * profile request and OnProfileResult; without a usable session the event is raised before the
 * profile step. The chain works on the shared State, which the callbacks hold weakly, so answers
 * that come after the manager is gone are dropped. The profile is saved to the preferences, from
 * which a cached login is filled and which Logout clears.
 */
#include "platform/login/facebook_manager.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "engine/engine.h"
#include "engine/json_text.h"
#include "engine/log.h"
#include "platform/platform_interface.h"

namespace harbor::platform {
namespace {

void SavePreference(const char* key, const char* what, const std::string& value) {
  // Without a current engine nothing is stored, and only the log entry is made.
  if (engine::Engine* engine = engine::Engine::Current()) {
    engine->prefs().SetString(key, value);
    engine->prefs().Save();
  }
  engine::Log::Info(std::string("facebook save ") + what + " " + value);
}

std::string ReadPreference(const char* key) {
  engine::Engine* engine = engine::Engine::Current();
  return engine ? engine->prefs().GetString(key) : std::string();
}

// The error, cancellation, empty and success wording shared by the login and profile answers.
std::string DescribeResult(const char* kind, const sdk::FacebookSdk::Result& r) {
  // The first match wins, so an error is reported even when the cancelled flag is also set. Empty
  // text means success, and callers test for it before adding their own success wording.
  if (!r.error.empty()) return std::string(kind) + " Error - Check log for details\nError Response:\n" + r.error;
  if (r.cancelled) return std::string(kind) + " Cancelled - Check log for details";
  if (r.rawResult.empty()) return std::string(kind) + " Empty Response";
  return {};
}

// A member of the profile object as text: strings as they are, objects and others as compact JSON.
std::string MemberText(const rapidjson::Document& json, const char* name) {
  if (!json.IsObject() || !json.HasMember(name)) return {};
  const rapidjson::Value& value = json[name];
  if (value.IsString()) return value.GetString();
  if (value.IsNull()) return {};
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return buffer.GetString();
}

// The text with the access token's string masked: the SDK's raw login answer carries the token,
// and the log (kept in a file and reported) must not.
std::string WithoutToken(std::string text, const std::optional<sdk::FacebookSdk::AccessToken>& token) {
  // The check for an empty token also keeps the loop finite, since an empty string is found at
  // every position.
  if (!token || token->tokenString.empty()) return text;
  // The search resumes after the three asterisks just written. Example: token abc in t=abc&u=abc
  // is found at 2, then from 5 at 8, giving t=***&u=***.
  for (auto at = text.find(token->tokenString); at != std::string::npos; at = text.find(token->tokenString, at + 3))
    text.replace(at, token->tokenString.size(), "***");
  return text;
}

LoginEventArgs Failure(const std::string& log) {
  LoginEventArgs args;
  args.Result = false;
  args.Log = log;
  return args;
}

}  // namespace

FacebookManager::FacebookManager() { m_state->sdk = sdk::OutsideSdks::Current().facebook; }

void FacebookManager::Init() {
  auto& sdk = m_state->sdk;
  if (!sdk) return;
  // Init may be called again: an SDK that is already initialised is only activated, with no new
  // tracking flag.
  if (sdk->IsInitialized()) {
    sdk->ActivateApp();
    return;
  }
  std::weak_ptr<State> weak = m_state;
  // Read here, on the caller's thread, because the completion callback may run on one of the SDK's
  // threads.
  const bool trackingAuthorised = PlatformInterface::Instance().GetATTStatus() == 3;
  sdk->Init(
      [weak, trackingAuthorised] {
        if (auto shared = weak.lock()) OnInitComplete(shared, trackingAuthorised);
      },
      [](bool isGameShown) { engine::Log::Info(std::string("Facebook hide game: shown=") + (isGameShown ? "True" : "False")); });
}

void FacebookManager::OnInitComplete(const std::shared_ptr<State>& shared, bool trackingAuthorised) {
  const bool initialized = shared->sdk->IsInitialized();
  engine::Log::Info(std::string("OnInitCompleteCalled IsLoggedIn='") + (shared->sdk->IsLoggedIn() ? "True" : "False") +
                    "' IsInitialized='" + (initialized ? "True" : "False") + "'");
  if (!initialized) return;
  shared->sdk->ActivateApp();
  shared->sdk->SetAdvertiserTrackingEnabled(trackingAuthorised);
}

bool FacebookManager::isLogined() {
  if (!m_state->sdk) return false;
  auto token = m_state->sdk->CurrentAccessToken();
  // A token without a user id does not count as a login, so Login then asks the SDK again.
  return token && !token->userId.empty();
}

void FacebookManager::Login(bool request) {
  auto& sdk = m_state->sdk;
  if (!sdk) return;
  if (request || !isLogined()) {
    std::weak_ptr<State> weak = m_state;
    sdk->LogInWithReadPermissions({"public_profile", "email"}, [weak](ResultPtr result) {
      if (auto shared = weak.lock()) OnLoginResult(shared, result);
    });
    return;
  }
  auto token = sdk->CurrentAccessToken();
  LoginEventArgs args;
  args.Result = true;
  args.UserId = token->userId;
  args.AccessToken = token->tokenString;
  // The cached path makes no profile request: name, email and picture are the values last saved,
  // and RawResult stays nullopt.
  args.Name = GetSavedName();
  args.Email = GetSavedEmail();
  args.Picture = GetSavedPicture();
  args.Log = "Login cached status";
  engine::Log::Info(*args.Log);
  m_state->onLogined.Raise(args);
}

void FacebookManager::OnLoginResult(const std::shared_ptr<State>& shared, const ResultPtr& result) {
  if (!result) {
    engine::Log::Info("Login Null Response");
    shared->onLogined.Raise(Failure("Login Null Response"));
    return;
  }
  std::string message = DescribeResult("Login", *result);
  if (message.empty())
    message = "Login Success Response='" + WithoutToken(result->rawResult, result->accessToken) + "' UserId='" +
              (result->accessToken ? result->accessToken->userId : std::string()) + "'";
  engine::Log::Info(message);
  // With a session and a token the event has to wait for the profile, so nothing is raised here
  // and OnProfileResult raises it instead.
  if (shared->sdk->IsLoggedIn() && result->accessToken) {
    std::weak_ptr<State> weak = shared;
    shared->sdk->GraphGet("/me?fields=name,email,picture", [weak](ResultPtr profile) {
      if (auto alive = weak.lock()) OnProfileResult(alive, profile);
    });
    return;
  }
  LoginEventArgs args;
  // Reached without a session or without a token. A cancelled login that brings no token gives
  // Result false and the log text "Login Cancelled - Check log for details".
  args.Result = result->accessToken.has_value();
  args.Log = message;
  args.RawResult = result->rawResult;
  shared->onLogined.Raise(args);
}

void FacebookManager::OnProfileResult(const std::shared_ptr<State>& shared, const ResultPtr& result) {
  if (!result) {
    engine::Log::Info("Profile Null Response");
    shared->onLogined.Raise(Failure("Profile Null Response"));
    return;
  }
  engine::Log::Info("Request profile result");
  std::string message = DescribeResult("Profile", *result);
  const bool success = message.empty();
  if (success) message = "Profile Success Response='" + result->rawResult + "'";
  // A failed profile request is treated as an empty object, so the members read below come out as
  // empty text. Text that does not parse ends the same way through SetObject.
  const std::string jsonText = success ? result->rawResult : "{}";
  engine::Log::Info(message);

  rapidjson::Document json;
  if (!engine::ParseJsonText(json, jsonText)) json.SetObject();
  LoginEventArgs args;
  // The sign-in has already succeeded at this point, so Result is true even when the profile could
  // not be read.
  args.Result = true;
  if (auto token = shared->sdk->CurrentAccessToken()) {
    args.UserId = token->userId;
    args.AccessToken = token->tokenString;
  }
  args.RawResult = jsonText;
  args.Log = message;
  // MemberText returns a string in every case, so these three optionals hold a value and can be
  // dereferenced for saving.
  args.Name = MemberText(json, "name");
  args.Email = MemberText(json, "email");
  args.Picture = MemberText(json, "picture");
  SaveName(*args.Name);
  SaveEmail(*args.Email);
  SavePicture(*args.Picture);
  shared->onLogined.Raise(args);
}

void FacebookManager::LogEvent(const std::string& name) {
  if (m_state->sdk) m_state->sdk->LogAppEvent(name);
}

void FacebookManager::Logout() {
  if (m_state->sdk) m_state->sdk->LogOut();
  // Cleared so that a later cached login does not report this user's profile; this happens even
  // without an SDK.
  SaveName("");
  SaveEmail("");
  SavePicture("");
}

void FacebookManager::SaveName(const std::string& value) { SavePreference("facebook_name", "name", value); }
std::string FacebookManager::GetSavedName() { return ReadPreference("facebook_name"); }
void FacebookManager::SaveEmail(const std::string& value) { SavePreference("facebook_email", "email", value); }
std::string FacebookManager::GetSavedEmail() { return ReadPreference("facebook_email"); }
void FacebookManager::SavePicture(const std::string& value) { SavePreference("facebook_picture", "picture", value); }
std::string FacebookManager::GetSavedPicture() { return ReadPreference("facebook_picture"); }

}  // namespace harbor::platform
