#include "monitor/monitor_services.h"

#include "boot/boot_services.h"
#include "engine/settings.h"
#include "monitor/cs_error_monitor.h"
#include "monitor/event_transport.h"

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

void InstallEventTransport(const engine::Settings& settings) {
  const std::string key = settings.GetString("network.channels.events.key", "http://event");
  const std::vector<std::string> urls = settings.GetStrings("network.channels.events.production");
  CSErrorMonitor::SetEventChannel(key);
  if (urls.empty()) {
    EventTransport::Install(nullptr);
    return;
  }
  EventTransport::Install(std::make_unique<HttpEventTransport>(std::map<std::string, std::string>{{key, urls.front()}}));
}

}  // namespace harbor::monitor
