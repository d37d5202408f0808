#include "app/devserver_command.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "devserver/cdn_service.h"
#include "devserver/dev_server.h"
#include "engine/file_io.h"

namespace harbor::app {
namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

void PrintUsage() {
  std::fprintf(stderr,
               "usage: harbor devserver --cdn-root DIR [--cdn-prefix /cdn] [--port N] [--port-file FILE]\n"
               "Serves on 127.0.0.1; port 0 (the default) picks a free port, printed and written to\n"
               "the port file.\n");
}

struct Options {
  std::string cdnRoot;
  std::string cdnPrefix = "/cdn";
  std::string portFile;
  int port = 0;
};

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 0; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const std::string value = argv[i + 1];
    if (arg == "--cdn-root") o.cdnRoot = value;
    else if (arg == "--cdn-prefix") o.cdnPrefix = value;
    else if (arg == "--port-file") o.portFile = value;
    else if (arg == "--port") o.port = std::atoi(value.c_str());
    else return false;
  }
  return argc % 2 == 0 && !o.cdnRoot.empty() && o.port >= 0;
}

}  // namespace

int DevServerCommand(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) {
    PrintUsage();
    return 2;
  }
  devserver::DevServer server;
  server.Add(std::make_unique<devserver::CdnService>(options.cdnRoot, options.cdnPrefix));
  std::string error;
  if (!server.Start(options.port, &error)) {
    std::fprintf(stderr, "harbor devserver: %s\n", error.c_str());
    return 1;
  }
  if (!options.portFile.empty() && !engine::WriteFileAtomically(options.portFile, std::to_string(server.port()), &error)) {
    std::fprintf(stderr, "harbor devserver: Failed to write '%s': %s.\n", options.portFile.c_str(), error.c_str());
    return 1;
  }
  std::printf("devserver listening on %s (cdn at %s%s)\n", server.baseUrl().c_str(), server.baseUrl().c_str(),
              options.cdnPrefix.c_str());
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
