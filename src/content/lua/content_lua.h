// The content manager as the game's scripts see it: catalog updates, label and background
// downloads, download sizes and the operations over the local content cache.
#pragma once

namespace harbor::content {

// Adds AddressableManager and AddressableLabel to every new Lua environment.
void AddContentLuaBindings();

}  // namespace harbor::content
