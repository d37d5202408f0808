#include "platform/platform_interface.h"

#include <algorithm>
#include <cctype>

#include "engine/engine.h"
#include "engine/log.h"
#include "sdk/java_bridge.h"

namespace harbor::platform {
namespace {

std::unique_ptr<PlatformInterface>& Slot() {
  static std::unique_ptr<PlatformInterface> instance;
  return instance;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

PlatformInterface& PlatformInterface::Instance() {
  auto& slot = Slot();
  if (!slot) {
    engine::Engine* engine = engine::Engine::Current();
    const bool android = engine && engine->app().platform == "Android";
    if (android) slot = std::make_unique<PlatformInterfaceAndroid>();
    else slot = std::make_unique<PlatformInterface>();
  }
  return *slot;
}

void PlatformInterface::SetInstance(std::unique_ptr<PlatformInterface> instance) { Slot() = std::move(instance); }

std::string PlatformInterface::GetDeviceModel() {
  engine::Engine* engine = engine::Engine::Current();
  return engine ? engine->app().deviceModel : std::string();
}

std::string PlatformInterface::GetOSName() {
  engine::Engine* engine = engine::Engine::Current();
  return engine ? engine->app().operatingSystem : std::string();
}

std::string PlatformInterface::GetOSVersion() { return GetOSName(); }

std::string PlatformInterface::GetPackageName() {
  engine::Engine* engine = engine::Engine::Current();
  return engine ? engine->app().identifier : std::string();
}

PlatformInterfaceAndroid::PlatformInterfaceAndroid() {
  sdk::JavaBridge& bridge = sdk::JavaBridge::Instance();
  try {
    androidUtilClass = bridge.FindClass("com.brindle.lattice.Platform");
  } catch (const sdk::JavaException& e) {
    engine::Log::Error(std::string("[Platform] ") + e.what());
  }
  androidActivity = bridge.currentActivity();
}

std::string PlatformInterfaceAndroid::CallString(const char* method) {
  if (!androidUtilClass) return {};
  try {
    return androidUtilClass->Call<std::string>(method);
  } catch (const sdk::JavaException& e) {
    engine::Log::Error(std::string("[Platform] ") + e.what());
    return {};
  }
}

std::string PlatformInterfaceAndroid::MetaValue(const std::string& key) {
  if (!androidUtilClass) throw sdk::JavaException("java.lang.ClassNotFoundException: com.brindle.lattice.Platform");
  return androidUtilClass->Call<std::string>("getMetaValue", {androidActivity, key});
}

int PlatformInterfaceAndroid::GetChannel() {
  try {
    if (!androidActivity) throw sdk::JavaException("java.lang.NullPointerException: no current activity");
    const std::string package = androidActivity->Call<std::string>("getPackageName");
    if (EndsWith(package, ".amazon")) return 501;
    if (EndsWith(package, ".offical")) return 100;
    const std::string channel = MetaValue("orchard.channel");
    if (channel == "amazon") return 501;
    if (channel == "catappult") return 511;
    if (channel == "appgallery") return 509;
    return 60;
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("[Platform] GetChannel: ") + e.what());
    return 60;
  }
}

bool PlatformInterfaceAndroid::GetLogFlag() {
  if (flag == 0) {
    // Read once per process; an empty, missing or unparsable value means off.
    std::string value;
    try {
      value = Lower(MetaValue("orchard.log.enable"));
    } catch (const std::exception& e) {
      engine::Log::Error(std::string("[Platform] GetLogFlag: ") + e.what());
    }
    flag = value == "true" ? 1 : -1;
  }
  return flag == 1;
}

std::string PlatformInterfaceAndroid::GetLocale() { return CallString("getLocale"); }
std::string PlatformInterfaceAndroid::GetCountry() { return CallString("getCountry"); }
std::string PlatformInterfaceAndroid::GetMCC() { return CallString("getMCC"); }
std::string PlatformInterfaceAndroid::GetMNC() { return CallString("getMNC"); }
std::string PlatformInterfaceAndroid::GetOSVersion() { return CallString("getOSVersion"); }
std::string PlatformInterfaceAndroid::GetCurrentLanguage() { return CallString("getLanguage"); }

}  // namespace harbor::platform
