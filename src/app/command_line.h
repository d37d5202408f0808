// The harbor executable's command line, on CLI11: every subcommand adds itself with its options;
// usage, `--help` and errors (one line naming the option, exit status 2) take one shape for all.
#pragma once

#include <CLI/CLI.hpp>

namespace harbor::app {

inline constexpr int kUsageExitStatus = 2;

// Checks of the subcommands' number options; each names what it expected in its error.
const CLI::Validator& Seconds();     // a finite number, 0 or more
const CLI::Validator& Count();       // a whole number, 0 or more
const CLI::Validator& PortNumber();  // 0 (a free port) to 65535

// Parses the command line and runs the chosen subcommand; returns the exit status.
int RunCommandLine(int argc, char** argv);

}  // namespace harbor::app
