// The shared utilities as the game's scripts see them: the path helpers, the string helpers and
// the boot steps' time stamps.
#pragma once

namespace harbor::util {

// Adds PathHelper, StringHelper and TimeStamp to every new Lua environment.
void AddUtilLuaBindings();

}  // namespace harbor::util
