// `harbor content`: the content build tool. `build` makes a release folder from a manifest;
// `encipher` applies the file cipher to one file (Lua packs, data files).
#pragma once

namespace harbor::app {

int ContentCommand(int argc, char** argv);

}  // namespace harbor::app
