// `harbor run`: boots the client with the settings of a run, headless or in a desktop window, shows
// the boot states and time stamps in the terminal, and records or replays the player's input.
#pragma once

namespace CLI {
class App;
}

namespace harbor::app {

// Adds `run` to the harbor command line; when it runs, its exit status goes to `status`.
void AddRunCommand(CLI::App& harbor, int& status);

}  // namespace harbor::app
