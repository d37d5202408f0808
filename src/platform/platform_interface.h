// PlatformInterface: device and platform information (channel, locale, device ids, log flag).
// The base answers for a desktop build; PlatformInterfaceAndroid asks the phone's Java SDK.
#pragma once

#include <memory>
#include <string>

namespace harbor::sdk {
class JavaObject;
}  // namespace harbor::sdk

namespace harbor::platform {

class PlatformInterface {
 public:
  virtual ~PlatformInterface() = default;

  // Made on first use: the Android implementation when the run's platform is "Android",
  // otherwise the base. Main thread.
  static PlatformInterface& Instance();
  // Replaces the instance (tests, and a run choosing its platform); null: made again on next use.
  static void SetInstance(std::unique_ptr<PlatformInterface> instance);

  virtual bool IsSystemIOS() { return false; }
  virtual bool IsSystemAndroid() { return false; }
  virtual int GetChannel() { return 60; }
  virtual std::string GetLocale() { return "zh_CN"; }
  virtual std::string GetCountry() { return "CN"; }
  virtual std::string GetMCC() { return {}; }
  virtual std::string GetMNC() { return {}; }
  virtual std::string GetDeviceModel();
  virtual std::string GetOSName();
  virtual std::string GetOSVersion();
  virtual std::string GetPackageName();
  virtual std::string GetCurrentLanguage() { return "zh_CN"; }
  virtual bool GetLogFlag() { return true; }
};

class PlatformInterfaceAndroid : public PlatformInterface {
 public:
  // Looks up "com.brindle.lattice.Platform" and the current activity on the bridge.
  PlatformInterfaceAndroid();

  bool IsSystemAndroid() override { return true; }
  int GetChannel() override;
  std::string GetLocale() override;
  std::string GetCountry() override;
  std::string GetMCC() override;
  std::string GetMNC() override;
  std::string GetOSName() override { return "Android"; }
  std::string GetOSVersion() override;
  std::string GetCurrentLanguage() override;
  bool GetLogFlag() override;

 private:
  std::string CallString(const char* method);
  std::string MetaValue(const std::string& key);

  std::shared_ptr<sdk::JavaObject> androidUtilClass;  // the class object; its methods are static
  std::shared_ptr<sdk::JavaObject> androidActivity;
  int flag = 0;  // cached log flag: 0 unknown, -1 off, 1 on
};

}  // namespace harbor::platform
