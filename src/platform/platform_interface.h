// PlatformInterface: device and platform information (channel, locale, device ids, disk and
// memory figures, clipboard, deep link, store review, log flag). The base answers for a desktop
// build; PlatformInterfaceAndroid asks the phone's Java SDK.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/java_bridge.h"

namespace harbor::platform {

class PlatformInterface {
 public:
  virtual ~PlatformInterface() = default;

  // Made on first use: the Android implementation when the run's platform is "Android",
  // otherwise the base. Main thread.
  static PlatformInterface& Instance() { return *Shared(); }
  // The same, shared (Lua keeps a replaced instance alive until it lets go).
  static const std::shared_ptr<PlatformInterface>& Shared();
  // Replaces the instance (tests, and a run choosing its platform); null: made again on next use.
  static void SetInstance(std::unique_ptr<PlatformInterface> instance);

  virtual bool IsSystemIOS() { return false; }
  virtual bool IsSystemAndroid() { return false; }
  virtual int GetChannel() { return 60; }
  virtual std::string GetLocale() { return "zh_CN"; }
  virtual std::string GetCountry() { return "CN"; }
  virtual std::string GenerateUUID();
  virtual std::string GetMCC() { return {}; }
  virtual std::string GetMNC() { return {}; }
  virtual std::string GetVendorID();
  virtual std::string GetVendorIDFromKeychain() { return {}; }
  virtual std::string GetDeviceModel();
  virtual std::string GetOSName();
  virtual std::string GetOSVersion();
  virtual std::string GetPackageName();
  virtual std::string GetAdvertisingIdentifier() { return {}; }
  virtual std::string GetIMEI() { return {}; }
  virtual std::string GetAndroidDeviceID() { return GetVendorID(); }
  virtual std::string GetMacAddress() { return {}; }
  virtual bool HasNotch() { return false; }
  virtual std::string GetCurrentLanguage() { return "zh_CN"; }
  virtual std::string GetStringFromClipboard();
  virtual void SetString2Clipboard(const std::string& text);
  virtual std::string GetFcmToken() { return {}; }
  virtual std::string GetDeeplinkUri() { return {}; }
  virtual void OpenAppSettings() {}
  virtual bool IsAppInstalled(const std::string& /*packageName*/) { return false; }
  virtual long long GetMemoryUsed() { return 0; }
  virtual long long GetRemainingDiskSpaceInBytes() { return 0; }
  virtual long long GetTotalDiskSpaceInBytes() { return 0; }
  virtual long long GetAppDataSize() { return 0; }
  virtual void LaunchReviewFLow() {}
  virtual bool GetLogFlag() { return true; }
  // Calls `callback(true)` before returning.
  virtual void RequestAATPermission(const std::function<void(bool)>& callback);
  virtual int GetATTStatus() { return 3; }  // 3: tracking authorised
  virtual void PopupAppUpdate(const std::string& /*appid*/, const std::string& /*lrid*/) {}
  virtual void StartCatappultPurchase(const std::string& /*url*/) {}
  // The last IPv4 address of the machine's interfaces other than "127.0.0.1"; empty when none.
  virtual std::string GetLocalIP();

  // The rule of GetLocalIP over IPv4 addresses in interface order, logging each step.
  static std::string PickLocalIP(const std::vector<std::string>& ipv4Addresses);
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
  std::string GetAdvertisingIdentifier() override;
  std::string GetMacAddress() override;
  bool HasNotch() override;
  std::string GetFcmToken() override;
  std::string GetDeeplinkUri() override;
  void OpenAppSettings() override;
  bool IsAppInstalled(const std::string& packageName) override;
  long long GetMemoryUsed() override;
  long long GetRemainingDiskSpaceInBytes() override;
  long long GetTotalDiskSpaceInBytes() override;
  long long GetAppDataSize() override;
  void LaunchReviewFLow() override;
  void StartCatappultPurchase(const std::string& url) override;

 private:
  std::string CallString(const char* method);
  long long CallLong(const char* method);
  sdk::JavaValue CallStatic(const std::string& method, const sdk::JavaArgs& args = {});
  std::string MetaValue(const std::string& key);

  std::shared_ptr<sdk::JavaObject> androidUtilClass;  // the class object; its methods are static
  std::shared_ptr<sdk::JavaObject> androidActivity;
  int flag = 0;  // cached log flag: 0 unknown, -1 off, 1 on
};

}  // namespace harbor::platform
