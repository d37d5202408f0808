// The error monitor's event channel key from the run's settings.
#pragma once

namespace harbor::engine {
class Settings;
}

namespace harbor::monitor {

// The event channel key from "network.channels.events.key" ("http://event" when missing); the
// network manager resolves it through its channels.
void ConfigureEventChannel(const engine::Settings& settings);

}  // namespace harbor::monitor
