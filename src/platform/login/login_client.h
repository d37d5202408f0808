// Google sign-in (LoginClient) and the install referrer query (InstallReferrerClient), each over
// a bridge to the maker's Java SDK; their callbacks arrive on platform threads.
#pragma once

#include <memory>
#include <string>

#include "platform/event_args.h"
#include "platform/service_instance.h"

namespace harbor::sdk {
class JavaObject;
}

namespace harbor::platform {

class ILoginClientBridge {
 public:
  virtual ~ILoginClientBridge() = default;
  virtual void Login(const std::string& param) = 0;
  virtual void Logout() = 0;
};

class LoginClient : public ServiceInstance<LoginClient> {
 public:
  // Android: "com.brindle.lattice.GoogleLoginClient"; elsewhere a bridge that answers "Not Support.".
  LoginClient();
  void Login(const std::string& param);
  void Logout();
  // Raised on the thread the platform used.
  ServiceEvent<LoginEventArgs>& OnLogin() { return *m_onLogin; }

 private:
  std::shared_ptr<ServiceEvent<LoginEventArgs>> m_onLogin = std::make_shared<ServiceEvent<LoginEventArgs>>();
  std::unique_ptr<ILoginClientBridge> m_bridge;
};

class IInstallReferrerBridge {
 public:
  virtual ~IInstallReferrerBridge() = default;
  virtual void Start() = 0;
};

class InstallReferrerClient : public ServiceInstance<InstallReferrerClient> {
 public:
  // Android: "com.brindle.lattice.PebbleInstallReferrerClient"; elsewhere Start does nothing.
  InstallReferrerClient();
  void Start();
  ServiceEvent<InstallReferrerEvent>& OnReceived() { return *m_onReceived; }

 private:
  std::shared_ptr<ServiceEvent<InstallReferrerEvent>> m_onReceived = std::make_shared<ServiceEvent<InstallReferrerEvent>>();
  std::unique_ptr<IInstallReferrerBridge> m_bridge;
};

}  // namespace harbor::platform
