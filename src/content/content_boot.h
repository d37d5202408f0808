// Plugs the content subsystem into the boot flow: catalog initialisation, the gray-release check,
// catalog update, download sizes, the label download, the init scene load and the cache cleanup.
#pragma once

namespace harbor::content {

void RegisterContentBootServices();

}  // namespace harbor::content
