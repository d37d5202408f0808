// harbor: one executable with subcommands. `run` boots the headless client.
#include "app/command_line.h"

int main(int argc, char** argv) { return harbor::app::RunCommandLine(argc, argv); }
