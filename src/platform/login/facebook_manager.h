// FacebookManager: Facebook sign-in with the profile request, app events, and the signed-in
// profile kept in the stored preferences. SDK answers arrive on the SDK's threads.
#pragma once

#include <memory>
#include <string>

#include "platform/event_args.h"
#include "platform/service_instance.h"
#include "sdk/outside_sdks.h"

namespace harbor::platform {

class FacebookManager : public ServiceInstance<FacebookManager> {
 public:
  // Takes the run's Facebook SDK; without one every operation does nothing and no event comes.
  FacebookManager();

  void Init();
  // Logs in when asked to, or when no user is logged in; otherwise reports the cached login.
  void Login(bool request);
  bool isLogined();
  void LogEvent(const std::string& name);
  void Logout();

  // Raised on the thread the SDK answered on (the main thread for a cached login).
  ServiceEvent<LoginEventArgs>& OnLogined() { return m_state->onLogined; }

  // Stored profile: the preferences "facebook_name", "facebook_email", "facebook_picture". Any thread.
  static void SaveName(const std::string& value);
  static std::string GetSavedName();
  static void SaveEmail(const std::string& value);
  static std::string GetSavedEmail();
  static void SavePicture(const std::string& value);
  static std::string GetSavedPicture();

 private:
  // What the SDK's callbacks reach; shared with them so a late answer finds it alive.
  struct State {
    std::shared_ptr<sdk::FacebookSdk> sdk;
    ServiceEvent<LoginEventArgs> onLogined;
  };
  using ResultPtr = std::shared_ptr<const sdk::FacebookSdk::Result>;
  static void OnInitComplete(const std::shared_ptr<State>& shared, bool trackingAuthorised);
  static void OnLoginResult(const std::shared_ptr<State>& shared, const ResultPtr& result);
  static void OnProfileResult(const std::shared_ptr<State>& shared, const ResultPtr& result);

  std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace harbor::platform
