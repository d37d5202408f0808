// UI views: components that change how UI texts look and behave (outline, warp, art text, best
// fit, links), registered with the engine's component registry.
#pragma once

namespace harbor::engine {
class ComponentRegistry;
}

namespace harbor::ui {

// Registers the UI views and the engine's rich text they work on.
void RegisterUiViews(engine::ComponentRegistry& registry);

}  // namespace harbor::ui
