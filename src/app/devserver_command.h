// `harbor devserver`: the local development backend on loopback (the content CDN and the services
// other subsystems add), until interrupted.
#pragma once

namespace harbor::app {

int DevServerCommand(int argc, char** argv);

}  // namespace harbor::app
