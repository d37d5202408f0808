// The boot flow as the game's scripts see it: the orchestrator's restarts, exit and game entry,
// the project configuration and the debug info text.
#pragma once

namespace harbor::boot {

// Adds the boot classes to every new Lua environment.
void AddBootLuaBindings();

}  // namespace harbor::boot
