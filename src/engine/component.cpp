/*
 * Handles a component's enabled flag and supplies the fallback table of per-frame calls, which
 * goes through the virtual methods.
 */
#include "engine/component.h"

#include "engine/engine.h"
#include "engine/scene_object.h"

namespace harbor::engine {

Component::~Component() = default;

const Component::FrameCalls& Component::frameCalls() const {
  // The entries must follow the order of the callback bits, as the engine takes calls[n] for bit
  // n.
  static constexpr FrameCalls virtualCalls{{
      [](Component& c, Overlay&) { c.Update(); },
      [](Component& c, Overlay&) { c.FixedUpdate(); },
      [](Component& c, Overlay&) { c.LateUpdate(); },
      [](Component& c, Overlay& o) { c.OnGUI(o); },
  }};
  return virtualCalls;
}

Transform& Component::transform() const { return m_owner->transform(); }

bool Component::isActiveAndEnabled() const { return m_enabled && m_owner && m_owner->activeInHierarchy(); }

void Component::SetEnabled(bool enabled) {
  if (m_enabled == enabled) return;
  // Stored before the engine is told, because ActivateComponent reads it. Without a running engine
  // or an active object only the flag changes.
  m_enabled = enabled;
  Engine* engine = Engine::Current();
  if (!engine || !m_owner || !m_owner->activeInHierarchy() || m_destroyed) return;
  if (enabled) engine->ActivateComponent(*this);
  else engine->DeactivateComponent(*this);
}

}  // namespace harbor::engine
