/*
 * Passes language, user data and screen requests on to the support SDK and keeps what the SDK
 * reports back: the init result and the unread count. UpdateUserInfo also starts the polling that
 * feeds the count. The SDK callbacks hold the shared state weakly, so a late one finds it gone and
 * only logs.
 */
#include "platform/support/ai_help_manager.h"

#include <algorithm>
#include <cctype>

#include "engine/log.h"
#include "platform/platform_settings.h"

namespace harbor::platform {

// Returned by reference so that localisation can assign to it; until then the function is empty,
// which Init tests before calling it.
std::function<std::string()>& LanguageSource::CurrentLanguageName() {
  static std::function<std::string()> source;
  return source;
}

AiHelpManager::AiHelpManager() : m_sdk(sdk::OutsideSdks::Current().aiHelp) {}

std::string AiHelpManager::LangConvert(std::string_view name) {
  if (name == "ZH_CN") return "zh_CN";
  if (name == "ZH_TW") return "zh_TW";
  if (name == "EN_US") return "en";
  std::string code(name);
  // Other names are only lowered, so "KO" becomes "ko". The unsigned char parameter matters
  // because tolower is undefined for negative values.
  std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::tolower(c); });
  return code;
}

void AiHelpManager::Init() {
  if (!m_sdk) return;
  const auto& source = LanguageSource::CurrentLanguageName();
  const std::string language = LangConvert(source ? source() : "EN_US");
  const PlatformSettings& settings = PlatformSettings::Current();
  std::weak_ptr<State> weak = m_state;
  // Registered before the SDK starts, so its answer cannot come too early to be heard.
  m_sdk->RegisterInitCallback([weak](bool success, const std::string& message) {
    if (auto shared = weak.lock()) shared->isInited = success;
    engine::Log::Info("AIHelp init message: " + message);
  });
  m_sdk->Init(settings.aiHelpAppKey, settings.aiHelpDomain, settings.aiHelpAppId, language);
}

void AiHelpManager::UpdateLang(std::string_view languageName) {
  if (m_sdk) m_sdk->UpdateLanguage(LangConvert(languageName));
}

void AiHelpManager::UpdateUserInfo(const std::string& uid, const std::string& userName, const std::string& tags,
                                   const std::string& customData) {
  if (!m_sdk) return;
  m_sdk->UpdateUserInfo({uid, userName, tags, customData});
  std::weak_ptr<State> weak = m_state;
  m_sdk->StartUnreadMessageCountPolling([weak](int count) {
    engine::Log::Info("AIHelp Message Count Arrived : " + std::to_string(count));
    auto shared = weak.lock();
    if (!shared) return;
    // Stored before the event is raised, so a handler that reads messageCount() does not see the
    // older count.
    shared->messageCount = count;
    shared->onMessageCountArrived.Raise(HelpMessageEventArgs{count});
  });
}

void AiHelpManager::ShowFAQ(const std::string& entranceId) {
  if (m_sdk) m_sdk->ShowFAQ(entranceId.empty() ? "E001" : entranceId);
}

}  // namespace harbor::platform
