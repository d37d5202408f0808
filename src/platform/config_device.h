// PlatformConfigDevice: the platform's answers to the project configuration (channel, log flag,
// the client header's device fields), read from the current PlatformInterface at each call.
#pragma once

#include "boot/config/project_config.h"

namespace harbor::platform {

class PlatformConfigDevice : public boot::ConfigDevice {
 public:
  int Channel() override;
  bool LogEnabled() override;
  HeaderFields Header() override;
};

}  // namespace harbor::platform
