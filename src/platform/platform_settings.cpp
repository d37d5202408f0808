/*
 * Copies the service settings out of the engine's settings into a plain struct and holds the run's
 * shared one.
 */
#include "platform/platform_settings.h"

#include "engine/settings.h"

namespace harbor::platform {

PlatformSettings PlatformSettings::FromSettings(const engine::Settings& s) {
  PlatformSettings p;
  p.adUnitId = s.GetString("platform.adUnitId");
  p.amazonAdUnitId = s.GetString("platform.amazonAdUnitId");
  p.appsFlyerDevKey = s.GetString("platform.appsFlyerDevKey");
  p.aiHelpAppKey = s.GetString("platform.aiHelpAppKey");
  p.aiHelpDomain = s.GetString("platform.aiHelpDomain");
  p.aiHelpAppId = s.GetString("platform.aiHelpAppId");
  p.testMode = s.GetBool("build.testMode", false);
  return p;
}

// FromSettings does not write here: until a caller assigns through this reference, the fields keep
// their defaults.
PlatformSettings& PlatformSettings::Current() {
  static PlatformSettings settings;
  return settings;
}

}  // namespace harbor::platform
