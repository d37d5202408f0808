// A client process for the kill test: "send" logs three errors, forces their batch out as a pause
// does, says "sent" and keeps running frames until it is killed; "recover" starts over the same
// writable folder and runs frames until the recovered batch is acknowledged (exit 0) or 20 s pass.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "boot/boot_screens.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_object.h"
#include "monitor/cs_error_monitor.h"
#include "monitor/event_transport.h"

using namespace harbor;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: monitor_kill_client <writable folder> <event base url> send|recover\n");
    return 2;
  }
  const std::string mode = argv[3];
  engine::Log::SetConsoleLevel(engine::LogType::Error);
  engine::ApplicationInfo app;
  app.writablePath = argv[1];
  app.dataPath = argv[1];
  app.resourcesPath = argv[1];
  engine::Engine engine(std::move(app));
  boot::RegisterBootComponents(engine.registry());
  monitor::RegisterMonitorComponents(engine.registry());
  monitor::CSErrorMonitor::SetEventChannel("http://event");
  monitor::EventTransport::Install(
      std::make_unique<monitor::HttpEventTransport>(std::map<std::string, std::string>{{"http://event", argv[2]}}));
  auto* monitor = engine.CreateScene("Boot").CreateObject("Monitor").AddComponent<monitor::CSErrorMonitor>();
  monitor->Init();
  engine.Frame();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  if (mode == "send") {
    for (int i = 0; i < 3; ++i) engine::Log::Error("error before the kill " + std::to_string(i));
    engine.SendApplicationPause(true);
    std::printf("sent\n");
    std::fflush(stdout);
    while (std::chrono::steady_clock::now() < deadline) {
      engine.Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 3;  // the test kills it long before
  }
  while (std::chrono::steady_clock::now() < deadline) {
    engine.Frame();
    if (monitor->QueuedBatches().empty() && !monitor->isSending) {
      std::printf("delivered\n");
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 1;
}
