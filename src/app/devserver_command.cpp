#include "app/devserver_command.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "devserver/api_service.h"
#include "devserver/cdn_service.h"
#include "devserver/dev_server.h"
#include "devserver/gray_release_service.h"
#include "devserver/events_service.h"
#include "engine/file_io.h"
#include "engine/settings.h"
#include "net/network_settings.h"

namespace harbor::app {
namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

void PrintUsage() {
  std::fprintf(stderr,
               "usage: harbor devserver [--cdn-root DIR] [--cdn-prefix /cdn] [--events-path /dotJSON]\n"
               "                        [--settings FILE] [--port N] [--udp-port N] [--port-file FILE]\n"
               "Serves on 127.0.0.1; port 0 (the default) picks a free port, printed and written to\n"
               "the port file. --cdn-root serves the content CDN; event batches are posted to the events\n"
               "path; --settings (a run's settings file, such as config/dev.json) starts the signed API\n"
               "with its UDP endpoint and the gray-release service with the file's signing keys and\n"
               "roll-outs.\n");
}

struct Options {
  std::string cdnRoot;
  std::string cdnPrefix = "/cdn";
  std::string settings;
  std::string eventsPath = "/dotJSON";
  std::string portFile;
  int port = 0;
  int udpPort = 0;
};

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 0; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const std::string value = argv[i + 1];
    if (arg == "--cdn-root") o.cdnRoot = value;
    else if (arg == "--cdn-prefix") o.cdnPrefix = value;
    else if (arg == "--settings") o.settings = value;
    else if (arg == "--events-path") o.eventsPath = value;
    else if (arg == "--port-file") o.portFile = value;
    else if (arg == "--port") o.port = std::atoi(value.c_str());
    else if (arg == "--udp-port") o.udpPort = std::atoi(value.c_str());
    else return false;
  }
  return argc % 2 == 0 && (!o.cdnRoot.empty() || !o.settings.empty()) && o.eventsPath.starts_with("/") &&
         o.port >= 0 && o.udpPort >= 0;
}

// The signed API services of the settings file. The gray-release service goes first: its route
// must win over the API service's catch-all for "/api/".
bool AddApiServices(const Options& options, devserver::DevServer& server, devserver::ApiService*& api) {
  engine::Settings settings;
  try {
    settings = engine::Settings::LoadFile(options.settings);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "harbor devserver: %s\n", error.what());
    return false;
  }
  const WireKit::SigningKeys keys = net::NetworkSettings::FromSettings(settings).Keys;
  server.Add(std::make_unique<devserver::GrayReleaseService>(keys, devserver::GrayReleaseSettings::FromSettings(settings)));
  api = &server.Add(std::make_unique<devserver::ApiService>(keys));
  std::string error;
  if (!api->StartUdp(options.udpPort, &error)) {
    std::fprintf(stderr, "harbor devserver: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int DevServerCommand(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) {
    PrintUsage();
    return 2;
  }
  devserver::DevServer server;
  if (!options.cdnRoot.empty()) server.Add(std::make_unique<devserver::CdnService>(options.cdnRoot, options.cdnPrefix));
  devserver::ApiService* api = nullptr;
  if (!options.settings.empty() && !AddApiServices(options, server, api)) return 1;
  server.Add(std::make_unique<devserver::EventService>(options.eventsPath));
  std::string error;
  if (!server.Start(options.port, &error)) {
    std::fprintf(stderr, "harbor devserver: %s\n", error.c_str());
    return 1;
  }
  if (!options.portFile.empty() && !engine::WriteFileAtomically(options.portFile, std::to_string(server.port()), &error)) {
    std::fprintf(stderr, "harbor devserver: Failed to write '%s': %s.\n", options.portFile.c_str(), error.c_str());
    return 1;
  }
  std::printf("devserver listening on %s\n", server.baseUrl().c_str());
  if (!options.cdnRoot.empty()) std::printf("  cdn at %s%s\n", server.baseUrl().c_str(), options.cdnPrefix.c_str());
  if (api != nullptr) {
    std::printf("  gray release at %s%s\n", server.baseUrl().c_str(),
                std::string(devserver::GrayReleaseService::kCheckPath).c_str());
    std::printf("  api at %s/api/, files at %s/download/, udp at udp://127.0.0.1:%d\n", server.baseUrl().c_str(),
                server.baseUrl().c_str(), api->udpPort());
  }
  std::printf("  events at %s%s\n", server.baseUrl().c_str(), options.eventsPath.c_str());
  std::fflush(stdout);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!g_stop) {
    struct timespec pause = {0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  server.Stop();
  return 0;
}

}  // namespace harbor::app
