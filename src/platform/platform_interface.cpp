/*
 * Answers questions about the device and app, with a base implementation that uses engine data and
 * an Android one that asks Java. Shared picks the implementation on first use and keeps it in one
 * slot, which SetInstance can replace. The Android getters go through CallStatic, and the typed
 * helpers turn a missing or differently typed result into an empty string, 0 or false. MetaValue
 * is the exception: it throws, and GetChannel and GetLogFlag catch and fall back.
 */
#include "platform/platform_interface.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <random>

#include "engine/engine.h"
#include "engine/log.h"
#include "platform/java_call.h"

namespace harbor::platform {
namespace {

// A function-local static, so the slot is ready whenever the first caller arrives, whatever the
// order of static initialisation.
std::shared_ptr<PlatformInterface>& Slot() {
  static std::shared_ptr<PlatformInterface> instance;
  return instance;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size test has to come first: with a shorter text the unsigned subtraction would wrap
  // round.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Lower(std::string text) {
  // Taking unsigned char matters because std::tolower is undefined for negative values other than
  // EOF, which a plain char can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

const std::shared_ptr<PlatformInterface>& PlatformInterface::Shared() {
  auto& slot = Slot();
  if (!slot) {
    // The choice is made once. A first call before an engine exists settles on the base class, and
    // that stays until SetInstance is used.
    engine::Engine* engine = engine::Engine::Current();
    const bool android = engine && engine->app().platform == "Android";
    if (android) slot = std::make_shared<PlatformInterfaceAndroid>();
    else slot = std::make_shared<PlatformInterface>();
  }
  return slot;
}

// Passing null empties the slot, so the next Shared() chooses again. Shared() returns a reference
// to the slot itself, so a caller that kept the reference sees the new object, while one that
// copied the pointer keeps the old one.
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

std::string PlatformInterface::GenerateUUID() {
  static std::mutex lock;
  static std::mt19937_64 random{std::random_device{}()};
  unsigned char bytes[16];
  {
    // The generator is shared by callers on different threads and changes its state on each draw,
    // so drawing needs the lock. Formatting below works on local bytes and does not.
    std::lock_guard guard(lock);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
  }
  // Keeps the low four bits and forces the high four to 4: 0xA7 becomes 0x47.
  bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4
  // Keeps the low six bits and forces the top two to binary 10: 0xC5 becomes 0x85.
  bytes[8] = (bytes[8] & 0x3F) | 0x80;  // RFC 4122 variant
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    // Hyphens go in before bytes 4, 6, 8 and 10, which gives groups of 8, 4, 4, 4 and 12 digits,
    // 36 characters in total.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += hex[bytes[i] >> 4];
    text += hex[bytes[i] & 0x0F];
  }
  return text;
}

std::string PlatformInterface::GetVendorID() {
  engine::Engine* engine = engine::Engine::Current();
  return engine ? engine->app().deviceUniqueIdentifier : std::string();
}

namespace {
// The system copy buffer of this process.
std::mutex g_clipboardLock;
std::string g_clipboard;
}  // namespace

std::string PlatformInterface::GetStringFromClipboard() {
  // The lock covers the copy into the return value, so a write from another thread cannot change
  // the text halfway through.
  std::lock_guard lock(g_clipboardLock);
  return g_clipboard;
}

void PlatformInterface::SetString2Clipboard(const std::string& text) {
  std::lock_guard lock(g_clipboardLock);
  g_clipboard = text;
}

void PlatformInterface::RequestAATPermission(const std::function<void(bool)>& callback) {
  // Reports permission as granted at once, on the caller's thread and before this method returns.
  if (callback) callback(true);
}

std::string PlatformInterface::PickLocalIP(const std::vector<std::string>& ipv4Addresses) {
  std::string result;
  for (const auto& address : ipv4Addresses) {
    // Later entries overwrite earlier ones, so the last address that is not loopback wins: for
    // loopback, A, B the result is B. With loopback alone, or no entries, it stays empty.
    if (address != "127.0.0.1") result = address;
    engine::Log::Info("GetLocalIP:" + result);
  }
  return result;
}

std::string PlatformInterface::GetLocalIP() {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    engine::Log::Error("[Platform] Failed to list 'network interfaces': getifaddrs failed.");
    return {};
  }
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // An interface can have no address at all, so null is tested first. The family test is what
    // makes the cast to sockaddr_in below valid.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) addresses.emplace_back(text);
  }
  // The texts have been copied into the vector by now, so nothing refers to the list any more.
  freeifaddrs(list);
  return PickLocalIP(addresses);
}

PlatformInterfaceAndroid::PlatformInterfaceAndroid() {
  sdk::JavaBridge& bridge = sdk::JavaBridge::Instance();
  try {
    // If the class is not found, the error is logged and androidUtilClass stays null. The object
    // is still usable: later calls return their defaults.
    androidUtilClass = bridge.FindClass("com.brindle.lattice.Platform");
  } catch (const sdk::JavaException& e) {
    engine::Log::Error(std::string("[Platform] ") + e.what());
  }
  androidActivity = bridge.currentActivity();
}

sdk::JavaValue PlatformInterfaceAndroid::CallStatic(const std::string& method, const sdk::JavaArgs& args) {
  if (!androidUtilClass) return {};
  return CallJava(androidUtilClass, "[Platform]", method, args);
}

std::string PlatformInterfaceAndroid::CallString(const char* method) {
  // The value is kept in a local because get_if returns a pointer into it.
  const sdk::JavaValue value = CallStatic(method);
  const auto* text = std::get_if<std::string>(&value);
  return text ? *text : std::string();
}

long long PlatformInterfaceAndroid::CallLong(const char* method) {
  const sdk::JavaValue value = CallStatic(method);
  // A Java long and a Java int arrive as different alternatives, so both are accepted and the int
  // is widened.
  if (const auto* l = std::get_if<long long>(&value)) return *l;
  if (const auto* i = std::get_if<int>(&value)) return *i;
  return 0;
}

std::string PlatformInterfaceAndroid::MetaValue(const std::string& key) {
  // Throws instead of returning a default, so callers must catch. It lets them log why the value
  // is missing.
  if (!androidUtilClass) throw sdk::JavaException("java.lang.ClassNotFoundException: com.brindle.lattice.Platform");
  return androidUtilClass->Call<std::string>("getMetaValue", {androidActivity, key});
}

int PlatformInterfaceAndroid::GetChannel() {
  try {
    if (!androidActivity) throw sdk::JavaException("java.lang.NullPointerException: no current activity");
    const std::string package = androidActivity->Call<std::string>("getPackageName");
    // The package suffix outranks the metadata: a name ending in ".amazon" gives 501 without
    // reading orchard.channel. An unknown channel and a failure both end at 60, and only the
    // failure is logged.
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
  // 0 means not read yet, 1 on and -1 off. Storing -1 for off prevents a new Java call each time,
  // and a failed read is remembered as off too. "TRUE" is lowered and gives 1, while "1" gives -1.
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

// The Java method is found by its text at run time, so a rename on either side is not caught by
// the C++ compiler. The names also differ in places: GetCurrentLanguage calls getLanguage.
std::string PlatformInterfaceAndroid::GetLocale() { return CallString("getLocale"); }
std::string PlatformInterfaceAndroid::GetCountry() { return CallString("getCountry"); }
std::string PlatformInterfaceAndroid::GetMCC() { return CallString("getMCC"); }
std::string PlatformInterfaceAndroid::GetMNC() { return CallString("getMNC"); }
std::string PlatformInterfaceAndroid::GetOSVersion() { return CallString("getOSVersion"); }
std::string PlatformInterfaceAndroid::GetCurrentLanguage() { return CallString("getLanguage"); }
std::string PlatformInterfaceAndroid::GetAdvertisingIdentifier() { return CallString("getGoogleAdid"); }
std::string PlatformInterfaceAndroid::GetMacAddress() { return CallString("getMA"); }
std::string PlatformInterfaceAndroid::GetFcmToken() { return CallString("getFcmToken"); }
long long PlatformInterfaceAndroid::GetMemoryUsed() { return CallLong("getMemoryUsed"); }
long long PlatformInterfaceAndroid::GetRemainingDiskSpaceInBytes() { return CallLong("getRemainingDiskSpaceInBytes"); }
long long PlatformInterfaceAndroid::GetTotalDiskSpaceInBytes() { return CallLong("getTotalDiskSpaceInBytes"); }
long long PlatformInterfaceAndroid::GetAppDataSize() { return CallLong("getAppDataSize"); }
void PlatformInterfaceAndroid::OpenAppSettings() { CallStatic("openAppSettings"); }
void PlatformInterfaceAndroid::LaunchReviewFLow() { CallStatic("launchReviewFLow"); }
void PlatformInterfaceAndroid::StartCatappultPurchase(const std::string& url) { CallStatic("startCatappultPurchase", {url}); }

bool PlatformInterfaceAndroid::HasNotch() {
  const sdk::JavaValue value = CallStatic("hasNotch");
  const auto* notch = std::get_if<bool>(&value);
  return notch && *notch;
}

bool PlatformInterfaceAndroid::IsAppInstalled(const std::string& packageName) {
  const sdk::JavaValue value = CallStatic("isAppInstalled", {packageName});
  const auto* installed = std::get_if<bool>(&value);
  return installed && *installed;
}

std::string PlatformInterfaceAndroid::GetDeeplinkUri() {
  // The launching intent's data; a null intent or data reads as empty.
  const sdk::JavaValue intent = CallJava(androidActivity, "[Platform]", "getIntent");
  const auto* object = std::get_if<std::shared_ptr<sdk::JavaObject>>(&intent);
  // Two cases are covered: the result is not an object, or it is a null object. Both must be ruled
  // out before the second call dereferences it.
  if (!object || !*object) return {};
  const sdk::JavaValue data = CallJava(*object, "[Platform]", "getDataString");
  const auto* text = std::get_if<std::string>(&data);
  return text ? *text : std::string();
}

}  // namespace harbor::platform
