// The content subsystem's boot steps: catalog initialisation, the gray-release check, download
// sizes and the init scene load; each does nothing without the system or manager it acts on.
#pragma once

#include <functional>
#include <string>

#include "engine/task.h"

namespace harbor::engine {
class ComponentRegistry;
}

namespace harbor::content {

engine::Task<void> InitializeContent();
engine::Task<void> CheckRemoteHotfixFolder();
// The download size of a label in bytes; 0 when it cannot be told.
engine::Task<long long> DownloadSize(std::string label);
// Loads a scene by content reference and calls back once it is loaded, also when loading failed.
void LoadScene(const std::string& scene, std::function<void()> loaded);
// The content manager and the download manager, placed by the boot scene.
void RegisterContentComponents(engine::ComponentRegistry& registry);

}  // namespace harbor::content
