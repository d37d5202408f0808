/*
 * Keeps a rewarded ad loading and showing by passing requests down to a Java client and its
 * answers back up as events. Requests go from the manager through the bridge in the shared state;
 * answers arrive at a Java proxy, which finds the callbacks through a weak pointer, and those
 * reach the state through another. A failed load leaves an action in the state, which the next
 * Update picks up to start a timed reload on the main thread. Init must have created the bridge
 * before the forwarding methods can be used.
 */
#include "platform/ads/ad_manager.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "platform/analytics/firebase_manager.h"
#include "platform/java_call.h"
#include "platform/platform_interface.h"
#include "platform/platform_settings.h"

namespace harbor::platform {
namespace {

const std::string kBridgeTag = "[AdClientBridgeAndroid]";

std::string BoolText(bool value) { return value ? "True" : "False"; }

// Default stream formatting keeps six significant digits, so 0.0123456789 is logged as 0.0123457.
// The events carry the original double, not this text.
std::string NumberText(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Runs `call` with the callbacks when they still exist.
template <typename Call>
void WithCallbacks(const std::weak_ptr<const AdCallbacks>& weak, Call call) {
  // The locked pointer keeps the callbacks alive until the call returns, even if the manager drops
  // its own pointer meanwhile.
  if (auto callbacks = weak.lock()) call(*callbacks);
}

}  // namespace

// ---- the Android bridge

AdClientBridgeAndroid::AdClientBridgeAndroid(std::weak_ptr<const AdCallbacks> weak) {
  // Each handler captures its own copy of the weak pointer, so neither the proxy nor the Java
  // client that receives it keeps the callbacks alive.
  auto proxy = MakeProxy(
      "com.brindle.ILoomAds",
      {{"OnAdInited",
        [weak](const sdk::JavaArgs&) {
          engine::Log::Info(kBridgeTag + " OnAdInited");
          WithCallbacks(weak, [](const AdCallbacks& c) { c._onAdInited(); });
        }},
       {"OnAdLoaded",
        [weak](const sdk::JavaArgs& a) {
          const bool ret = ArgBool(a, 0);
          const std::string message = ArgText(a, 1);
          engine::Log::Info(kBridgeTag + " OnAdLoaded: " + BoolText(ret) + ", " + message);
          WithCallbacks(weak, [&](const AdCallbacks& c) { c._onAdLoadedEvent(ret, message); });
        }},
       {"OnAdShowed",
        [weak](const sdk::JavaArgs&) {
          engine::Log::Info(kBridgeTag + " OnAdShowed");
          WithCallbacks(weak, [](const AdCallbacks& c) { c._onAdShowedEvent(); });
        }},
       {"OnAdRewarded",
        [weak](const sdk::JavaArgs& a) {
          const std::string type = ArgText(a, 0);
          const int count = static_cast<int>(ArgInt(a, 1));
          engine::Log::Info(kBridgeTag + " OnAdRewarded: " + type + ", " + std::to_string(count));
          WithCallbacks(weak, [&](const AdCallbacks& c) { c._onAdRewardEvent(type, count); });
        }},
       {"OnAdClicked",
        [weak](const sdk::JavaArgs&) {
          engine::Log::Info(kBridgeTag + " OnAdClicked");
          WithCallbacks(weak, [](const AdCallbacks& c) { c._onAdClickedEvent(); });
        }},
       {"OnAdShowFailed",
        [weak](const sdk::JavaArgs& a) {
          const std::string message = ArgText(a, 0);
          engine::Log::Info(kBridgeTag + " OnAdShowFailed: " + message);
          WithCallbacks(weak, [&](const AdCallbacks& c) { c._onAdShowFailedEvent(message); });
        }},
       {"OnAdClosed",
        [weak](const sdk::JavaArgs&) {
          engine::Log::Info(kBridgeTag + " OnAdClosed");
          WithCallbacks(weak, [](const AdCallbacks& c) { c._onAdClosedEvent(); });
        }},
       {"OnAdEarned", [weak](const sdk::JavaArgs& a) {
          // (currencyCode, value, precisionType, network): the precision type is not used.
          const std::string currency = ArgText(a, 0);
          const double value = ArgDouble(a, 1);
          const std::string network = ArgText(a, 3);
          engine::Log::Info(kBridgeTag + " OnAdEarned: " + currency + ", " + NumberText(value) + ", " + network);
          WithCallbacks(weak, [&](const AdCallbacks& c) { c._onAdEarnedEvent(currency, value, network); });
        }}});
  m_client = NewJavaObject("com.brindle.AdMobClient", kBridgeTag,
                           {sdk::JavaBridge::Instance().currentActivity(), std::shared_ptr<sdk::JavaObject>(proxy)});
}

void AdClientBridgeAndroid::Init(const std::string& adUnitId) {
  {
    // The id is stored before the Java init because OnAdInited starts a load that reads it. The
    // lock ends before the call: an answer delivered on this same thread would otherwise try to
    // take the non-recursive mutex twice.
    std::lock_guard lock(m_lock);
    m_adUnitId = adUnitId;
  }
  CallJava(m_client, kBridgeTag, "init");
}

void AdClientBridgeAndroid::LoadRewardedAd() {
  std::string unit;
  {
    // Copies the id so that the mutex is not held during the Java call.
    std::lock_guard lock(m_lock);
    unit = m_adUnitId;
  }
  CallJava(m_client, kBridgeTag, "loadAd", {unit});
}

std::string AdClientBridgeAndroid::LoadedNetwork() {
  return CallJavaAs<std::string>(m_client, kBridgeTag, "getLoadedNetwork", {}, {});
}
// The result is an empty string whatever happens; the course of the show is reported through the
// proxy's handlers.
std::string AdClientBridgeAndroid::ShowRewardedAd() {
  CallJava(m_client, kBridgeTag, "showAd");  // its answer is not used
  return {};
}
bool AdClientBridgeAndroid::IsRewardedAdReady() { return CallJavaAs<bool>(m_client, kBridgeTag, "isAdReady", {}, false); }
bool AdClientBridgeAndroid::CanRequestAds() { return CallJavaAs<bool>(m_client, kBridgeTag, "canRequestAds", {}, false); }
void AdClientBridgeAndroid::InitUMPManager(const std::string& id) { CallJava(m_client, kBridgeTag, "initUMPManager", {id}); }
void AdClientBridgeAndroid::LoadAndShowConsentFormIfRequired() {
  CallJava(m_client, kBridgeTag, "loadAndShowConsentFormIfRequired");
}
bool AdClientBridgeAndroid::HasConsentForPurposeOne() {
  return CallJavaAs<bool>(m_client, kBridgeTag, "hasConsentForPurposeOne", {}, false);
}
void AdClientBridgeAndroid::ShowPrivacyOptionsForm() { CallJava(m_client, kBridgeTag, "showPrivacyOptionsForm"); }

// ---- the manager

AdManager* AdManager::Instance(const std::function<void(AdManager&)>& beforeInit) {
  // An existing manager is returned at once and `beforeInit` is then ignored.
  if (_instance) return _instance.get();
  engine::Engine* engine = engine::Engine::Current();
  if (!engine) return nullptr;
  engine::Scene& scene = engine->activeScene() ? *engine->activeScene() : engine->surviveScene();
  engine::SceneObject& object = scene.CreateObject("AdManagerGo");
  engine->MarkSurviveSceneLoads(object);
  // Stored before `beforeInit` and Init run, so a nested call to Instance from either finds this
  // manager instead of making a second one.
  _instance = object.AddComponent<AdManager>();
  if (beforeInit) beforeInit(*_instance);
  _instance->Init();
  return _instance.get();
}

// One failure gives 2 seconds, three give 8, and six or more give 64.
double AdManager::ReloadDelay(int failures) { return std::pow(2.0, std::min(6, failures)); }

void AdManager::Init() {
  const int channel = PlatformInterface::Instance().GetChannel();
  // Must come before the bridge is made: the Android bridge takes a weak pointer to `m_callbacks`,
  // which would still be empty.
  InitListeners();
  if (channel == 509 || !PlatformInterface::Instance().IsSystemAndroid())
    m_state->bridge = std::make_shared<AdClientBridgeNull>();
  else
    m_state->bridge = std::make_shared<AdClientBridgeAndroid>(m_callbacks);
  const PlatformSettings& settings = PlatformSettings::Current();
  m_adUnitId = channel == 501 ? settings.amazonAdUnitId : settings.adUnitId;
  // The bridge is already in the shared state here, so an OnAdInited that arrives during this call
  // can start the first load through it.
  m_state->bridge->Init(m_adUnitId);
}

void AdManager::InitListeners() { m_callbacks = std::make_shared<const AdCallbacks>(MakeCallbacks(m_state)); }

AdCallbacks AdManager::MakeCallbacks(const std::shared_ptr<State>& state) {
  // Each runs on a platform thread: it touches only the shared state, raises the events and may
  // start a load at once; the delayed reload is handed to the main thread.
  std::weak_ptr<State> weak = state;
  // Holding the state weakly avoids a cycle, since the state owns the bridge. Once the state is
  // gone, or before it has a bridge, a load request does nothing.
  auto load = [weak] {
    if (auto s = weak.lock(); s && s->bridge) s->bridge->LoadRewardedAd();
  };
  AdCallbacks c;
  c._onAdInited = [load] {
    engine::Log::Info("[AdManager]_onAdInited");
    load();
  };
  c._onAdLoadedEvent = [weak](bool result, const std::string& message) {
    engine::Log::Info("[AdManager]_onAdLoadedEvent: result = " + BoolText(result) + ", message = " + message);
    auto s = weak.lock();
    if (!s) return;
    // Raised before the retry counter changes, so a subscriber reading the counter on the third
    // failure in a row still sees 2.
    s->OnAdReady.Raise(AdReadyEventArgs{result});
    if (result) {
      s->retryAttempt = 0;
      return;
    }
    // The increment comes first: the third failure in a row makes the counter 3 and the delay 8
    // seconds.
    const double delay = ReloadDelay(++s->retryAttempt);
    std::lock_guard lock(s->lock);
    // Replaces an action that Update has not yet taken, so two failures between frames start one
    // reload, with the later delay.
    s->ReloadAdAction = [delay](AdManager& manager) { manager.StartReload(delay); };
  };
  c._onAdShowedEvent = [weak] {
    engine::Log::Info("[AdManager]_onAdShowedEvent");
    if (auto s = weak.lock()) s->adReward = static_cast<int>(RVShowStatus::Start);
  };
  c._onAdRewardEvent = [weak](const std::string& type, int count) {
    engine::Log::Info("[AdManager]_onAdRewardEvent: type = " + type + ", count = " + std::to_string(count));
    if (auto s = weak.lock()) s->adReward = static_cast<int>(RVShowStatus::Reward);
  };
  c._onAdClickedEvent = [weak] {
    engine::Log::Info("[AdManager]_onAdClickedEvent");
    if (auto s = weak.lock()) s->adReward = static_cast<int>(RVShowStatus::Click);
  };
  c._onAdShowFailedEvent = [weak, load](const std::string& message) {
    engine::Log::Info("[AdManager]_onAdShowFailedEvent: message=" + message);
    load();
    // Reports -2 directly, the value of Failed_UnOpen, and leaves `adReward` as it was.
    if (auto s = weak.lock()) s->OnAdClose.Raise(AdCloseEventArgs{-2, message});
  };
  c._onAdClosedEvent = [weak, load] {
    engine::Log::Info("[AdManager]_onAdClosedEvent");
    load();
    // The close code is the last status stored for the show: 2 if it closed straight after
    // starting, 4 if a reward came last.
    if (auto s = weak.lock()) s->OnAdClose.Raise(AdCloseEventArgs{s->adReward.load(), std::string()});
  };
  c._onAdEarnedEvent = [weak](const std::string& currency, double revenue, const std::string& network) {
    engine::Log::Info("[AdManager]_onAdEarnedEvent: currency=" + currency + ", revenue" + NumberText(revenue));
    AdEarnedEventArgs args;
    args.currency = currency;
    args.revenue = revenue;
    args.network = network;
    if (auto s = weak.lock()) s->OnAdEarned.Raise(args);
  };
  return c;
}

void AdManager::Update() {
  std::function<void(AdManager&)> action;
  {
    std::lock_guard lock(m_state->lock);
    // Taking the action out and clearing it under one lock makes it run once. It runs after the
    // lock is released, so a platform callback can store a new action meanwhile.
    action = std::exchange(m_state->ReloadAdAction, nullptr);
  }
  if (action) action(*this);
}

void AdManager::StartReload(double seconds) {
  // Holds the full delay for the whole wait and is not counted down: an 8-second wait reads 8
  // until the reload begins.
  m_pendingReloadDelay = seconds;
  engine::Engine::Get().StartTask(ReloadAfter(seconds), this, "AdManager.Reload");
}

engine::Task<void> AdManager::ReloadAfter(double seconds) {
  co_await engine::Seconds{seconds};
  // A negative value marks that no reload is waiting; it is set before the load is requested.
  m_pendingReloadDelay = -1;
  LoadRewardedAd();
}

// This and the forwarding methods below use the bridge without a null check, so they must not be
// called from `beforeInit`, which runs before Init creates it.
void AdManager::LoadRewardedAd() { m_state->bridge->LoadRewardedAd(); }
bool AdManager::IsRVReady() { return m_state->bridge->IsRewardedAdReady(); }
std::string AdManager::GetLoadedNetwork() { return m_state->bridge->LoadedNetwork(); }
bool AdManager::CanRequestAds() { return m_state->bridge->CanRequestAds(); }
void AdManager::InitUMPManager(const std::string& id) { m_state->bridge->InitUMPManager(id); }
void AdManager::LoadAndShowConsentFormIfRequired() { m_state->bridge->LoadAndShowConsentFormIfRequired(); }
bool AdManager::HasConsentForPurposeOne() { return m_state->bridge->HasConsentForPurposeOne(); }
void AdManager::ShowPrivacyOptionsForm() { m_state->bridge->ShowPrivacyOptionsForm(); }

bool AdManager::ShowRV() {
  m_stage = 2;
  // Reset before the show is requested, because a callback on a platform thread may store Start at
  // once and a later reset would erase it. A refused show therefore also clears the previous
  // result.
  m_state->adReward = static_cast<int>(RVShowStatus::Init);
  if (!IsRVReady()) return false;
  engine::Log::Info("[AdManager] ShowRV");
  FirebaseManager::Instance().CrashlyticsLog("[AdManager] showAd: " + GetLoadedNetwork());
  m_state->bridge->ShowRewardedAd();
  // True means that the show was requested; whether it succeeded arrives later through OnAdClose.
  return true;
}

}  // namespace harbor::platform
