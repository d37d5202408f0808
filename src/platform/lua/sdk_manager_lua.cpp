/*
 * Binds the SDK facade to Lua in the Lattice namespace: the event records, the ad manager, the
 * purchase client and SDKManager itself. A script starts from SDKManager.Instance, reads an event
 * property and calls Add or Remove on the wrapper it gets. When the facade raises that event, the
 * handler runs directly on the raiser's stack and receives the facade and a copy of the record.
 * The registration functions share one namespace builder made by RegisterFacadeLua.
 */
#include "platform/ads/ad_manager.h"
#include "platform/lua/lua_events.h"
#include "platform/lua/platform_lua.h"
#include "platform/purchase/purchase_client.h"
#include "platform/sdk_manager.h"

namespace harbor::platform {
namespace {

using lua_events::LuaEvent;
using lua_events::UnguardedEvent;

// Args is deduced from the event, so callers pass only the facade and one of its events. The
// wrapper keeps a Ref to the facade beside the event's raw address and checks that Ref before it
// touches the event, so `event` must be a member of `sdk`.
template <typename Args>
std::shared_ptr<LuaEvent> FacadeEvent(SDKManager& sdk, SDKManager::LuaEvent<Args>& event) {
  return std::make_shared<UnguardedEvent<SDKManager, Args>>(&sdk, &event);
}

void RegisterRecords(luabind::NamespaceBuilder& ns) {
  // Also the record that LoginClient.OnLogin delivers; the services bindings do not register it
  // again and depend on this entry.
  ns.Class<LoginEventArgs>("LoginEventArgs")
      .Constructor<>()
      .Property("Result", &LoginEventArgs::Result)
      .Property("UserId", &LoginEventArgs::UserId)
      .Property("AccessToken", &LoginEventArgs::AccessToken)
      .Property("Name", &LoginEventArgs::Name)
      .Property("Email", &LoginEventArgs::Email)
      .Property("AuthCode", &LoginEventArgs::AuthCode)
      .Property("Picture", &LoginEventArgs::Picture)
      .Property("RawResult", &LoginEventArgs::RawResult)
      .Property("Log", &LoginEventArgs::Log);
  ns.Class<AdReadyEventArgs>("AdReadyEventArgs").Constructor<>().Property("Ready", &AdReadyEventArgs::Ready);
  ns.Class<AdCloseEventArgs>("AdCloseEventArgs")
      .Constructor<>()
      .Property("Reward", &AdCloseEventArgs::Reward)
      .Property("Message", &AdCloseEventArgs::Message);
  // These property names are lower case, unlike those of the other records. Lua lookups are case
  // sensitive, so a script has to write `record.revenue`.
  ns.Class<AdEarnedEventArgs>("AdEarnedEventArgs")
      .Constructor<>()
      .Property("currency", &AdEarnedEventArgs::currency)
      .Property("revenue", &AdEarnedEventArgs::revenue)
      .Property("network", &AdEarnedEventArgs::network)
      .Property("country", &AdEarnedEventArgs::country)
      .Property("ltv", &AdEarnedEventArgs::ltv)
      .Property("data", &AdEarnedEventArgs::data);
  ns.Class<HelpMessageEventArgs>("HelpMessageEventArgs").Constructor<>().Property("Count", &HelpMessageEventArgs::Count);
  ns.Class<PurchaseEventArgs>("PurchaseEventArgs")
      .Constructor<>()
      .Property("PurchaseStatus", &PurchaseEventArgs::PurchaseStatus)
      .Property("ProductId", &PurchaseEventArgs::ProductId)
      .Property("OrderId", &PurchaseEventArgs::OrderId)
      .Property("Message", &PurchaseEventArgs::Message)
      .Property("Data", &PurchaseEventArgs::Data)
      .Property("Signature", &PurchaseEventArgs::Signature);
  ns.Class<MessageEventArgs>("MessageEventArgs").Constructor<>().Property("Message", &MessageEventArgs::Message);
  // Shared with InstallReferrerClient.OnReceived, which is bound with the services.
  ns.Class<InstallReferrerEvent>("InstallReferrerEvent")
      .Constructor<>()
      .Property("Code", &InstallReferrerEvent::Code)
      .Property("Data", &InstallReferrerEvent::Data);
}

void RegisterAdManager(luabind::NamespaceBuilder& ns) {
  // The numbers are literals and have to be kept in step by hand with whatever produces them.
  // Failures lie on both sides of the normal range: a test such as `status < 0` catches -2 and -1
  // but misses Failed_Other at 100.
  ns.Enum("RVShowStatus", {{"Init", 0},
                           {"Open", 1},
                           {"Start", 2},
                           {"End", 3},
                           {"Reward", 4},
                           {"Click", 5},
                           {"Failed_UnOpen", -2},
                           {"Failed_UnStart", -1},
                           {"Failed_Other", 100}});
  // adReward is cast to int so that Lua receives a plain number and needs no binding for the C++
  // type.
  ns.Class<AdManager, engine::Component>("AdManager")
      .StaticProperty("Instance", [] { return AdManager::Instance(); })
      .Method("IsRVReady", &AdManager::IsRVReady)
      .Method("ShowRV", &AdManager::ShowRV)
      .Method("GetLoadedNetwork", &AdManager::GetLoadedNetwork)
      .Method("CanRequestAds", &AdManager::CanRequestAds)
      .Method("InitUMPManager", &AdManager::InitUMPManager)
      .Method("LoadAndShowConsentFormIfRequired", &AdManager::LoadAndShowConsentFormIfRequired)
      .Method("HasConsentForPurposeOne", &AdManager::HasConsentForPurposeOne)
      .Method("ShowPrivacyOptionsForm", &AdManager::ShowPrivacyOptionsForm)
      .Property("retryAttempt", &AdManager::retryAttempt)
      .Property("pendingReloadDelay", &AdManager::pendingReloadDelay)
      .Property("adReward", [](const AdManager& a) { return static_cast<int>(a.adReward()); })
      .Property("stage", &AdManager::stage)
      .Property("revenueSum", &AdManager::revenueSum);
}

void RegisterPurchaseClient(luabind::NamespaceBuilder& ns) {
  // Instance returns a shared_ptr by value, so a script that stores the client shares its
  // ownership.
  ns.Class<PurchaseClient>("PurchaseClient")
      .StaticProperty("Instance", [] { return std::shared_ptr<PurchaseClient>(PurchaseClient::Shared()); })
      .Method("Init", &PurchaseClient::Init)
      .Method("Purchase", &PurchaseClient::Purchase)
      .Method("Finish", &PurchaseClient::Finish)
      .Method("Restore", &PurchaseClient::Restore);
}

void RegisterSDKManager(luabind::NamespaceBuilder& ns) {
  // One Lua class serves both kinds of event. Add and Remove are virtual, so the same binding
  // reaches UnguardedEvent for the facade and MainThreadEvent for the services.
  ns.Class<LuaEvent>("PlatformEvent").Method("Add", &LuaEvent::Add).Method("Remove", &LuaEvent::Remove);
  // Reading an event property builds a new wrapper each time. That is harmless for Remove, because
  // subscriptions are listed under the event's address and not under the wrapper:
  // `sdk.LuaOnLogin:Add(fn)` followed by `sdk.LuaOnLogin:Remove(fn)` uses two wrappers but one
  // list.
  ns.Class<SDKManager, engine::Component>("SDKManager")
      .StaticProperty("Instance", [] { return SDKManager::Instance(); })
      .Property("adManager", [](const SDKManager& s) { return s.adManager(); })
      .Property("purchaseClient",
                [](const SDKManager& s) {
                  // The facade's own client only decides whether Lua gets a value or null. The
                  // pointer handed out comes from Shared(), because Lua needs one that takes part
                  // in ownership.
                  return s.purchaseClient() ? std::shared_ptr<PurchaseClient>(PurchaseClient::Shared()) : nullptr;
                })
      .Property("LuaOnLogin", [](SDKManager& s) { return FacadeEvent(s, s.LuaOnLogin); })
      .Property("LuaOnAdReady", [](SDKManager& s) { return FacadeEvent(s, s.LuaOnAdReady); })
      .Property("LuaOnAdClose", [](SDKManager& s) { return FacadeEvent(s, s.LuaOnAdClose); })
      .Property("LuaOnAdEarned", [](SDKManager& s) { return FacadeEvent(s, s.LuaOnAdEarned); })
      .Property("LuaOnMessageCountArrived", [](SDKManager& s) { return FacadeEvent(s, s.LuaOnMessageCountArrived); })
      .Property("LuaOnPurchased", [](SDKManager& s) { return FacadeEvent(s, s.LuaOnPurchased); })
      .Property("LuaOnPurchaseUpdated", [](SDKManager& s) { return FacadeEvent(s, s.LuaOnPurchaseUpdated); })
      .Property("LuaOnInstallReferrerReceived", [](SDKManager& s) { return FacadeEvent(s, s.LuaOnInstallReferrerReceived); });
}

}  // namespace

void RegisterFacadeLua(luabind::Environment& env) {
  luabind::NamespaceBuilder ns = env.Namespace("Lattice");
  RegisterRecords(ns);
  RegisterAdManager(ns);
  RegisterPurchaseClient(ns);
  RegisterSDKManager(ns);
}

}  // namespace harbor::platform
