/*
 * Simulates the Facebook, AppsFlyer, AIHelp and notifications SDKs, and installs or removes the
 * whole set of simulated services for a run. Calls are noted in a recorder, while answers come
 * from the DeviceProfile and are posted to a PlatformThread, so callers get them later on another
 * thread. InstallSimulatedServices publishes the services through the JavaBridge and OutsideSdks
 * singletons. The bridge classes point into the returned object, so it has to be given to
 * UninstallSimulatedServices, not simply destroyed.
 */
#include <ctime>

#include "sdk/simulated_services.h"

namespace harbor::sdk {

// ---- Facebook

SimulatedFacebook::SimulatedFacebook(const DeviceProfile& profile, PlatformThread& thread)
    : m_profile(profile), m_thread(thread), m_profileJson(profile.facebookProfile) {}

// Applies to one login: the next one to run on the platform thread takes these values and resets
// them. After SetNextLogin(true, "") one login reports cancelled and the following one succeeds.
void SimulatedFacebook::SetNextLogin(bool cancelled, std::string error) {
  std::lock_guard lock(m_lock);
  m_nextCancelled = cancelled;
  m_nextError = std::move(error);
}

bool SimulatedFacebook::IsInitialized() {
  std::lock_guard lock(m_lock);
  return m_initialized;
}

void SimulatedFacebook::Init(std::function<void()> onInitComplete, std::function<void(bool)> onHideGame) {
  // The vector type is spelled out because a bare {} would fit both Record overloads and not
  // compile.
  m_recorder.Record("Init", std::vector<std::string>{});
  m_thread.Post([this, onInitComplete = std::move(onInitComplete), onHideGame = std::move(onHideGame)] {
    {
      // The flag is set before the callbacks run, so IsInitialized() already answers true inside
      // onInitComplete.
      std::lock_guard lock(m_lock);
      m_initialized = true;
    }
    if (onInitComplete) onInitComplete();
    if (onHideGame) onHideGame(true);
  });
}

void SimulatedFacebook::ActivateApp() { m_recorder.Record("ActivateApp", std::vector<std::string>{}); }

bool SimulatedFacebook::IsLoggedIn() {
  std::lock_guard lock(m_lock);
  return m_token.has_value();
}

std::optional<FacebookSdk::AccessToken> SimulatedFacebook::CurrentAccessToken() {
  std::lock_guard lock(m_lock);
  return m_token;
}

void SimulatedFacebook::LogInWithReadPermissions(const std::vector<std::string>& permissions, ResultCallback callback) {
  m_recorder.Record("LogInWithReadPermissions", permissions);
  m_thread.Post([this, callback = std::move(callback)] {
    auto result = std::make_shared<Result>();
    {
      // The outcome is read when the posted work runs, not when the login was requested, so
      // several queued logins consume it in posting order.
      std::lock_guard lock(m_lock);
      result->cancelled = m_nextCancelled;
      result->error = m_nextError;
      m_nextCancelled = false;
      m_nextError.clear();
      // A cancelled or failed login leaves an earlier m_token in place, so IsLoggedIn() can still
      // be true afterwards. With facebookUserId "42", a success stores the token string
      // "sim-token-42".
      if (!result->cancelled && result->error.empty()) {
        m_token = AccessToken{m_profile.facebookUserId, "sim-token-" + m_profile.facebookUserId};
        result->accessToken = m_token;
        // As the real SDK answers: the raw result carries the token.
        result->rawResult = "{\"user_id\":\"" + m_profile.facebookUserId + "\",\"access_token\":\"" +
                            m_token->tokenString + "\"}";
      }
    }
    callback(result);
  });
}

// The path is only recorded: each query gets the same profile JSON, whether or not a user is
// logged in.
void SimulatedFacebook::GraphGet(const std::string& path, ResultCallback callback) {
  m_recorder.Record("GraphGet", std::vector<std::string>{path});
  m_thread.Post([this, callback = std::move(callback)] {
    auto result = std::make_shared<Result>();
    {
      std::lock_guard lock(m_lock);
      result->rawResult = m_profileJson;
    }
    callback(result);
  });
}

void SimulatedFacebook::LogAppEvent(const std::string& name) { m_recorder.Record("LogAppEvent", std::vector<std::string>{name}); }

void SimulatedFacebook::LogOut() {
  m_recorder.Record("LogOut", std::vector<std::string>{});
  std::lock_guard lock(m_lock);
  // The token goes at once on the caller's thread, whereas a login sets it only when its posted
  // work runs.
  m_token.reset();
}

void SimulatedFacebook::SetAdvertiserTrackingEnabled(bool enabled) {
  m_recorder.Record("SetAdvertiserTrackingEnabled", std::vector<std::string>{enabled ? "true" : "false"});
}

// ---- AppsFlyer

SimulatedAppsFlyer::SimulatedAppsFlyer(const DeviceProfile& profile, PlatformThread& thread)
    : m_profile(profile), m_thread(thread) {}

void SimulatedAppsFlyer::SetIsDebug(bool debug) { m_recorder.Record("SetIsDebug", std::vector<std::string>{debug ? "true" : "false"}); }

void SimulatedAppsFlyer::InitSDK(const std::string& devKey, const std::string& appId, ConversionDataListener* listener) {
  // The key is a secret: record only that one was given.
  m_recorder.Record("InitSDK", std::vector<std::string>{devKey.empty() ? "(no key)" : "(key)", appId});
  // Only the raw pointer is kept, and nothing is delivered before StartSDK. A null listener means
  // that no answer is sent.
  std::lock_guard lock(m_lock);
  m_listener = listener;
}

void SimulatedAppsFlyer::StartSDK() {
  m_recorder.Record("StartSDK", std::vector<std::string>{});
  m_thread.Post([this] {
    // The lock is held across the listener call, so Stop() on another thread waits until the
    // callback has returned; the owner relies on that to destroy the listener after Stop(). If
    // Stop() came first, the pointer is null here and nothing is called.
    std::lock_guard lock(m_lock);
    if (m_listener) m_listener->onConversionDataSuccess(m_profile.conversionData);
  });
}

void SimulatedAppsFlyer::Stop() {
  std::lock_guard lock(m_lock);
  m_listener = nullptr;
}

std::string SimulatedAppsFlyer::GetAppsFlyerId() { return m_profile.appsFlyerId; }

void SimulatedAppsFlyer::SetCustomerUserId(const std::string& id) { m_recorder.Record("SetCustomerUserId", std::vector<std::string>{id}); }

void SimulatedAppsFlyer::SendEvent(const std::string& name, const std::map<std::string, std::string>& values) {
  std::vector<std::string> args{name};
  // The map iterates in key order, so the recorded text does not depend on insertion order: values
  // b=2 and a=1 for "buy" give "SendEvent(buy, a=1, b=2)".
  for (const auto& [key, value] : values) args.push_back(key + "=" + value);
  m_recorder.Record("SendEvent", args);
}

// ---- AIHelp

SimulatedAiHelp::SimulatedAiHelp(const DeviceProfile& profile, PlatformThread& thread)
    : m_profile(profile), m_thread(thread) {}

void SimulatedAiHelp::Init(const std::string& appKey, const std::string&, const std::string&, const std::string& language) {
  m_recorder.Record("Init", std::vector<std::string>{appKey.empty() ? "(no key)" : "(key)", language});
  // Success depends only on a non-empty app key; the two unnamed parameters are ignored.
  m_thread.Post([this, ok = !appKey.empty()] {
    std::function<void(bool, const std::string&)> callback;
    {
      // The callback is looked up here rather than in Init, so one registered after Init still
      // gets the answer if it is in place before this work runs. With none registered, the answer
      // is dropped.
      std::lock_guard lock(m_lock);
      callback = m_initCallback;
    }
    if (callback) callback(ok, ok ? "init success" : "missing app key");
  });
}

void SimulatedAiHelp::RegisterInitCallback(std::function<void(bool, const std::string&)> callback) {
  std::lock_guard lock(m_lock);
  m_initCallback = std::move(callback);
}

void SimulatedAiHelp::UpdateLanguage(const std::string& language) { m_recorder.Record("UpdateLanguage", std::vector<std::string>{language}); }

void SimulatedAiHelp::UpdateUserInfo(const UserConfig& c) {
  m_recorder.Record("UpdateUserInfo", std::vector<std::string>{c.userId, c.userName, c.tags, c.customData});
}

void SimulatedAiHelp::StartUnreadMessageCountPolling(std::function<void(int)> callback) {
  m_recorder.Record("StartUnreadMessageCountPolling", std::vector<std::string>{});
  // Answers once, with the count taken when polling was requested.
  m_thread.Post([callback = std::move(callback), count = m_profile.unreadMessages] { callback(count); });
}

void SimulatedAiHelp::ShowFAQ(const std::string& entranceId) { m_recorder.Record("ShowFAQ", std::vector<std::string>{entranceId}); }

// ---- notifications

std::vector<NotificationsPackage::Notification> SimulatedNotifications::scheduled() const {
  std::lock_guard lock(m_lock);
  return m_scheduled;
}

void SimulatedNotifications::Initialize(const std::vector<Channel>& channels) {
  std::vector<std::string> args;
  for (const auto& c : channels) args.push_back(c.id + "/" + c.name + "/" + c.description);
  m_recorder.Record("Initialize", args);
}

void SimulatedNotifications::Schedule(const Notification& n) {
  m_recorder.Record("Schedule", std::vector<std::string>{n.title, n.body, std::to_string(n.deliveryTime)});
  std::lock_guard lock(m_lock);
  // Entries are kept as given: duplicates stay, and deliveryTime neither sorts them nor triggers a
  // delivery.
  m_scheduled.push_back(n);
}

void SimulatedNotifications::CancelAllNotifications() {
  m_recorder.Record("CancelAllNotifications", std::vector<std::string>{});
  std::lock_guard lock(m_lock);
  m_scheduled.clear();
}

void SimulatedNotifications::DismissAllNotifications() {
  // Leaves the scheduled list as it is, unlike CancelAllNotifications.
  m_recorder.Record("DismissAllNotifications", std::vector<std::string>{});
}

// ---- the set

OutsideSdks& OutsideSdks::Current() {
  static OutsideSdks sdks;
  return sdks;
}

// Facebook, AppsFlyer and AIHelp share outsideThread, so their callbacks run one at a time in the
// order they fall due. The notifications SDK makes no callbacks and gets no thread.
SimulatedServices::SimulatedServices(const DeviceProfile& profile)
    : ads(profile, adThread),
      billing(profile, billingThread),
      accounts(profile, accountThread),
      facebook(std::make_shared<SimulatedFacebook>(profile, outsideThread)),
      appsFlyer(std::make_shared<SimulatedAppsFlyer>(profile, outsideThread)),
      aiHelp(std::make_shared<SimulatedAiHelp>(profile, outsideThread)),
      notifications(std::make_shared<SimulatedNotifications>()) {}

SimulatedServices::~SimulatedServices() = default;

// Threads are waited for in a fixed order, so work that an outsideThread callback posts to
// adThread is only caught in the second round. Delayed work counts as queued, so a pending ad load
// is waited out in real time.
void SimulatedServices::WaitIdle() {
  // A callback on one thread may post to another; two rounds settle such chains.
  for (int round = 0; round < 2; ++round)
    for (PlatformThread* t : {&adThread, &billingThread, &accountThread, &outsideThread}) t->WaitIdle();
}

std::unique_ptr<SimulatedServices> InstallSimulatedServices(const DeviceProfile& profile) {
  InstallSimulatedPlatform(profile);
  auto services = std::make_unique<SimulatedServices>(profile);
  JavaBridge& bridge = JavaBridge::Instance();
  services->ads.Register(bridge);
  services->billing.Register(bridge);
  services->accounts.Register(bridge);
  services->firebase.Register(bridge);
  OutsideSdks& sdks = OutsideSdks::Current();
  sdks.facebook = services->facebook;
  sdks.appsFlyer = services->appsFlyer;
  sdks.aiHelp = services->aiHelp;
  sdks.notifications = services->notifications;
  return services;
}

void UninstallSimulatedServices(std::unique_ptr<SimulatedServices>& services) {
  if (!services) return;
  // Callbacks still queued finish here, while the services and their registrations exist.
  services->WaitIdle();
  JavaBridge::Instance().Reset();
  OutsideSdks::Current() = OutsideSdks{};
  // The services go last, because the bridge classes dropped above hold raw pointers to them. The
  // caller's pointer is null afterwards, so a second call returns at once.
  services.reset();
}

}  // namespace harbor::sdk
