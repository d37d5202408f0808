// `harbor lua FILE [args]`: runs a Lua script in a full Harbor environment; `harbor pack`: writes
// a Lua code pack of a folder's ".lua.bytes" files for the content build.
#pragma once

namespace CLI {
class App;
}

namespace harbor::app {

// Add `lua` and `pack` to the harbor command line; when one runs, its exit status goes to `status`.
void AddLuaCommand(CLI::App& harbor, int& status);
void AddPackCommand(CLI::App& harbor, int& status);

}  // namespace harbor::app
