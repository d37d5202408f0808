// Plugs the content subsystem into the boot flow: catalog initialisation, the gray-release check,
// catalog update, download sizes, the label download, the init scene load and the cache cleanup.
#pragma once

namespace harbor::engine {
class ComponentRegistry;
}

namespace harbor::content {

void RegisterContentBootServices();
// The content manager and the download manager, placed by the boot scene.
void RegisterContentComponents(engine::ComponentRegistry& registry);

}  // namespace harbor::content
