/*
 * Forwards analytics and crash-log calls to a Java helper class on Android and drops them
 * elsewhere. Shared picks the implementation on first use and keeps it in the slot until
 * DestroyInstance empties it. Each Android override sends its arguments through CallJava, which
 * logs a failed call.
 */
#include "platform/analytics/firebase_manager.h"

#include "platform/java_call.h"
#include "platform/platform_interface.h"

namespace harbor::platform {
namespace {

const std::string kTag = "[FirebaseManager]";

std::shared_ptr<FirebaseManager>& Slot() {
  static std::shared_ptr<FirebaseManager> instance;
  return instance;
}

}  // namespace

const std::shared_ptr<FirebaseManager>& FirebaseManager::Shared() {
  auto& slot = Slot();
  if (!slot) {
    if (PlatformInterface::Instance().IsSystemAndroid()) slot = std::make_shared<FirebaseManagerAndroid>();
    else slot = std::make_shared<FirebaseManager>();
  }
  return slot;
}

// Releases only the slot's share: a copied pointer stays valid, and the next Shared call asks for
// the platform again and makes a new object.
void FirebaseManager::DestroyInstance() { Slot().reset(); }

// If the class is not found, m_util is null and each later call only logs an error.
FirebaseManagerAndroid::FirebaseManagerAndroid() : m_util(FindJavaClass("pebble.FirebaseUtil", kTag)) {}

void FirebaseManagerAndroid::SetUserId(const std::string& uid) { CallJava(m_util, kTag, "setUserId", {uid}); }
void FirebaseManagerAndroid::SetUserProperty(const std::string& key, const std::string& value) {
  CallJava(m_util, kTag, "setUserProperty", {key, value});
}
void FirebaseManagerAndroid::LogLevelUpEvent(int newLevel) {
  // An argument can hold an int or a long long as separate types; the cast makes the level travel
  // as the latter.
  CallJava(m_util, kTag, "logLevelUpEvent", {static_cast<long long>(newLevel)});
}
void FirebaseManagerAndroid::LogAdEarnedEvent(double revenue, const std::string& adNetwork, double adLTV) {
  CallJava(m_util, kTag, "logAdEarnedEvent", {revenue, adNetwork, adLTV});
}
void FirebaseManagerAndroid::LogEvent(const std::string& evt, const std::string& jsonData) {
  CallJava(m_util, kTag, "logEvent", {evt, jsonData});
}
void FirebaseManagerAndroid::CrashlyticsLog(const std::string& message) { CallJava(m_util, kTag, "crashlyticsLog", {message}); }
void FirebaseManagerAndroid::CrashlyticsSetKeyValue(const std::string& key, const std::string& value) {
  CallJava(m_util, kTag, "crashlyticsSetKeyValue", {key, value});
}

}  // namespace harbor::platform
