// `harbor devserver`: the local development backend on loopback (the content CDN and the services
// other subsystems add), until interrupted.
#pragma once

namespace CLI {
class App;
}

namespace harbor::app {

// Adds `devserver` to the harbor command line; when it runs, its exit status goes to `status`.
void AddDevServerCommand(CLI::App& harbor, int& status);

}  // namespace harbor::app
