// harbor: one executable with subcommands. `run` boots the headless client.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/content_command.h"
#include "app/devserver_command.h"
#include "app/lua_commands.h"
#include "app/run_command.h"

namespace {

void PrintUsage() {
  std::fprintf(stderr,
               "usage: harbor <command> [options]\n"
               "commands:\n"
               "  run --settings FILE [--max-seconds S]   boot the headless client\n"
               "  lua [options] SCRIPT.lua [args...]      run a Lua script in a full Harbor environment\n"
               "  pack [options] SOURCE_FOLDER PACK_FILE  write a Lua code pack for the content build\n"
               "  content build|encipher ...              the content build tool\n"
               "  devserver [--cdn-root DIR] [--settings FILE]  the local development backend\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    PrintUsage();
    return argc < 2 ? 2 : 0;
  }
  const std::string command = argv[1];
  if (command == "run") return harbor::app::RunCommand(argc - 2, argv + 2);
  if (command == "lua") return harbor::app::LuaCommand(argc - 2, argv + 2);
  if (command == "pack") return harbor::app::PackCommand(argc - 2, argv + 2);
  if (command == "content") return harbor::app::ContentCommand(argc - 2, argv + 2);
  if (command == "devserver") return harbor::app::DevServerCommand(argc - 2, argv + 2);
  std::fprintf(stderr, "harbor: unknown command '%s'\n", command.c_str());
  PrintUsage();
  return 2;
}
