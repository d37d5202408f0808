/*
 * Passes the event channel key from the settings to CSErrorMonitor through a static setter.
 */
#include "monitor/monitor_services.h"

#include "engine/settings.h"
#include "monitor/cs_error_monitor.h"

namespace harbor::monitor {

void ConfigureEventChannel(const engine::Settings& settings) {
  CSErrorMonitor::SetEventChannel(settings.GetString("network.channels.events.key", "http://event"));
}

}  // namespace harbor::monitor
