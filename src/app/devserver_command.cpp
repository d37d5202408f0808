/*
 * Runs a local HTTP server made up of the services that the options ask for, until SIGINT or
 * SIGTERM arrives. Serve adds the services, starts listening, announces the addresses and then
 * sleeps in a loop that watches a flag set by the signal handler. The order matters: routes are
 * added before the server starts, and the port file and printed addresses come after it, when the
 * real port is known. Failures on the way return 1, and having nothing to serve returns 2.
 */
#include "app/devserver_command.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/command_line.h"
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

// A volatile sig_atomic_t is a type that a signal handler may portably write. The handler does
// nothing more, since few library calls are allowed there; stopping the server is left to the loop
// in Serve.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// The initialisers double as the defaults shown in the help. An empty cdnRoot, settings or
// portFile means that the part it belongs to is left out.
struct Options {
  std::string cdnRoot;
  std::string cdnPrefix = "/cdn";
  std::string settings;
  std::string eventsPath = "/dotJSON";
  std::string portFile;
  int port = 0;
  int udpPort = 0;
};

// Refuses a path such as "events" with "'events' does not start with '/'"; an empty value fails in
// the same way.
const CLI::Validator& UrlPath() {
  static const CLI::Validator check(
      [](std::string& value) { return value.starts_with("/") ? std::string() : "'" + value + "' does not start with '/'"; },
      "");
  return check;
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
  // Both services get the same keys, read from the file just as the client reads its own, so a
  // client run with that file signs with the keys expected here.
  const net::SigningKeys keys = net::NetworkSettings::FromSettings(settings).Keys;
  server.Add(std::make_unique<devserver::GrayReleaseService>(keys, devserver::GrayReleaseSettings::FromSettings(settings)));
  // The server owns the service; api is a plain pointer into it, valid only while the server
  // lives. It also tells Serve that the signed services exist.
  api = &server.Add(std::make_unique<devserver::ApiService>(keys));
  std::string error;
  // UDP is opened here, ahead of the HTTP port. With port 0 the number in use is known only
  // afterwards, which is why Serve prints api->udpPort() and not the option.
  if (!api->StartUdp(options.udpPort, &error)) {
    std::fprintf(stderr, "harbor devserver: %s\n", error.c_str());
    return false;
  }
  return true;
}

int Serve(const Options& options) {
  // Events alone do not count as something to serve, although the event service is added in every
  // run that gets past this check.
  if (options.cdnRoot.empty() && options.settings.empty()) {
    std::fprintf(stderr, "harbor devserver: nothing to serve: give --cdn-root DIR, --settings FILE or both (see "
                         "'harbor devserver --help')\n");
    return kUsageExitStatus;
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
  // Written only once the server has started, so a script that waits for the file finds the port
  // in use, even when 0 was asked for. A failed write ends the run, as such a script would wait in
  // vain.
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
  // Output to a pipe or file is usually block-buffered, so without the flush a reader might not
  // see the addresses while the loop below runs.
  std::fflush(stdout);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!g_stop) {
    // The pause is 100,000,000 ns, a tenth of a second. A signal that lands between the test of
    // g_stop and the sleep is therefore noticed after about that long at most.
    struct timespec pause = {0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  server.Stop();
  return 0;
}

}  // namespace

void AddDevServerCommand(CLI::App& harbor, int& status) {
  // CLI11 keeps references to these fields after this function has returned; the callback's copy
  // of the pointer keeps them alive until the parse.
  auto options = std::make_shared<Options>();
  CLI::App* dev = harbor.add_subcommand("devserver", "the local development backend on 127.0.0.1, until interrupted");
  dev->footer(
      "It serves the content CDN (--cdn-root) and takes event batches on the events path; with --settings (a run's\n"
      "settings file, such as config/dev.json) it also starts the signed API with its UDP endpoint and the\n"
      "gray-release service with the file's signing keys and roll-outs. A port of 0 picks a free one, which is\n"
      "printed and written to the port file.\n");
  dev->add_option("--cdn-root", options->cdnRoot, "serve this folder as the content CDN")->type_name("DIR");
  dev->add_option("--cdn-prefix", options->cdnPrefix, "the CDN's URL path")->type_name("PATH")->capture_default_str();
  dev->add_option("--events-path", options->eventsPath, "the URL path that takes event batches")
      ->check(UrlPath())
      ->type_name("PATH")
      ->capture_default_str();
  dev->add_option("--settings", options->settings, "start the signed API and the gray-release service")
      ->type_name("FILE");
  dev->add_option("--port", options->port, "the HTTP port; 0 picks a free one")
      ->check(PortNumber())
      ->type_name("N")
      ->capture_default_str();
  dev->add_option("--udp-port", options->udpPort, "the API's UDP port; 0 picks a free one")
      ->check(PortNumber())
      ->type_name("N")
      ->capture_default_str();
  dev->add_option("--port-file", options->portFile, "write the HTTP port to this file once listening")
      ->type_name("FILE");
  // The callback blocks inside the parse for as long as the server runs, so status is set only
  // after it has stopped or failed to start.
  dev->callback([options, &status] { status = Serve(*options); });
}

}  // namespace harbor::app
