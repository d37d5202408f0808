// The simulated phone of a run: package id, manifest meta-data, locale and device figures, read
// from the "deviceProfile" settings section, and the platform class built from it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace harbor::engine {
class Settings;
}

namespace harbor::sdk {

struct DeviceProfile {
  std::string packageName = "com.br.harbor";
  std::map<std::string, std::string> metaData;  // manifest meta-data by key
  std::string osVersion = "13";
  std::string country = "US";
  std::string locale = "en_US";
  std::string language = "en";
  std::string mcc = "310";
  std::string mnc = "260";

  // Device figures and answers of "com.brindle.lattice.Platform".
  std::string advertisingId = "38400000-8cf0-11bd-b23e-10b96e40000d";
  std::string macAddress = "02:00:00:00:00:00";
  std::string fcmToken = "sim-fcm-token";
  std::string deepLink;  // the launching intent's data; empty: none
  bool hasNotch = false;
  long long memoryUsed = 314572800;
  long long diskFree = 8589934592;
  long long diskTotal = 68719476736;
  long long appDataSize = 157286400;
  std::vector<std::string> installedApps;

  // The simulated services.
  struct Product {
    std::string id;
    std::string price;
    std::string currency;
  };
  double adLoadDelaySeconds = 0.5;  // real time from "loadAd" to "OnAdLoaded"
  int adFailedLoads = 0;            // the first loads of the run that fail
  std::string adFailMessage = "No fill.";
  // How every show goes: "reward", "rewardThenClick", "closeUnstarted" or "failToShow".
  std::string adShowOutcome = "reward";
  std::string adNetwork = "AdMob";
  double adRevenue = 0.0125;
  std::string adCurrency = "USD";
  bool canRequestAds = true;
  bool consentPurposeOne = true;
  std::vector<Product> products = {{"gems_100", "$0.99", "USD"}, {"gems_550", "$4.99", "USD"}};
  std::string googleUserId = "g-1001";
  std::string googleName = "Sim Player";
  std::string googleEmail = "player@example.com";
  int referrerCode = 0;
  std::string referrerData = "utm_source=google-play&utm_medium=organic";
  std::string facebookUserId = "fb-2002";
  std::string facebookProfile = R"({"name":"Sim Player","email":"player@example.com","picture":{"data":{"url":"https://example.com/p.png"}}})";
  std::string conversionData = R"({"af_status":"Non-organic","media_source":"sim_network","campaign":"launch","af_siteid":"site7","af_ad_id":"ad42"})";
  std::string appsFlyerId = "1700000000000-1234567";
  int unreadMessages = 2;

  static DeviceProfile FromSettings(const engine::Settings& settings);
};

// Registers "com.brindle.lattice.Platform" and the current activity on the bridge, answering
// from the profile.
void InstallSimulatedPlatform(const DeviceProfile& profile);

}  // namespace harbor::sdk
