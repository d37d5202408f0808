// The simulated phone of a run: package id, manifest meta-data, locale and device figures, read
// from the "deviceProfile" settings section, and the platform class built from it.
#pragma once

#include <map>
#include <string>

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

  static DeviceProfile FromSettings(const engine::Settings& settings);
};

// Registers "com.brindle.lattice.Platform" and the current activity on the bridge, answering
// from the profile.
void InstallSimulatedPlatform(const DeviceProfile& profile);

}  // namespace harbor::sdk
