// The headless client: builds the engine from the settings of a run, installs the simulated
// platform, registers every component type and loads the boot scene.
#pragma once

#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/settings.h"
#include "sdk/simulated_services.h"

namespace harbor::app {

class Client {
 public:
  // Throws std::runtime_error with a clear message when the settings are unusable.
  explicit Client(const engine::Settings& settings, std::unique_ptr<engine::Clock> clock = nullptr);
  ~Client();

  engine::Engine& engine() { return *m_engine; }
  // Loads the boot scene; it wakes at the end of the next frame.
  void Boot();
  // The simulated phone services of an Android run; null otherwise.
  sdk::SimulatedServices* services() { return m_services.get(); }

 private:
  static void RegisterComponents(engine::ComponentRegistry& registry);
  static void RegisterBootServices();

  std::unique_ptr<sdk::SimulatedServices> m_services;
  std::unique_ptr<engine::Engine> m_engine;
};

}  // namespace harbor::app
