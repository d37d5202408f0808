// `harbor run`: boots the headless client with the settings of a run and shows the boot states
// and time stamps in the terminal; it stops with status 1 when a window waits for the player.
#pragma once

namespace CLI {
class App;
}

namespace harbor::app {

// Adds `run` to the harbor command line; when it runs, its exit status goes to `status`.
void AddRunCommand(CLI::App& harbor, int& status);

}  // namespace harbor::app
