/*
 * Offers Google sign-in and the install referrer through Java clients on Android, with substitute
 * bridges elsewhere. Each client picks its bridge once, in its constructor, and forwards its calls
 * to it. Answers travel the other way: a Java proxy turns the callback's arguments into an event
 * record and raises the event it was given.
 */
#include "platform/login/login_client.h"

#include "engine/log.h"
#include "platform/java_call.h"
#include "platform/platform_interface.h"

namespace harbor::platform {
namespace {

using LoginEvent = ServiceEvent<LoginEventArgs>;
using ReferrerEvent = ServiceEvent<InstallReferrerEvent>;

class LoginClientBridgeAndroid final : public ILoginClientBridge {
 public:
  explicit LoginClientBridgeAndroid(std::shared_ptr<LoginEvent> onLogin) {
    // The handler holds the event by shared pointer, so an answer that comes after the bridge is
    // gone still has a live event to raise.
    auto proxy = MakeProxy("com.brindle.lattice.ILoomGoogleSignIn",
                           {{"OnSignInCallback", [onLogin](const sdk::JavaArgs& a) {
                              LoginEventArgs args;
                              // The callback's positions are success, user id, name, email and log
                              // text. Missing texts become empty, not nullopt; the token, auth
                              // code, picture and raw result stay nullopt.
                              args.Result = ArgBool(a, 0);
                              args.UserId = ArgText(a, 1);
                              args.Name = ArgText(a, 2);
                              args.Email = ArgText(a, 3);
                              args.Log = ArgText(a, 4);
                              onLogin->Raise(args);
                            }}});
    // If creation fails, m_client is null, so Login and Logout only log an error and no event
    // follows.
    m_client = NewJavaObject("com.brindle.lattice.GoogleLoginClient", kTag,
                             {sdk::JavaBridge::Instance().currentActivity(), std::shared_ptr<sdk::JavaObject>(proxy)});
  }
  // The parameter is not passed on: the Java client takes none.
  void Login(const std::string&) override { CallJava(m_client, kTag, "login"); }
  void Logout() override { CallJava(m_client, kTag, "logout"); }

 private:
  static inline const std::string kTag = "[LoginClientBridgeAndroid]";
  std::shared_ptr<sdk::JavaObject> m_client;
};

class LoginClientBridgeNull final : public ILoginClientBridge {
 public:
  explicit LoginClientBridgeNull(std::shared_ptr<LoginEvent> onLogin) : m_onLogin(std::move(onLogin)) {}
  // Answers at once on the calling thread, so handlers must be added before Login is called. An
  // unsupported platform thus reports a failed login instead of leaving the caller waiting.
  void Login(const std::string&) override {
    LoginEventArgs args;
    args.Result = false;
    args.UserId = std::string();
    args.Log = "Not Support.";
    m_onLogin->Raise(args);
  }
  void Logout() override {}

 private:
  std::shared_ptr<LoginEvent> m_onLogin;
};

class InstallReferrerBridgeAndroid final : public IInstallReferrerBridge {
 public:
  explicit InstallReferrerBridgeAndroid(std::shared_ptr<ReferrerEvent> onReceived) {
    auto proxy = MakeProxy("com.brindle.lattice.ILoomInstallReferrer",
                           {{"onReceive", [onReceived](const sdk::JavaArgs& a) {
                              // The cast is required: braces refuse to narrow the long long from
                              // ArgInt to the int Code.
                              InstallReferrerEvent args{static_cast<int>(ArgInt(a, 0)), ArgText(a, 1)};
                              engine::Log::Info("InstallReferrerClient onReceive:code=" + std::to_string(args.Code) +
                                                ", data=" + args.Data);
                              onReceived->Raise(args);
                            }}});
    m_client = NewJavaObject("com.brindle.lattice.PebbleInstallReferrerClient", "[InstallReferrerClient]",
                             {sdk::JavaBridge::Instance().currentActivity(), std::shared_ptr<sdk::JavaObject>(proxy)});
  }
  void Start() override { CallJava(m_client, "[InstallReferrerClient]", "start"); }

 private:
  std::shared_ptr<sdk::JavaObject> m_client;
};

class InstallReferrerBridgeNull final : public IInstallReferrerBridge {
 public:
  // No event is raised, so a caller must not wait for an answer here.
  void Start() override {}
};

}  // namespace

LoginClient::LoginClient() {
  // Both branches set the bridge, so Login and Logout use it without a null check.
  if (PlatformInterface::Instance().IsSystemAndroid()) m_bridge = std::make_unique<LoginClientBridgeAndroid>(m_onLogin);
  else m_bridge = std::make_unique<LoginClientBridgeNull>(m_onLogin);
}

void LoginClient::Login(const std::string& param) { m_bridge->Login(param); }
void LoginClient::Logout() { m_bridge->Logout(); }

InstallReferrerClient::InstallReferrerClient() {
  if (PlatformInterface::Instance().IsSystemAndroid()) m_bridge = std::make_unique<InstallReferrerBridgeAndroid>(m_onReceived);
  else m_bridge = std::make_unique<InstallReferrerBridgeNull>();
}

void InstallReferrerClient::Start() { m_bridge->Start(); }

}  // namespace harbor::platform
