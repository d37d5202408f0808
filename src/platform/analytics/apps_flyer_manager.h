// AppsFlyerManager: install attribution and marketing events through the attribution SDK; keeps
// the last conversion and attribution data, whose values Lua reads by key.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sdk/outside_sdks.h"
#include "util/singleton.h"

namespace harbor::platform {

class AppsFlyerManager : public util::SingletonInSceneDontDestroy<AppsFlyerManager>, public sdk::ConversionDataListener {
  HARBOR_COMPONENT(AppsFlyerManager)
 public:
  std::string devKey;   // from the settings when empty
  std::string appleID;  // set on the component

  // Sets the debug mode, initialises the SDK with this component as its listener and starts it.
  void Start() override;

  void SetCuid(const std::string& uid);
  std::string GetMediaSource();
  // "{media source}::{campaign}::{af_siteid}::{af_ad_id}".
  std::string GetTrackerName();
  std::string GetConversionValue(const std::string& key);
  std::string GetAttributionValue(const std::string& key);
  std::string GetAppsFlyerId();
  void TrackEvent(const std::string& strEvent);
  void TrackEventWithUidAndTime(const std::string& strEvent, const std::string& userid, const std::string& serverTimeInS,
                                bool withOpenTime);
  void TrackIAP(const std::string& strEvent, const std::string& userid, const std::string& price,
                const std::string& currency, const std::string& orderId);

  // Listener callbacks, on the SDK's threads.
  void onConversionDataSuccess(const std::string& conversionData) override;
  void onConversionDataFail(const std::string& error) override;
  void onAppOpenAttribution(const std::string& attributionData) override;
  void onAppOpenAttributionFailure(const std::string& error) override;

  std::string attributionData() const;
  std::string conversionData() const;

  // The SDK's text-to-dictionary helper: a JSON object's members, strings as they are and other
  // values as JSON text; nullopt when the text is not a JSON object.
  static std::optional<std::map<std::string, std::string>> ParseDictionary(const std::string& text);

 protected:
  void OnSingletonDestroy() override;

 private:
  using Dictionary = std::map<std::string, std::string>;
  void Keep(const std::string& text, std::string& raw, std::optional<Dictionary>& dict, const char* warning);
  std::string Lookup(const std::optional<Dictionary>& dict, const std::string& key);
  void Send(const std::string& name, const Dictionary& values);

  std::shared_ptr<sdk::AppsFlyerSdk> m_sdk;
  mutable std::mutex m_lock;  // the texts and dictionaries are written on the SDK's threads
  std::string m_attributionData;
  std::string m_conversionData;
  std::optional<Dictionary> _conversionDict;
  std::optional<Dictionary> _attributionDict;
};

}  // namespace harbor::platform
