// Deployment settings of the platform services: ad unit ids and the outside services' keys, read
// from the run's "platform" settings section. Secrets: never logged.
#pragma once

#include <string>

namespace harbor::engine {
class Settings;
}

namespace harbor::platform {

struct PlatformSettings {
  std::string adUnitId;        // rewarded ad unit, 38 characters
  std::string amazonAdUnitId;  // the same on the Amazon channel
  std::string appsFlyerDevKey; // 22 characters
  std::string aiHelpAppKey;    // 48 characters
  std::string aiHelpDomain;
  std::string aiHelpAppId;     // 57 characters
  bool testMode = false;       // the build's test switch (extra logging, SDK debug modes)

  static PlatformSettings FromSettings(const engine::Settings& settings);
  // The settings of this run (main thread; set at start, read when services are made).
  static PlatformSettings& Current();
};

}  // namespace harbor::platform
