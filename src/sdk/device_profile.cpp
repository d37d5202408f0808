#include "sdk/device_profile.h"

#include "engine/settings.h"
#include "sdk/java_bridge.h"

namespace harbor::sdk {

DeviceProfile DeviceProfile::FromSettings(const engine::Settings& s) {
  DeviceProfile p;
  p.packageName = s.GetString("deviceProfile.packageName", p.packageName);
  p.osVersion = s.GetString("deviceProfile.osVersion", p.osVersion);
  p.country = s.GetString("deviceProfile.country", p.country);
  p.locale = s.GetString("deviceProfile.locale", p.locale);
  p.language = s.GetString("deviceProfile.language", p.language);
  p.mcc = s.GetString("deviceProfile.mcc", p.mcc);
  p.mnc = s.GetString("deviceProfile.mnc", p.mnc);
  if (const auto* meta = s.Find("deviceProfile.metaData"); meta && meta->IsObject())
    for (const auto& m : meta->GetObject())
      if (m.value.IsString()) p.metaData[m.name.GetString()] = m.value.GetString();
  return p;
}

void InstallSimulatedPlatform(const DeviceProfile& profile) {
  auto activity = std::make_shared<JavaObject>("android.app.Activity");
  activity->SetMethod("getPackageName", [name = profile.packageName](const JavaArgs&) { return JavaValue(name); });

  auto platform = std::make_shared<JavaClass>("com.brindle.lattice.Platform");
  auto constant = [&](const char* method, std::string value) {
    platform->SetMethod(method, [value](const JavaArgs&) { return JavaValue(value); });
  };
  constant("getOSVersion", profile.osVersion);
  constant("getCountry", profile.country);
  constant("getLocale", profile.locale);
  constant("getLanguage", profile.language);
  constant("getMCC", profile.mcc);
  constant("getMNC", profile.mnc);
  // getMetaValue(activity, key): the manifest value, empty when absent.
  platform->SetMethod("getMetaValue", [meta = profile.metaData](const JavaArgs& args) {
    const auto* key = args.size() == 2 ? std::get_if<std::string>(&args[1]) : nullptr;
    if (!key) throw JavaException("java.lang.IllegalArgumentException: getMetaValue(activity, key)");
    auto it = meta.find(*key);
    return JavaValue(it == meta.end() ? std::string() : it->second);
  });

  JavaBridge& bridge = JavaBridge::Instance();
  bridge.RegisterClass(platform);
  bridge.SetCurrentActivity(activity);
}

}  // namespace harbor::sdk
