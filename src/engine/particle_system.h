// A minimal particle system: plays for its duration (or loops), stops, and counts as stopped once
// emission has ended and the last particle's lifetime ran out. No particles are simulated.
#pragma once

#include "engine/component.h"

namespace harbor::engine {

class ComponentRegistry;

enum class ParticleSystemSimulationSpace { Local = 0, World = 1, Custom = 2 };

class ParticleSystem : public Component {
  HARBOR_COMPONENT(ParticleSystem)
 public:
  float duration = 5;
  bool loop = true;
  bool playOnAwake = true;
  float startLifetime = 1;  // seconds a particle lives after it was emitted
  ParticleSystemSimulationSpace simulationSpace = ParticleSystemSimulationSpace::Local;
  // The object whose space particles live in when the simulation space is Custom.
  Ref<SceneObject> customSimulationSpace;

  void Play();
  // Ends emission; particles already out live their lifetime unless `clear` removes them.
  void Stop(bool clear = false);
  // Removes every particle; emission goes on when playing.
  void Clear();
  bool isPlaying() const { return m_emitting; }
  bool isEmitting() const { return m_emitting; }
  bool isStopped() const { return !m_emitting && m_lifeLeft <= 0; }
  // Seconds into the current cycle.
  float time() const { return m_time; }

  void Start() override;
  void Update() override;

 private:
  bool m_emitting = false;
  float m_time = 0;
  float m_lifeLeft = 0;  // seconds the last emitted particle still lives
};

void RegisterParticleSystemComponent(ComponentRegistry& registry);

}  // namespace harbor::engine
