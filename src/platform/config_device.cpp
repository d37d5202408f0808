/*
 * Forwards the configuration's questions about the device to the platform interface and caches
 * nothing.
 */
#include "platform/config_device.h"

#include "platform/platform_interface.h"

namespace harbor::platform {

int PlatformConfigDevice::Channel() { return PlatformInterface::Instance().GetChannel(); }

bool PlatformConfigDevice::LogEnabled() { return PlatformInterface::Instance().GetLogFlag(); }

boot::ConfigDevice::HeaderFields PlatformConfigDevice::Header() {
  PlatformInterface& p = PlatformInterface::Instance();
  // HeaderFields is filled by position, so this order must match its own.
  return {p.GetOSName(), p.GetDeviceModel(), p.GetOSVersion(), p.GetCountry(), p.GetMCC(), p.GetMNC(),
          p.GetCurrentLanguage()};
}

}  // namespace harbor::platform
