/*
 * Feeds events to the attribution SDK and stores the answers it sends back. Start connects the
 * component to the SDK; after that the SDK's threads call the success callbacks, which go through
 * Keep into the raw texts and parsed dictionaries, and the getters read these through Lookup or
 * the text accessors. One mutex guards the stored data on both sides. Outgoing events go through
 * Send, which does nothing until Start has found an SDK.
 */
#include "platform/analytics/apps_flyer_manager.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "engine/json_text.h"
#include "engine/log.h"
#include "platform/platform_settings.h"

namespace harbor::platform {

std::optional<std::map<std::string, std::string>> AppsFlyerManager::ParseDictionary(const std::string& text) {
  rapidjson::Document json;
  if (!engine::ParseJsonText(json, text) || !json.IsObject()) return std::nullopt;
  Dictionary dict;
  for (const auto& member : json.GetObject()) {
    // Strings skip the writer, which would put quotes round them. Example:
    // {"a":"x","n":3,"o":{"k":1},"z":null} gives a=x, n=3, o={"k":1} and an empty z. A repeated
    // name keeps its last value.
    if (member.value.IsString()) {
      dict[member.name.GetString()] = member.value.GetString();
      continue;
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    member.value.Accept(writer);
    // The writer has put the word null in the buffer for a null value, so that case is replaced
    // with empty text.
    dict[member.name.GetString()] = member.value.IsNull() ? std::string() : buffer.GetString();
  }
  return dict;
}

void AppsFlyerManager::Start() {
  m_sdk = sdk::OutsideSdks::Current().appsFlyer;
  if (!m_sdk) return;
  const PlatformSettings& settings = PlatformSettings::Current();
  if (devKey.empty()) devKey = settings.appsFlyerDevKey;
  m_sdk->SetIsDebug(settings.testMode);
  // The SDK gets a plain pointer to this component, so OnSingletonDestroy has to stop it before
  // the object goes away.
  m_sdk->InitSDK(devKey, appleID, this);
  m_sdk->StartSDK();
}

void AppsFlyerManager::OnSingletonDestroy() {
  // No listener call may reach this component once it is gone.
  if (m_sdk) m_sdk->Stop();
}

void AppsFlyerManager::Keep(const std::string& text, std::string& raw, std::optional<Dictionary>& dict, const char* warning) {
  if (PlatformSettings::Current().testMode) engine::Log::Warning(warning + text);
  // Parsed before the lock is taken, so getters do not wait for the JSON work. The raw text is
  // replaced even when parsing fails, while the dictionary keeps the last object that parsed.
  auto parsed = ParseDictionary(text);
  std::lock_guard lock(m_lock);
  raw = text;
  if (parsed) dict = std::move(parsed);
  else engine::Log::Error("[AppsFlyerManager] Failed to parse 'conversion data': not a JSON object.");
}

void AppsFlyerManager::onConversionDataSuccess(const std::string& text) {
  Keep(text, m_conversionData, _conversionDict, "[AppsFlyerManager] didReceiveConversionData: ");
}

void AppsFlyerManager::onAppOpenAttribution(const std::string& text) {
  Keep(text, m_attributionData, _attributionDict, "[AppsFlyerManager] onAppOpenAttribution: ");
}

void AppsFlyerManager::onConversionDataFail(const std::string& error) {
  engine::Log::Warning("[AppsFlyerManager] onConversionDataFail: " + error);
}

void AppsFlyerManager::onAppOpenAttributionFailure(const std::string& error) {
  engine::Log::Warning("[AppsFlyerManager] onAppOpenAttributionFailure: " + error);
}

std::string AppsFlyerManager::attributionData() const {
  // The copy is made before the lock is released, so the caller does not read text that Keep is
  // replacing.
  std::lock_guard lock(m_lock);
  return m_attributionData;
}

std::string AppsFlyerManager::conversionData() const {
  std::lock_guard lock(m_lock);
  return m_conversionData;
}

std::string AppsFlyerManager::Lookup(const std::optional<Dictionary>& dict, const std::string& key) {
  // Callers pass the dictionary by reference without reading it, and must not hold m_lock, since
  // std::mutex is not recursive. No data, a missing key and an empty value all give an empty
  // string.
  std::lock_guard lock(m_lock);
  if (!dict) return {};
  auto it = dict->find(key);
  return it == dict->end() ? std::string() : it->second;
}

std::string AppsFlyerManager::GetConversionValue(const std::string& key) { return Lookup(_conversionDict, key); }
std::string AppsFlyerManager::GetAttributionValue(const std::string& key) { return Lookup(_attributionDict, key); }
std::string AppsFlyerManager::GetMediaSource() { return GetConversionValue("media_source"); }

std::string AppsFlyerManager::GetTrackerName() {
  // Example: media source ads and campaign spring without the two ids give ads::spring::::, and
  // before any conversion data the result is ::::::.
  return GetMediaSource() + "::" + GetConversionValue("campaign") + "::" + GetConversionValue("af_siteid") + "::" +
         GetConversionValue("af_ad_id");
}

std::string AppsFlyerManager::GetAppsFlyerId() { return m_sdk ? m_sdk->GetAppsFlyerId() : std::string(); }

void AppsFlyerManager::SetCuid(const std::string& uid) {
  if (m_sdk) m_sdk->SetCustomerUserId(uid);
}

void AppsFlyerManager::Send(const std::string& name, const Dictionary& values) {
  if (!m_sdk) return;
  // A std::exception from the SDK ends here as a log entry, so a failed event does not interrupt
  // the caller.
  try {
    m_sdk->SendEvent(name, values);
  } catch (const std::exception& e) {
    engine::Log::Error("[AppsFlyerManager] Failed to send '" + name + "': " + e.what() + ".");
  }
}

void AppsFlyerManager::TrackEvent(const std::string& strEvent) { Send(strEvent, {}); }

void AppsFlyerManager::TrackEventWithUidAndTime(const std::string& strEvent, const std::string& userid,
                                                const std::string& serverTimeInS, bool) {
  Send(strEvent, {{"af_customer_user_id", userid}, {"service_time", serverTimeInS}});
}

void AppsFlyerManager::TrackIAP(const std::string& strEvent, const std::string& userid, const std::string& price,
                                const std::string& currency, const std::string& orderId) {
  Send(strEvent, {{"br_purchase_userid", userid},
                  {"br_purchase_real_money", price},
                  {"br_purchase_currency", currency},
                  {"br_purchase_orderid", orderId}});
}

}  // namespace harbor::platform
