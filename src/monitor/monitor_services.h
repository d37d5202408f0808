// Plugs the error monitor into the boot flow (Init after the network manager, ResetDatas on a
// restart, SendBIInfo for every subsystem) and sets its event channel key from the run's settings.
#pragma once

namespace harbor::boot {
struct BootServices;
}

namespace harbor::engine {
class Settings;
}

namespace harbor::monitor {

// The entries act on the monitor placed in the boot scene and do nothing without it.
void InstallMonitorServices(boot::BootServices& services);
// The event channel key from "network.channels.events.key" ("http://event" when missing); the
// network manager resolves it through its channels.
void ConfigureEventChannel(const engine::Settings& settings);

}  // namespace harbor::monitor
