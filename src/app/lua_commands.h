// `harbor lua FILE [args]`: runs a Lua script in a full Harbor environment; `harbor pack`: writes
// a Lua code pack of a folder's ".lua.bytes" files for the content build.
#pragma once

namespace harbor::app {

int LuaCommand(int argc, char** argv);
int PackCommand(int argc, char** argv);

}  // namespace harbor::app
