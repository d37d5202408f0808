// FirebaseManager: analytics events, user properties and crash-report breadcrumbs, passed to the
// static methods of the Java class "pebble.FirebaseUtil". The base does nothing.
#pragma once

#include <memory>
#include <string>

namespace harbor::sdk {
class JavaClass;
}

namespace harbor::platform {

class FirebaseManager {
 public:
  virtual ~FirebaseManager() = default;
  // Made on first use: the Android implementation when the run's platform is Android, otherwise
  // the base. Main thread.
  static FirebaseManager& Instance() { return *Shared(); }
  static const std::shared_ptr<FirebaseManager>& Shared();
  static void DestroyInstance();

  virtual void SetUserId(const std::string&) {}
  virtual void SetUserProperty(const std::string&, const std::string&) {}
  virtual void LogLevelUpEvent(int) {}
  virtual void LogAdEarnedEvent(double, const std::string&, double) {}
  virtual void LogEvent(const std::string&, const std::string&) {}
  virtual void CrashlyticsLog(const std::string&) {}
  virtual void CrashlyticsSetKeyValue(const std::string&, const std::string&) {}
};

class FirebaseManagerAndroid final : public FirebaseManager {
 public:
  FirebaseManagerAndroid();

  void SetUserId(const std::string& uid) override;
  void SetUserProperty(const std::string& key, const std::string& value) override;
  void LogLevelUpEvent(int newLevel) override;
  void LogAdEarnedEvent(double revenue, const std::string& adNetwork, double adLTV) override;
  void LogEvent(const std::string& evt, const std::string& jsonData) override;
  void CrashlyticsLog(const std::string& message) override;
  void CrashlyticsSetKeyValue(const std::string& key, const std::string& value) override;

 private:
  std::shared_ptr<sdk::JavaClass> m_util;
};

}  // namespace harbor::platform
