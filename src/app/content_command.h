// `harbor content`: the content build tool. `build` makes a release folder from a manifest;
// `encipher` applies the file cipher to one file (Lua packs, data files).
#pragma once

namespace CLI {
class App;
}

namespace harbor::app {

// Adds `content build` and `content encipher` to the harbor command line; when one runs, its exit
// status goes to `status`.
void AddContentCommand(CLI::App& harbor, int& status);

}  // namespace harbor::app
