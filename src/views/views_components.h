// Registers every component type of the views with the engine's registry, so that templates and
// scenes can place them by name.
#pragma once

namespace harbor::engine {
class ComponentRegistry;
}

namespace harbor::views {

void RegisterViewComponents(engine::ComponentRegistry& registry);

}  // namespace harbor::views
