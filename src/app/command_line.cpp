/*
 * Builds the command tree, settles the simple cases itself and leaves the rest to CLI11. The
 * subcommands' callbacks run inside the parse and leave their exit status in a variable that
 * RunCommandLine owns and returns. Usage text is generated from the registered commands and
 * options, so a new subcommand appears in it without further work. The number checks are shared by
 * the subcommands, which attach them to their options.
 */
#include "app/command_line.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/api_command.h"
#include "app/content_command.h"
#include "app/devserver_command.h"
#include "app/lua_commands.h"
#include "app/run_command.h"

namespace harbor::app {
namespace {

// from_chars stops at the first character that does not fit, so the end is compared too: "80x"
// reads as 80 but stops at the x and is refused. Empty text, a leading space or plus sign, and a
// value too large for the type fail as well.
template <typename Number>
bool ParsesWhole(std::string_view text, Number& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

// An empty string tells CLI11 that the value is accepted; other text is the error. With
// PortNumber, 70000 gives "'70000' is not a port number (0 to 65535)". The test is a plain
// function pointer, so the lambdas passed in cannot capture.
CLI::Validator NumberCheck(std::string expected, bool (*accepts)(std::string_view)) {
  // The description stays empty: the option's own help text says what it takes.
  return CLI::Validator(
      [expected = std::move(expected), accepts](std::string& value) -> std::string {
        return accepts(value) ? std::string() : "'" + value + "' is not " + expected;
      },
      "");
}

// The option's spelling and value, as the usage line shows them.
std::string OptionUsage(const CLI::Option& option) {
  std::string text = option.get_name();
  // A flag expects no value, so its minimum is 0 and only its name is shown.
  if (option.get_expected_min() > 0) text += " " + option.get_type_name();
  return option.get_required() ? text : "[" + text + "]";
}

std::string PositionalUsage(const CLI::Option& option) {
  std::string text = option.get_name(true);
  if (option.get_items_expected_max() > 1) text += "...";
  return option.get_required() ? text : "[" + text + "]";
}

// One line per runnable command with every option it takes, then what it does.
void PrintUsageOf(std::FILE* to, const CLI::App& command, const std::string& path) {
  // The filter overload lists the declared subcommands; the overload without arguments would give
  // just those that a parse has reached, which is none at this point.
  const auto subcommands = command.get_subcommands([](const CLI::App*) { return true; });
  if (!subcommands.empty()) {
    for (const CLI::App* sub : subcommands) PrintUsageOf(to, *sub, path + " " + sub->get_name());
    return;
  }
  std::string line = path;
  for (const CLI::Option* option : command.get_options()) {
    if (option == command.get_help_ptr()) continue;
    line += " " + (option->get_positional() ? PositionalUsage(*option) : OptionUsage(*option));
  }
  std::fprintf(to, "  %s\n      %s\n", line.c_str(), command.get_description().c_str());
}

void PrintUsage(std::FILE* to, const CLI::App& harbor) {
  std::fprintf(to, "usage: harbor <command> [options]; 'harbor <command> --help' describes one command\n");
  for (const CLI::App* command : harbor.get_subcommands([](const CLI::App*) { return true; }))
    PrintUsageOf(to, *command, "harbor " + command->get_name());
}

// The deepest subcommand the parse reached, as typed ("harbor content build").
std::string ChosenCommand(const CLI::App& harbor) {
  // Here the overload without arguments is wanted: it follows the parsed subcommands down, one
  // level at a time.
  std::string path = "harbor";
  const CLI::App* at = &harbor;
  while (!at->get_subcommands().empty()) {
    at = at->get_subcommands().front();
    path += " " + at->get_name();
  }
  return path;
}

int ReportParseError(const CLI::App& harbor, const CLI::ParseError& error) {
  const std::string command = ChosenCommand(harbor);
  std::fprintf(stderr, "%s: %s (see '%s --help')\n", command.c_str(), error.what(), command.c_str());
  return kUsageExitStatus;
}

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

bool IsCommand(const CLI::App& harbor, std::string_view name) {
  return !harbor.get_subcommands([name](const CLI::App* command) { return command->get_name() == name; }).empty();
}

}  // namespace

const CLI::Validator& Seconds() {
  static const CLI::Validator check = NumberCheck("a number of seconds, 0 or more", [](std::string_view text) {
    double value = 0;
    // from_chars also reads "inf" and "nan" as doubles, so the finite test is needed besides the
    // range.
    return ParsesWhole(text, value) && std::isfinite(value) && value >= 0;
  });
  return check;
}

const CLI::Validator& Count() {
  static const CLI::Validator check = NumberCheck("a whole number, 0 or more", [](std::string_view text) {
    int value = 0;
    return ParsesWhole(text, value) && value >= 0;
  });
  return check;
}

const CLI::Validator& PortNumber() {
  static const CLI::Validator check = NumberCheck("a port number (0 to 65535)", [](std::string_view text) {
    int value = 0;
    return ParsesWhole(text, value) && value >= 0 && value <= 65535;
  });
  return check;
}

int RunCommandLine(int argc, char** argv) {
  CLI::App harbor("The Harbor client and its tools.", "harbor");
  harbor.require_subcommand(1);
  // The callbacks keep a reference to this local, so it must live until the parse is over. It
  // stays 0 unless a command writes to it.
  int status = 0;
  AddRunCommand(harbor, status);
  AddLuaCommand(harbor, status);
  AddPackCommand(harbor, status);
  AddContentCommand(harbor, status);
  AddDevServerCommand(harbor, status);
  AddApiCommand(harbor, status);

  // These cases are handled before the parse so that the full usage can be printed: to stderr with
  // status 2 when nothing was asked for, to stdout with 0 when help was.
  if (argc < 2) {
    PrintUsage(stderr, harbor);
    return kUsageExitStatus;
  }
  if (IsHelp(argv[1])) {
    PrintUsage(stdout, harbor);
    return 0;
  }
  const std::string_view first = argv[1];
  // Only the first word is checked here, which lets the message name it; later words are left to
  // the parse.
  if (!IsCommand(harbor, first)) {
    std::fprintf(stderr, "harbor: unknown %s '%s' (see 'harbor --help')\n", first.starts_with("-") ? "option" : "command",
                 argv[1]);
    return kUsageExitStatus;
  }
  // CallForHelp derives from ParseError, so its handler must stand first, or "harbor run --help"
  // would be reported as a usage error.
  try {
    harbor.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return harbor.exit(help);
  } catch (const CLI::ParseError& error) {
    return ReportParseError(harbor, error);
  }
  return status;
}

}  // namespace harbor::app
