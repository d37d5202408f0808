// The start and end of a run's platform services: the component types that content may place,
// and the destruction of every plain service instance (the components go with their scene
// objects), so the next run or test starts afresh. Main thread.
#pragma once

namespace harbor::engine {
class ComponentRegistry;
}

namespace harbor::platform {

void RegisterPlatformComponents(engine::ComponentRegistry& registry);
void DestroyPlatformServices();

}  // namespace harbor::platform
