// The client's implementations of the boot flow's seams and of the low reporting interface, over
// the subsystems that the composition root joins; installed once at start-up.
#pragma once

namespace harbor::app {

// Fills boot::BootServices with adapters over the content, Lua, network, monitor, localisation and
// data configuration subsystems (the object pool has none in this client), has a saved language
// drop the loading view's texts, and tells the content manager when the Lua side runs the game.
void InstallBootServices();
// Game events go to the error monitor placed in the boot scene; none are sent without it.
void InstallMonitorReporter();

}  // namespace harbor::app
