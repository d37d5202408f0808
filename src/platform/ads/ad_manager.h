// AdManager: keeps one rewarded ad loaded (reloading with exponential back-off after failures),
// shows it, tracks how far a show got, and runs the advertising-consent forms.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/component.h"
#include "engine/object.h"
#include "engine/task.h"
#include "platform/event_args.h"
namespace harbor::sdk {
class JavaObject;
}

namespace harbor::platform {

enum class RVShowStatus : std::int32_t {
  Init = 0,
  Open = 1,
  Start = 2,
  End = 3,
  Reward = 4,
  Click = 5,
  Failed_UnOpen = -2,
  Failed_UnStart = -1,
  Failed_Other = 100,
};

// Cross-thread: every operation may be called from a platform thread (callbacks start new loads
// there) as well as from the main thread.
class IAdClientBridge {
 public:
  virtual ~IAdClientBridge() = default;
  virtual void Init(const std::string& initParameters) = 0;
  virtual void LoadRewardedAd() = 0;
  virtual std::string LoadedNetwork() = 0;
  virtual std::string ShowRewardedAd() = 0;
  virtual bool IsRewardedAdReady() = 0;
  virtual void LoadAndShowConsentFormIfRequired() = 0;
  virtual void InitUMPManager(const std::string& testDeviceHashedId) = 0;
  virtual bool CanRequestAds() = 0;
  virtual void ShowPrivacyOptionsForm() = 0;
  virtual bool HasConsentForPurposeOne() = 0;
};

// The bridge callbacks, set up by InitListeners and called on platform threads.
struct AdCallbacks {
  std::function<void()> _onAdInited;
  std::function<void(bool, const std::string&)> _onAdLoadedEvent;
  std::function<void()> _onAdShowedEvent;
  std::function<void(const std::string&, int)> _onAdRewardEvent;
  std::function<void()> _onAdClickedEvent;
  std::function<void(const std::string&)> _onAdShowFailedEvent;
  std::function<void()> _onAdClosedEvent;
  std::function<void(const std::string&, double, const std::string&)> _onAdEarnedEvent;
};

// The AppGallery channel has no ad client: nothing loads or shows; ads and consent are allowed.
class AdClientBridgeNull final : public IAdClientBridge {
 public:
  void Init(const std::string&) override {}
  void LoadRewardedAd() override {}
  std::string LoadedNetwork() override { return {}; }
  std::string ShowRewardedAd() override { return {}; }
  bool IsRewardedAdReady() override { return false; }
  void LoadAndShowConsentFormIfRequired() override {}
  void InitUMPManager(const std::string&) override {}
  bool CanRequestAds() override { return true; }
  void ShowPrivacyOptionsForm() override {}
  bool HasConsentForPurposeOne() override { return true; }
};

// "com.brindle.AdMobClient" over the Java bridge, with a proxy for "com.brindle.ILoomAds".
class AdClientBridgeAndroid final : public IAdClientBridge {
 public:
  // The proxy holds the callbacks weakly: once they are gone, late Java calls do nothing.
  explicit AdClientBridgeAndroid(std::weak_ptr<const AdCallbacks> callbacks);

  void Init(const std::string& adUnitId) override;
  void LoadRewardedAd() override;
  std::string LoadedNetwork() override;
  std::string ShowRewardedAd() override;
  bool IsRewardedAdReady() override;
  void LoadAndShowConsentFormIfRequired() override;
  void InitUMPManager(const std::string& testDeviceHashedId) override;
  bool CanRequestAds() override;
  void ShowPrivacyOptionsForm() override;
  bool HasConsentForPurposeOne() override;

 private:
  std::shared_ptr<sdk::JavaObject> m_client;
  std::mutex m_lock;
  std::string m_adUnitId;  // set by Init on the main thread, read by loads on platform threads
};

class AdManager : public engine::Component {
  HARBOR_COMPONENT(AdManager)
 public:
  // Made on first use on a scene object "AdManagerGo" that survives scene loads, and initialised.
  // Null before an engine exists. Main thread. `beforeInit` runs on a manager made by this call
  // before its Init: the first load answers on a platform thread at once, so a subscriber that
  // waited for Init to return could miss its record.
  static AdManager* Instance(const std::function<void(AdManager&)>& beforeInit = {});

  // Creates the bridge for the channel, sets up the callbacks and initialises the ad client.
  void Init();

  bool IsRVReady();
  // Starts a show of the loaded ad; false (changing only `stage` and `adReward`) when none is ready.
  bool ShowRV();
  std::string GetLoadedNetwork();
  bool CanRequestAds();
  void InitUMPManager(const std::string& testDeviceHashedId);
  void LoadAndShowConsentFormIfRequired();
  bool HasConsentForPurposeOne();
  void ShowPrivacyOptionsForm();
  void LoadRewardedAd();

  // Raised on platform threads (SDKManager queues them for Lua).
  ServiceEvent<AdReadyEventArgs>& OnAdReady() { return m_state->OnAdReady; }
  ServiceEvent<AdCloseEventArgs>& OnAdClose() { return m_state->OnAdClose; }
  ServiceEvent<AdEarnedEventArgs>& OnAdEarned() { return m_state->OnAdEarned; }

  int retryAttempt() const { return m_state->retryAttempt.load(); }
  RVShowStatus adReward() const { return static_cast<RVShowStatus>(m_state->adReward.load()); }
  int stage() const { return m_stage; }
  double revenueSum() const { return m_revenueSum; }
  const std::string& adUnitId() const { return m_adUnitId; }
  // Seconds of engine time before the next reload, when one is waiting; negative otherwise.
  double pendingReloadDelay() const { return m_pendingReloadDelay; }

  void Update() override;

  // The back-off after `failures` consecutive failed loads: 2^min(6, failures) seconds.
  static double ReloadDelay(int failures);

 private:
  // What platform threads touch; shared with the bridge's callbacks so a late callback finds it.
  struct State {
    ServiceEvent<AdReadyEventArgs> OnAdReady;
    ServiceEvent<AdCloseEventArgs> OnAdClose;
    ServiceEvent<AdEarnedEventArgs> OnAdEarned;
    std::atomic<int> retryAttempt{0};
    std::atomic<int> adReward{0};
    std::mutex lock;
    std::function<void(AdManager&)> ReloadAdAction;  // run by the next Update, then cleared
    std::shared_ptr<IAdClientBridge> bridge;
  };
  void InitListeners();
  static AdCallbacks MakeCallbacks(const std::shared_ptr<State>& state);
  void StartReload(double seconds);
  engine::Task<void> ReloadAfter(double seconds);

  static inline engine::Ref<AdManager> _instance;
  std::shared_ptr<State> m_state = std::make_shared<State>();
  std::shared_ptr<const AdCallbacks> m_callbacks;
  double m_revenueSum = 0;
  int m_stage = 0;
  std::string m_adUnitId;
  double m_pendingReloadDelay = -1;
};

}  // namespace harbor::platform
