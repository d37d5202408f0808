// The outside services' SDKs as the client reaches them: Facebook, attribution (AppsFlyer),
// customer support (AIHelp) and the mobile notifications package. A run installs an implementation.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace harbor::sdk {

// Facebook SDK. Callbacks run on the SDK's own threads.
class FacebookSdk {
 public:
  struct AccessToken {
    std::string userId;
    std::string tokenString;
  };
  // A login or graph answer; a null pointer handed to a callback means "no result".
  struct Result {
    std::string error;   // empty: no error
    bool cancelled = false;
    std::string rawResult;
    std::optional<AccessToken> accessToken;  // login answers only
  };
  using ResultCallback = std::function<void(std::shared_ptr<const Result>)>;

  virtual ~FacebookSdk() = default;
  virtual bool IsInitialized() = 0;
  virtual void Init(std::function<void()> onInitComplete, std::function<void(bool isGameShown)> onHideGame) = 0;
  virtual void ActivateApp() = 0;
  virtual bool IsLoggedIn() = 0;
  virtual std::optional<AccessToken> CurrentAccessToken() = 0;
  virtual void LogInWithReadPermissions(const std::vector<std::string>& permissions, ResultCallback callback) = 0;
  virtual void GraphGet(const std::string& path, ResultCallback callback) = 0;
  virtual void LogAppEvent(const std::string& name) = 0;
  virtual void LogOut() = 0;
  virtual void SetAdvertiserTrackingEnabled(bool enabled) = 0;
};

// The attribution SDK's conversion-data listener; called on the SDK's threads.
class ConversionDataListener {
 public:
  virtual ~ConversionDataListener() = default;
  virtual void onConversionDataSuccess(const std::string& conversionData) = 0;
  virtual void onConversionDataFail(const std::string& error) = 0;
  virtual void onAppOpenAttribution(const std::string& attributionData) = 0;
  virtual void onAppOpenAttributionFailure(const std::string& error) = 0;
};

// Attribution SDK. The listener must outlive the SDK's use of it (until Stop).
class AppsFlyerSdk {
 public:
  virtual ~AppsFlyerSdk() = default;
  virtual void SetIsDebug(bool debug) = 0;
  virtual void InitSDK(const std::string& devKey, const std::string& appId, ConversionDataListener* listener) = 0;
  virtual void StartSDK() = 0;
  // Detaches the listener; no callback runs after this returns.
  virtual void Stop() = 0;
  virtual std::string GetAppsFlyerId() = 0;
  virtual void SetCustomerUserId(const std::string& id) = 0;
  virtual void SendEvent(const std::string& name, const std::map<std::string, std::string>& values) = 0;
};

// Customer-support SDK. Callbacks run on the SDK's threads.
class AiHelpSdk {
 public:
  struct UserConfig {
    std::string userId;
    std::string userName;
    std::string tags;
    std::string customData;
  };
  virtual ~AiHelpSdk() = default;
  virtual void Init(const std::string& appKey, const std::string& domain, const std::string& appId,
                    const std::string& language) = 0;
  virtual void RegisterInitCallback(std::function<void(bool success, const std::string& message)> callback) = 0;
  virtual void UpdateLanguage(const std::string& language) = 0;
  virtual void UpdateUserInfo(const UserConfig& config) = 0;
  virtual void StartUnreadMessageCountPolling(std::function<void(int count)> callback) = 0;
  virtual void ShowFAQ(const std::string& entranceId) = 0;
};

// Mobile notifications package.
class NotificationsPackage {
 public:
  struct Channel {
    std::string id;
    std::string name;
    std::string description;
  };
  struct Notification {
    std::string title;
    std::string body;
    long long deliveryTime = 0;  // local time, seconds since the epoch
    std::string largeIcon;
    std::string smallIcon;
    bool autoCancel = true;
  };
  virtual ~NotificationsPackage() = default;
  virtual void Initialize(const std::vector<Channel>& channels) = 0;
  virtual void Schedule(const Notification& notification) = 0;
  virtual void CancelAllNotifications() = 0;
  virtual void DismissAllNotifications() = 0;
};

// The SDKs of this run; empty entries mean the platform has no such SDK.
struct OutsideSdks {
  std::shared_ptr<FacebookSdk> facebook;
  std::shared_ptr<AppsFlyerSdk> appsFlyer;
  std::shared_ptr<AiHelpSdk> aiHelp;
  std::shared_ptr<NotificationsPackage> notifications;

  // Main thread: set at the start of a run, read by the platform services when they are made.
  static OutsideSdks& Current();
};

}  // namespace harbor::sdk
