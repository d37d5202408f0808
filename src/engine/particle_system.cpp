/*
 * Models playback with two timers: the position in the cycle, and the remaining life of the last
 * particle. While emitting, Update keeps the second timer full; once emission ends it counts down,
 * and at zero the system is stopped.
 */
#include "engine/particle_system.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/registry.h"

namespace harbor::engine {

void ParticleSystem::Play() {
  // Playing again while emitting does not restart the cycle.
  if (!m_emitting) m_time = 0;
  m_emitting = true;
  m_lifeLeft = startLifetime;
}

void ParticleSystem::Stop(bool clear) {
  m_emitting = false;
  if (clear) m_lifeLeft = 0;
}

void ParticleSystem::Clear() { m_lifeLeft = m_emitting ? startLifetime : 0; }

void ParticleSystem::Start() {
  if (playOnAwake) Play();
}

void ParticleSystem::Update() {
  const float dt = Engine::Get().time().deltaTime;
  if (m_emitting) {
    m_time += dt;
    m_lifeLeft = startLifetime;
    if (m_time >= duration) {
      if (loop) {
        // Keeps the overshoot: duration 5 and time 5.2 continue at 0.2. The zero check avoids fmod
        // by zero, which yields NaN.
        m_time = duration > 0 ? std::fmod(m_time, duration) : 0;
      } else {
        m_time = duration;
        m_emitting = false;
      }
    }
    return;
  }
  m_lifeLeft = std::max(0.0f, m_lifeLeft - dt);
}

void RegisterParticleSystemComponent(ComponentRegistry& registry) {
  registry.Register<ParticleSystem>()
      .Field("duration", &ParticleSystem::duration)
      .Field("loop", &ParticleSystem::loop)
      .Field("playOnAwake", &ParticleSystem::playOnAwake)
      .Field("startLifetime", &ParticleSystem::startLifetime)
      .Field("simulationSpace", &ParticleSystem::simulationSpace);
}

}  // namespace harbor::engine
