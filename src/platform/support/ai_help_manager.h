// AiHelpManager: the customer-support service (FAQ screen, user info, unread-message count).
// The current language comes from the localisation subsystem through LanguageSource.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/event_args.h"
#include "platform/service_instance.h"
#include "sdk/outside_sdks.h"

namespace harbor::platform {

// The seam to localisation: the name of the current `Language` member ("EN_US", "ZH_CN", "KO",
// ...). Localisation installs it when it starts; without it the language is "EN_US". Main thread.
struct LanguageSource {
  static std::function<std::string()>& CurrentLanguageName();
};

class AiHelpManager : public ServiceInstance<AiHelpManager> {
 public:
  // Takes the run's support SDK; without one every operation does nothing.
  AiHelpManager();

  // Initialises the SDK with the settings' app key, domain and app id and the current language.
  void Init();
  // `languageName` is a `Language` member name.
  void UpdateLang(std::string_view languageName);
  void UpdateUserInfo(const std::string& uid, const std::string& userName, const std::string& tags,
                      const std::string& customData);
  // Opens the support screen of the entrance, "E001" when empty.
  void ShowFAQ(const std::string& entranceId);

  // The SDK's language code of a `Language` member name: "zh_CN", "zh_TW", "en", else lower case.
  static std::string LangConvert(std::string_view languageName);

  // Raised on the SDK's thread (SDKManager queues it for Lua).
  ServiceEvent<HelpMessageEventArgs>& OnMessageCountArrived() { return m_state->onMessageCountArrived; }
  int messageCount() const { return m_state->messageCount; }
  bool isInited() const { return m_state->isInited; }
  void SetIsInited(bool inited) { m_state->isInited = inited; }

 private:
  struct State {
    ServiceEvent<HelpMessageEventArgs> onMessageCountArrived;
    std::atomic<int> messageCount{0};
    std::atomic<bool> isInited{false};
  };
  std::shared_ptr<sdk::AiHelpSdk> m_sdk;
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace harbor::platform
