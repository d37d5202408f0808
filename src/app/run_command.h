// `harbor run`: boots the headless client with the settings of a run and shows the boot states
// and time stamps in the terminal.
#pragma once

namespace harbor::app {

int RunCommand(int argc, char** argv);

}  // namespace harbor::app
