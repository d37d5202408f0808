// A client process for the kill test: the error monitor sending through the network manager (the
// transport the client uses) to the event channel at the given base URL.
//   monitor_kill_client <writable folder> <event base url> <step>
// A step of a send ("queued", "stored", "in-flight", "answered", "acknowledged", "two-in-flight",
// "normal-in-flight") logs the step's records, drives the send up to that step, writes the step's
// name to "<folder>/reached" and then waits, running no more frames, until it is killed.
// "recover" starts over the same folder, logs "recover record" and runs frames until every batch
// is acknowledged ("delivered" in "<folder>/reached", exit 0) or two minutes pass (exit 1).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "boot/boot_screens.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_object.h"
#include "monitor/cs_error_monitor.h"
#include "net/network_settings.h"
#include "net/wirekit_manager.h"

using namespace harbor;

namespace {

struct Client {
  engine::Engine& engine;
  monitor::CSErrorMonitor& monitor;

  std::string stored() const { return engine.prefs().GetString(monitor::CSErrorMonitor::SavedErrorLogsKey); }
  // Runs frames until the condition holds; false after two minutes.
  bool RunUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      engine.Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  void Log(const std::string& step, int count) {
    static int next = 0;
    for (int i = 0; i < count; ++i) engine::Log::Error(step + " record " + std::to_string(next++));
  }
};

void Reached(const std::string& folder, const std::string& step) {
  const std::string path = folder + "/reached";
  { std::ofstream(path + ".tmp") << step; }
  std::filesystem::rename(path + ".tmp", path);
}

[[noreturn]] void WaitForTheKill() {
  for (;;) pause();
}

// Drives the send up to the step; false for an unknown step or one never reached.
bool Drive(Client& client, const std::string& step) {
  if (step == "queued") {  // stored at the next attempt, which goes nowhere
    client.Log(step, 3);
    return client.RunUntil([&] { return client.stored().find(step + " record 2") != std::string::npos; });
  }
  if (step == "stored" || step == "in-flight" || step == "answered" || step == "acknowledged") {
    client.Log(step, 3);
    client.engine.SendApplicationPause(true);
    if (step != "acknowledged") return true;
    return client.RunUntil([&] { return client.stored().empty(); });
  }
  if (step == "two-in-flight") {
    client.Log(step, 2);
    client.engine.SendApplicationPause(true);
    client.Log(step, 2);
    client.engine.SendApplicationPause(true);
    return true;
  }
  if (step == "normal-in-flight") {
    client.Log(step, 2);
    return client.RunUntil([&] { return client.monitor.isSending; });
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: monitor_kill_client <writable folder> <event base url> <step>|recover\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string step = argv[3];
  engine::Log::SetConsoleLevel(engine::LogType::Exception);
  engine::ApplicationInfo app;
  app.writablePath = folder;
  app.dataPath = folder;
  app.resourcesPath = folder;
  engine::Engine engine(std::move(app));
  boot::RegisterBootComponents(engine.registry());
  monitor::RegisterMonitorComponents(engine.registry());
  net::NetworkSettings::Global().Events = {"http://event", {argv[2]}, {}};
  monitor::CSErrorMonitor::SetEventChannel("http://event");
  auto* network = engine.surviveScene().CreateObject("Network").AddComponent<net::WireKitManager>();
  network->Init();
  if (!network->Working) return 4;
  auto* monitor = engine.CreateScene("Boot").CreateObject("Monitor").AddComponent<monitor::CSErrorMonitor>();
  monitor->Init();
  engine.Frame();
  Client client{engine, *monitor};

  if (step == "recover") {
    client.Log(step, 1);
    const bool delivered = client.RunUntil([&] {
      return client.monitor.QueuedBatches().empty() && !client.monitor.isSending && client.stored().empty();
    });
    if (!delivered) return 1;
    Reached(folder, "delivered");
    return 0;
  }
  if (!Drive(client, step)) return 3;
  Reached(folder, step);
  WaitForTheKill();
}
