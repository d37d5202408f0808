/*
 * Binds the single services to Lua in the Lattice namespace: device interface, sign-in, install
 * referrer, analytics, notifications and support. Plain services are handed out as shared
 * pointers, while the engine components AppsFlyerManager and NotificationManager are handed out as
 * raw pointers that Lua does not own. Service events pass through ServiceLuaEvent, so a record
 * raised on a platform thread is copied and posted, and the Lua handler runs later on the main
 * thread. The event wrapper's own Lua class, PlatformEvent, comes from the facade bindings, so an
 * environment needs both sets.
 */
#include <iterator>
#include <stdexcept>
#include <string>

#include "engine/engine.h"
#include "platform/analytics/apps_flyer_manager.h"
#include "platform/analytics/firebase_manager.h"
#include "platform/login/facebook_manager.h"
#include "platform/login/login_client.h"
#include "platform/lua/lua_events.h"
#include "platform/lua/platform_lua.h"
#include "platform/notifications/notification_manager.h"
#include "platform/platform_interface.h"
#include "platform/support/ai_help_manager.h"

namespace harbor::platform {
namespace {

using lua_events::LuaEvent;
using lua_events::MainThreadEvent;

// Service has to be named by the caller because only Args can be deduced, as in
// `ServiceLuaEvent<LoginClient>(c.OnLogin())`. The wrapper holds Service::Shared() to keep the
// event's memory alive, so `event` must belong to that shared instance; an event of another object
// would not be protected by it.
template <typename Service, typename Args>
std::shared_ptr<LuaEvent> ServiceLuaEvent(ServiceEvent<Args>& event) {
  return std::make_shared<MainThreadEvent<Service, Args>>(Service::Shared(), &event);
}

// The member name of a `Language` value as Lua holds it (the enumeration's fixed values).
std::string LanguageNameOf(int value) {
  // The position in this array is the mapping, so entries must not be reordered, and a new
  // language goes at the end with the next number. For example 0 gives ZH_CN, 2 gives EN_US and 10
  // gives IT.
  static constexpr const char* kNames[] = {"ZH_CN", "ZH_TW", "EN_US", "ES", "FR", "DE", "RU", "KO", "JA", "PT", "IT"};
  // Both ends are checked before indexing: with eleven names, -1 and 11 throw. The size is cast to
  // int so that the comparison stays signed.
  if (value < 0 || value >= static_cast<int>(std::size(kNames)))
    throw std::invalid_argument("unknown Language value " + std::to_string(value));
  return kNames[value];
}

// Turns what Shared() returns into a shared_ptr held by value. Lua then owns a share of the
// service, and the object stays valid for a script even if the service's own slot is replaced.
template <typename T>
std::shared_ptr<T> SharedInstance() {
  return std::shared_ptr<T>(T::Shared());
}

void RegisterPlatformInterface(luabind::NamespaceBuilder& ns) {
  using P = PlatformInterface;
  // The methods are bound on the base class, while the object behind Instance may be a
  // PlatformInterfaceAndroid. RequestAATPermission goes through a lambda that takes the callback
  // as a std::function by value, the form in which the Lua function is converted, and passes it on
  // by reference.
  ns.Class<P>("PlatformInterface")
      .StaticProperty("Instance", [] { return SharedInstance<P>(); })
      .Method("IsSystemIOS", &P::IsSystemIOS)
      .Method("IsSystemAndroid", &P::IsSystemAndroid)
      .Method("GetChannel", &P::GetChannel)
      .Method("GetLocale", &P::GetLocale)
      .Method("GetCountry", &P::GetCountry)
      .Method("GenerateUUID", &P::GenerateUUID)
      .Method("GetMCC", &P::GetMCC)
      .Method("GetMNC", &P::GetMNC)
      .Method("GetVendorID", &P::GetVendorID)
      .Method("GetVendorIDFromKeychain", &P::GetVendorIDFromKeychain)
      .Method("GetDeviceModel", &P::GetDeviceModel)
      .Method("GetOSName", &P::GetOSName)
      .Method("GetOSVersion", &P::GetOSVersion)
      .Method("GetPackageName", &P::GetPackageName)
      .Method("GetAdvertisingIdentifier", &P::GetAdvertisingIdentifier)
      .Method("GetIMEI", &P::GetIMEI)
      .Method("GetAndroidDeviceID", &P::GetAndroidDeviceID)
      .Method("GetMacAddress", &P::GetMacAddress)
      .Method("HasNotch", &P::HasNotch)
      .Method("GetCurrentLanguage", &P::GetCurrentLanguage)
      .Method("GetStringFromClipboard", &P::GetStringFromClipboard)
      .Method("SetString2Clipboard", &P::SetString2Clipboard)
      .Method("GetFcmToken", &P::GetFcmToken)
      .Method("GetDeeplinkUri", &P::GetDeeplinkUri)
      .Method("OpenAppSettings", &P::OpenAppSettings)
      .Method("IsAppInstalled", &P::IsAppInstalled)
      .Method("GetMemoryUsed", &P::GetMemoryUsed)
      .Method("GetRemainingDiskSpaceInBytes", &P::GetRemainingDiskSpaceInBytes)
      .Method("GetTotalDiskSpaceInBytes", &P::GetTotalDiskSpaceInBytes)
      .Method("GetAppDataSize", &P::GetAppDataSize)
      .Method("LaunchReviewFLow", &P::LaunchReviewFLow)
      .Method("GetLogFlag", &P::GetLogFlag)
      .Method("RequestAATPermission", [](P& p, std::function<void(bool)> callback) { p.RequestAATPermission(callback); })
      .Method("GetATTStatus", &P::GetATTStatus)
      .Method("PopupAppUpdate", &P::PopupAppUpdate)
      .Method("StartCatappultPurchase", &P::StartCatappultPurchase)
      .Method("GetLocalIP", &P::GetLocalIP);
}

void RegisterSignIn(luabind::NamespaceBuilder& ns) {
  // OnLogin is raised on the thread the platform used. The wrapper moves the record to the main
  // thread, so a handler may use the engine, but it runs after the raising call has moved on.
  ns.Class<LoginClient>("LoginClient")
      .StaticProperty("Instance", [] { return SharedInstance<LoginClient>(); })
      .Method("Login", &LoginClient::Login)
      .Method("Logout", &LoginClient::Logout)
      .Property("OnLogin", [](LoginClient& c) { return ServiceLuaEvent<LoginClient>(c.OnLogin()); });
  // The Save and GetSaved functions are static: scripts call them on the class itself, as in
  // `FacebookManager.GetSavedName()`, without going through Instance.
  ns.Class<FacebookManager>("FacebookManager")
      .StaticProperty("Instance", [] { return SharedInstance<FacebookManager>(); })
      .Method("Init", &FacebookManager::Init)
      .Method("Login", &FacebookManager::Login)
      .Method("isLogined", &FacebookManager::isLogined)
      .Method("LogEvent", &FacebookManager::LogEvent)
      .Method("Logout", &FacebookManager::Logout)
      .Property("OnLogined", [](FacebookManager& f) { return ServiceLuaEvent<FacebookManager>(f.OnLogined()); })
      .Static("SaveName", &FacebookManager::SaveName)
      .Static("GetSavedName", &FacebookManager::GetSavedName)
      .Static("SaveEmail", &FacebookManager::SaveEmail)
      .Static("GetSavedEmail", &FacebookManager::GetSavedEmail)
      .Static("SavePicture", &FacebookManager::SavePicture)
      .Static("GetSavedPicture", &FacebookManager::GetSavedPicture);
  // OnReceived uses the same posting wrapper as LoginClient.OnLogin, so the referrer record also
  // reaches Lua on the main thread.
  ns.Class<InstallReferrerClient>("InstallReferrerClient")
      .StaticProperty("Instance", [] { return SharedInstance<InstallReferrerClient>(); })
      .Method("Start", &InstallReferrerClient::Start)
      .Property("OnReceived", [](InstallReferrerClient& c) { return ServiceLuaEvent<InstallReferrerClient>(c.OnReceived()); });
}

void RegisterAnalytics(luabind::NamespaceBuilder& ns) {
  using F = FirebaseManager;
  // FirebaseManager is bound without a component base and is shared by ownership, in contrast to
  // AppsFlyerManager below.
  ns.Class<F>("FirebaseManager")
      .StaticProperty("Instance", [] { return SharedInstance<F>(); })
      .Method("SetUserId", &F::SetUserId)
      .Method("SetUserProperty", &F::SetUserProperty)
      .Method("LogLevelUpEvent", &F::LogLevelUpEvent)
      .Method("LogAdEarnedEvent", &F::LogAdEarnedEvent)
      .Method("LogEvent", &F::LogEvent)
      .Method("CrashlyticsLog", &F::CrashlyticsLog)
      .Method("CrashlyticsSetKeyValue", &F::CrashlyticsSetKeyValue);
  using A = AppsFlyerManager;
  // Instance gives Lua a raw pointer, since the component's lifetime is not the script's to
  // extend. Scripts should read Instance again when they need it instead of storing it. The
  // conversion and attribution callbacks are bound as ordinary methods, so a script can call them
  // too.
  ns.Class<A, engine::Component>("AppsFlyerManager")
      .StaticProperty("Instance", [] { return A::Instance.get(); })
      .Method("SetCuid", &A::SetCuid)
      .Method("GetMediaSource", &A::GetMediaSource)
      .Method("GetTrackerName", &A::GetTrackerName)
      .Method("GetConversionValue", &A::GetConversionValue)
      .Method("GetAttributionValue", &A::GetAttributionValue)
      .Method("GetAppsFlyerId", &A::GetAppsFlyerId)
      .Method("TrackEvent", &A::TrackEvent)
      .Method("TrackEventWithUidAndTime", &A::TrackEventWithUidAndTime)
      .Method("TrackIAP", &A::TrackIAP)
      .Method("onConversionDataSuccess", &A::onConversionDataSuccess)
      .Method("onConversionDataFail", &A::onConversionDataFail)
      .Method("onAppOpenAttribution", &A::onAppOpenAttribution)
      .Method("onAppOpenAttributionFailure", &A::onAppOpenAttributionFailure)
      .Property("attributionData", &A::attributionData)
      .Property("conversionData", &A::conversionData)
      .Property("appleID", &A::appleID);
}

void RegisterNotificationsAndSupport(luabind::NamespaceBuilder& ns) {
  using N = NotificationManager;
  // Reading Instance is not a plain lookup: the first read creates the scene object and
  // initialises the manager. It yields null when there is no engine. The channel ids are C string
  // constants and are wrapped in std::string for the binding.
  ns.Class<N, engine::Component>("NotificationManager")
      .StaticProperty("Instance", [] { return N::Instance(); })
      .StaticProperty("DefaultChannelId", [] { return std::string(N::DefaultChannelId); })
      .StaticProperty("NewsChannelId", [] { return std::string(N::NewsChannelId); })
      .Method("CancelAllNotifi", &N::CancelAllNotifi)
      .Method("ScheduleNotifi", &N::ScheduleNotifi)
      .Method("RequestAuthorization", [](N& n, std::function<void(std::string)> callback) {
        // The method returns a task, which has to be given to the engine to be run, so the binding
        // starts it with the manager as owner. The inner lambda adapts the Lua callback, which
        // takes its string by value, to the const reference signature. StartTask goes through
        // Engine::Get(), so this call needs a running engine.
        engine::Engine::Get().StartTask(n.RequestAuthorization([callback](const std::string& s) { callback(s); }), &n,
                                        "NotificationManager.RequestAuthorization");
      });
  using H = AiHelpManager;
  // UpdateLang has two overloads. A number is turned into a name first, so 6 becomes "RU", and an
  // unknown number throws before the manager is touched. A string is passed on as it is, without a
  // check against the list of names. isInited is bound with a setter as well, so scripts can
  // change it.
  ns.Class<H>("AiHelpManager")
      .StaticProperty("Instance", [] { return SharedInstance<H>(); })
      .Method("Init", &H::Init)
      .Method("UpdateLang", [](H& h, int language) { h.UpdateLang(LanguageNameOf(language)); },
              [](H& h, const std::string& languageName) { h.UpdateLang(languageName); })
      .Method("UpdateUserInfo", &H::UpdateUserInfo)
      .Method("ShowFAQ", &H::ShowFAQ)
      .Property("OnMessageCountArrived", [](H& h) { return ServiceLuaEvent<H>(h.OnMessageCountArrived()); })
      .Property("isInited", &H::isInited, &H::SetIsInited)
      .Property("messageCount", &H::messageCount);
}

}  // namespace

// Opens the same Lattice namespace as the facade bindings, so the two sets of names must not
// collide.
void RegisterServicesLua(luabind::Environment& env) {
  luabind::NamespaceBuilder ns = env.Namespace("Lattice");
  RegisterPlatformInterface(ns);
  RegisterSignIn(ns);
  RegisterAnalytics(ns);
  RegisterNotificationsAndSupport(ns);
}

}  // namespace harbor::platform
