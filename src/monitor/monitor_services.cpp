#include "monitor/monitor_services.h"

#include "boot/boot_services.h"
#include "engine/settings.h"
#include "monitor/cs_error_monitor.h"

namespace harbor::monitor {

void InstallMonitorServices(boot::BootServices& services) {
  services.monitorInit = [] {
    if (CSErrorMonitor* monitor = CSErrorMonitor::Instance.get()) monitor->Init();
  };
  services.monitorResetDatas = [] {
    if (CSErrorMonitor* monitor = CSErrorMonitor::Instance.get()) monitor->ResetDatas();
  };
  services.sendBIInfo = [](const std::string& event, const std::string& action, const std::string& scene,
                           const std::string& message) {
    if (CSErrorMonitor* monitor = CSErrorMonitor::Instance.get()) monitor->SendBIInfo(event, action, scene, message);
  };
}

void ConfigureEventChannel(const engine::Settings& settings) {
  CSErrorMonitor::SetEventChannel(settings.GetString("network.channels.events.key", "http://event"));
}

}  // namespace harbor::monitor
