// The desktop build's simulated phone services behind the bridge: ad client, billing clients,
// sign-in, install referrer, analytics, attribution, support, notifications and Facebook.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sdk/device_profile.h"
#include "sdk/java_bridge.h"
#include "sdk/outside_sdks.h"
#include "sdk/platform_thread.h"

namespace harbor::sdk {

// Every call a simulated service received, as "method(arg, arg)". Any thread.
class CallRecorder {
 public:
  void Record(const std::string& method, const JavaArgs& args = {});
  void Record(const std::string& method, const std::vector<std::string>& args);
  std::vector<std::string> calls() const;
  int Count(const std::string& method) const;  // calls of that method name
  void Clear();

 private:
  mutable std::mutex m_lock;
  std::vector<std::string> m_calls;
};

std::string DescribeJavaValue(const JavaValue& value);

// "com.brindle.AdMobClient": loads after a delay, can be told to fail, and plays a show script.
class SimulatedAdClient {
 public:
  enum class ShowScript { Reward, RewardThenClick, CloseUnstarted, FailToShow };
  // The script of a profile's "adShowOutcome"; null for an unknown name.
  static std::optional<ShowScript> ShowScriptNamed(const std::string& name);

  SimulatedAdClient(const DeviceProfile& profile, PlatformThread& thread);
  void Register(JavaBridge& bridge);

  void FailNextLoads(int count, std::string message = "No fill.");
  void SetShowScript(ShowScript script) { m_script = script; }
  CallRecorder& recorder() { return m_recorder; }

 private:
  void Callback(const std::string& method, JavaArgs args, double delay = 0);
  JavaValue Load();
  JavaValue Show();

  const DeviceProfile m_profile;
  PlatformThread& m_thread;
  CallRecorder m_recorder;
  std::shared_ptr<JavaObject> m_proxy;  // set by the constructor call; read on platform threads
  std::mutex m_lock;
  int m_failLoads = 0;
  std::string m_failMessage;
  bool m_ready = false;
  std::atomic<ShowScript> m_script{ShowScript::Reward};
};

// The three billing clients: each class's static "getInstance"(activity) gives one client.
class SimulatedBilling {
 public:
  SimulatedBilling(const DeviceProfile& profile, PlatformThread& thread);
  void Register(JavaBridge& bridge);

  // The class whose getInstance was called last (empty before).
  std::string lastClassObtained() const;
  CallRecorder& recorder() { return m_recorder; }

 private:
  std::shared_ptr<JavaObject> MakeClient(const std::string& className);
  std::string ProductsData() const;
  void Complete(int status, const std::string& productId, const std::string& message, const std::string& data);
  void Purchase(const std::string& productId);
  void QueryPurchases();

  const DeviceProfile m_profile;
  PlatformThread& m_thread;
  CallRecorder m_recorder;
  mutable std::mutex m_lock;
  std::shared_ptr<JavaObject> m_proxy;
  std::string m_lastClass;
  std::deque<std::string> m_unfinished;  // order ids' product ids, oldest first
  int m_orderSequence = 0;
};

// "com.brindle.lattice.GoogleLoginClient" and "com.brindle.lattice.PebbleInstallReferrerClient".
class SimulatedAccounts {
 public:
  SimulatedAccounts(const DeviceProfile& profile, PlatformThread& thread);
  void Register(JavaBridge& bridge);
  void SetSignInFails(bool fails) { m_signInFails = fails; }
  CallRecorder& recorder() { return m_recorder; }

 private:
  const DeviceProfile m_profile;
  PlatformThread& m_thread;
  CallRecorder m_recorder;
  std::atomic<bool> m_signInFails{false};
};

// "pebble.FirebaseUtil": records every static call.
class SimulatedFirebase {
 public:
  void Register(JavaBridge& bridge);
  CallRecorder& recorder() { return m_recorder; }

 private:
  CallRecorder m_recorder;
};

class SimulatedFacebook final : public FacebookSdk {
 public:
  SimulatedFacebook(const DeviceProfile& profile, PlatformThread& thread);
  // The next login answer: a cancellation, an error text, or (default) success.
  void SetNextLogin(bool cancelled, std::string error = {});
  void SetProfileAnswer(std::string json) { std::lock_guard lock(m_lock); m_profileJson = std::move(json); }
  CallRecorder& recorder() { return m_recorder; }

  bool IsInitialized() override;
  void Init(std::function<void()> onInitComplete, std::function<void(bool)> onHideGame) override;
  void ActivateApp() override;
  bool IsLoggedIn() override;
  std::optional<AccessToken> CurrentAccessToken() override;
  void LogInWithReadPermissions(const std::vector<std::string>& permissions, ResultCallback callback) override;
  void GraphGet(const std::string& path, ResultCallback callback) override;
  void LogAppEvent(const std::string& name) override;
  void LogOut() override;
  void SetAdvertiserTrackingEnabled(bool enabled) override;

 private:
  const DeviceProfile m_profile;
  PlatformThread& m_thread;
  CallRecorder m_recorder;
  std::mutex m_lock;
  bool m_initialized = false;
  std::optional<AccessToken> m_token;
  bool m_nextCancelled = false;
  std::string m_nextError;
  std::string m_profileJson;
};

class SimulatedAppsFlyer final : public AppsFlyerSdk {
 public:
  SimulatedAppsFlyer(const DeviceProfile& profile, PlatformThread& thread);
  CallRecorder& recorder() { return m_recorder; }

  void SetIsDebug(bool debug) override;
  void InitSDK(const std::string& devKey, const std::string& appId, ConversionDataListener* listener) override;
  void StartSDK() override;
  void Stop() override;
  std::string GetAppsFlyerId() override;
  void SetCustomerUserId(const std::string& id) override;
  void SendEvent(const std::string& name, const std::map<std::string, std::string>& values) override;

 private:
  const DeviceProfile m_profile;
  PlatformThread& m_thread;
  CallRecorder m_recorder;
  std::mutex m_lock;  // held while a listener callback runs, so Stop waits for it
  ConversionDataListener* m_listener = nullptr;
};

class SimulatedAiHelp final : public AiHelpSdk {
 public:
  SimulatedAiHelp(const DeviceProfile& profile, PlatformThread& thread);
  CallRecorder& recorder() { return m_recorder; }

  void Init(const std::string& appKey, const std::string& domain, const std::string& appId,
            const std::string& language) override;
  void RegisterInitCallback(std::function<void(bool, const std::string&)> callback) override;
  void UpdateLanguage(const std::string& language) override;
  void UpdateUserInfo(const UserConfig& config) override;
  void StartUnreadMessageCountPolling(std::function<void(int)> callback) override;
  void ShowFAQ(const std::string& entranceId) override;

 private:
  const DeviceProfile m_profile;
  PlatformThread& m_thread;
  CallRecorder m_recorder;
  std::mutex m_lock;
  std::function<void(bool, const std::string&)> m_initCallback;
};

class SimulatedNotifications final : public NotificationsPackage {
 public:
  CallRecorder& recorder() { return m_recorder; }
  std::vector<Notification> scheduled() const;

  void Initialize(const std::vector<Channel>& channels) override;
  void Schedule(const Notification& notification) override;
  void CancelAllNotifications() override;
  void DismissAllNotifications() override;

 private:
  CallRecorder m_recorder;
  mutable std::mutex m_lock;
  std::vector<Notification> m_scheduled;
};

// All simulated services of a run, each service answering on its own platform thread.
// Destroying it joins those threads; drop it only after the bridge and the SDKs are reset.
struct SimulatedServices {
  explicit SimulatedServices(const DeviceProfile& profile);
  ~SimulatedServices();
  // Waits until every platform thread is idle (tests).
  void WaitIdle();

  PlatformThread adThread{"ads"};
  PlatformThread billingThread{"billing"};
  PlatformThread accountThread{"accounts"};
  PlatformThread outsideThread{"outside-sdks"};
  SimulatedAdClient ads;
  SimulatedBilling billing;
  SimulatedAccounts accounts;
  SimulatedFirebase firebase;
  std::shared_ptr<SimulatedFacebook> facebook;
  std::shared_ptr<SimulatedAppsFlyer> appsFlyer;
  std::shared_ptr<SimulatedAiHelp> aiHelp;
  std::shared_ptr<SimulatedNotifications> notifications;
};

// Installs the simulated platform class, the services' Java classes and the outside SDKs.
std::unique_ptr<SimulatedServices> InstallSimulatedServices(const DeviceProfile& profile);
// Drops the Java classes and the outside SDKs again (the services' threads stop with them).
void UninstallSimulatedServices(std::unique_ptr<SimulatedServices>& services);

}  // namespace harbor::sdk
