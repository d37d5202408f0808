/*
 * Builds a simulated phone in two steps. FromSettings reads the settings into a DeviceProfile, and
 * InstallSimulatedPlatform turns that profile into Java-style objects whose methods answer with
 * its values. Those methods hold copies, so changing or dropping the profile after installation
 * does not alter the answers. Callers reach the objects through the Java bridge, which therefore
 * has to be filled before the first platform call.
 */
#include "sdk/device_profile.h"

#include <algorithm>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "engine/settings.h"
#include "sdk/java_bridge.h"

namespace harbor::sdk {
namespace {

// A JSON answer of a simulated service, given in the settings as JSON or as its text.
std::string JsonText(const engine::Settings& s, std::string_view path, const std::string& fallback) {
  const rapidjson::Value* value = s.Find(path);
  if (!value) return fallback;
  // A string is returned as it stands, because the writer below would add quotes and escape its
  // content. The object {"a":1} and a string holding that same text thus give the same result.
  if (value->IsString()) return value->GetString();
  rapidjson::StringBuffer text;
  rapidjson::Writer<rapidjson::StringBuffer> writer(text);
  value->Accept(writer);
  return text.GetString();
}

}  // namespace

DeviceProfile DeviceProfile::FromSettings(const engine::Settings& s) {
  DeviceProfile p;
  // The profile starts with the defaults from the header, and the getters receive the field's own
  // value as the fallback, so a default is changed there and not here.
  p.packageName = s.GetString("deviceProfile.packageName", p.packageName);
  p.osVersion = s.GetString("deviceProfile.osVersion", p.osVersion);
  p.country = s.GetString("deviceProfile.country", p.country);
  p.locale = s.GetString("deviceProfile.locale", p.locale);
  p.language = s.GetString("deviceProfile.language", p.language);
  p.mcc = s.GetString("deviceProfile.mcc", p.mcc);
  p.mnc = s.GetString("deviceProfile.mnc", p.mnc);
  p.advertisingId = s.GetString("deviceProfile.advertisingId", p.advertisingId);
  p.macAddress = s.GetString("deviceProfile.macAddress", p.macAddress);
  p.fcmToken = s.GetString("deviceProfile.fcmToken", p.fcmToken);
  p.deepLink = s.GetString("deviceProfile.deepLink", p.deepLink);
  p.hasNotch = s.GetBool("deviceProfile.hasNotch", p.hasNotch);
  p.memoryUsed = s.GetInt("deviceProfile.memoryUsed", p.memoryUsed);
  p.diskFree = s.GetInt("deviceProfile.diskFree", p.diskFree);
  p.diskTotal = s.GetInt("deviceProfile.diskTotal", p.diskTotal);
  p.appDataSize = s.GetInt("deviceProfile.appDataSize", p.appDataSize);
  // No fallback is passed here; the field's default is an empty list.
  p.installedApps = s.GetStrings("deviceProfile.installedApps");
  p.adLoadDelaySeconds = s.GetDouble("deviceProfile.services.adLoadDelaySeconds", p.adLoadDelaySeconds);
  // GetInt also serves the long long figures above, while this field is an int, so the setting has
  // to fit an int.
  p.adFailedLoads = static_cast<int>(s.GetInt("deviceProfile.services.adFailedLoads", p.adFailedLoads));
  p.adFailMessage = s.GetString("deviceProfile.services.adFailMessage", p.adFailMessage);
  p.adShowOutcome = s.GetString("deviceProfile.services.adShowOutcome", p.adShowOutcome);
  p.adNetwork = s.GetString("deviceProfile.services.adNetwork", p.adNetwork);
  p.adRevenue = s.GetDouble("deviceProfile.services.adRevenue", p.adRevenue);
  p.adCurrency = s.GetString("deviceProfile.services.adCurrency", p.adCurrency);
  p.canRequestAds = s.GetBool("deviceProfile.services.canRequestAds", p.canRequestAds);
  p.consentPurposeOne = s.GetBool("deviceProfile.services.consentPurposeOne", p.consentPurposeOne);
  p.googleUserId = s.GetString("deviceProfile.services.googleUserId", p.googleUserId);
  p.googleName = s.GetString("deviceProfile.services.googleName", p.googleName);
  p.googleEmail = s.GetString("deviceProfile.services.googleEmail", p.googleEmail);
  p.referrerCode = static_cast<int>(s.GetInt("deviceProfile.services.referrerCode", p.referrerCode));
  p.referrerData = s.GetString("deviceProfile.services.referrerData", p.referrerData);
  p.facebookUserId = s.GetString("deviceProfile.services.facebookUserId", p.facebookUserId);
  p.facebookProfile = JsonText(s, "deviceProfile.services.facebookProfile", p.facebookProfile);
  p.conversionData = JsonText(s, "deviceProfile.services.conversionData", p.conversionData);
  p.appsFlyerId = s.GetString("deviceProfile.services.appsFlyerId", p.appsFlyerId);
  p.unreadMessages = static_cast<int>(s.GetInt("deviceProfile.services.unreadMessages", p.unreadMessages));
  if (const auto* products = s.Find("deviceProfile.services.products"); products && products->IsArray()) {
    // An array replaces the default products instead of adding to them: an empty array leaves no
    // products, while a missing or non-array setting keeps the two defaults.
    p.products.clear();
    for (const auto& item : products->GetArray()) {
      // HasMember comes first because rapidjson does not allow indexing a missing member. An entry
      // without a text id is dropped, and the others go on.
      if (!item.IsObject() || !item.HasMember("id") || !item["id"].IsString()) continue;
      auto text = [&](const char* key) {
        // A missing or non-text value becomes an empty string: {"id":"a","price":5} gives the id
        // "a" with an empty price, because 5 is a number.
        return item.HasMember(key) && item[key].IsString() ? std::string(item[key].GetString()) : std::string();
      };
      p.products.push_back({text("id"), text("price"), text("currency")});
    }
  }
  // Only text values are taken. An entry such as "debug": true is left out, and getMetaValue later
  // answers it with an empty string, just like an unknown key.
  if (const auto* meta = s.Find("deviceProfile.metaData"); meta && meta->IsObject())
    for (const auto& m : meta->GetObject())
      if (m.value.IsString()) p.metaData[m.name.GetString()] = m.value.GetString();
  return p;
}

void InstallSimulatedPlatform(const DeviceProfile& profile) {
  auto activity = std::make_shared<JavaObject>("android.app.Activity");
  activity->SetMethod("getPackageName", [name = profile.packageName](const JavaArgs&) { return JavaValue(name); });
  // getIntent().getDataString(): the deep link the app was opened with, null when none.
  auto intent = std::make_shared<JavaObject>("android.content.Intent");
  intent->SetMethod("getDataString", [link = profile.deepLink](const JavaArgs&) {
    return link.empty() ? JavaValue() : JavaValue(link);
  });
  // The lambda shares ownership of the intent, which keeps it alive after this function returns;
  // each call answers with the same object.
  activity->SetMethod("getIntent", [intent](const JavaArgs&) { return JavaValue(intent); });

  auto platform = std::make_shared<JavaClass>("com.brindle.lattice.Platform");
  // The outer lambda may capture by reference because it is used only inside this function. The
  // inner one runs after the function has returned, so it needs its own copy of the value.
  auto constant = [&](const char* method, std::string value) {
    platform->SetMethod(method, [value](const JavaArgs&) { return JavaValue(value); });
  };
  constant("getOSVersion", profile.osVersion);
  constant("getCountry", profile.country);
  constant("getLocale", profile.locale);
  constant("getLanguage", profile.language);
  constant("getMCC", profile.mcc);
  constant("getMNC", profile.mnc);
  constant("getGoogleAdid", profile.advertisingId);
  constant("getMA", profile.macAddress);
  constant("getFcmToken", profile.fcmToken);
  // Numbers stay long long all the way: the default diskTotal of 68719476736 would not fit a
  // 32-bit integer.
  auto figure = [&](const char* method, long long value) {
    platform->SetMethod(method, [value](const JavaArgs&) { return JavaValue(value); });
  };
  figure("getMemoryUsed", profile.memoryUsed);
  figure("getRemainingDiskSpaceInBytes", profile.diskFree);
  figure("getTotalDiskSpaceInBytes", profile.diskTotal);
  figure("getAppDataSize", profile.appDataSize);
  platform->SetMethod("hasNotch", [notch = profile.hasNotch](const JavaArgs&) { return JavaValue(notch); });
  platform->SetMethod("isAppInstalled", [apps = profile.installedApps](const JavaArgs& args) {
    // The size is tested before the element is read, so an empty argument list ends in the Java
    // exception below and not in an access out of range.
    const auto* name = args.size() == 1 ? std::get_if<std::string>(&args[0]) : nullptr;
    if (!name) throw JavaException("java.lang.IllegalArgumentException: isAppInstalled(packageName)");
    return JavaValue(std::find(apps.begin(), apps.end(), *name) != apps.end());
  });
  // These actions have no effect in the simulation, but they must exist with an empty answer so
  // that a call finds its method.
  for (const char* action : {"openAppSettings", "launchReviewFLow", "startCatappultPurchase"})
    platform->SetMethod(action, [](const JavaArgs&) { return JavaValue(); });
  // getMetaValue(activity, key): the manifest value, empty when absent.
  platform->SetMethod("getMetaValue", [meta = profile.metaData](const JavaArgs& args) {
    // The key is the second argument; the first, the activity, is counted but not looked at.
    const auto* key = args.size() == 2 ? std::get_if<std::string>(&args[1]) : nullptr;
    if (!key) throw JavaException("java.lang.IllegalArgumentException: getMetaValue(activity, key)");
    // Uses find because the captured map is const inside the lambda, where operator[] would not
    // compile.
    auto it = meta.find(*key);
    return JavaValue(it == meta.end() ? std::string() : it->second);
  });

  JavaBridge& bridge = JavaBridge::Instance();
  // The class and the activity are handed to the bridge last, when their methods are set, so a
  // lookup cannot meet a half-built one.
  bridge.RegisterClass(platform);
  bridge.SetCurrentActivity(activity);
}

}  // namespace harbor::sdk
