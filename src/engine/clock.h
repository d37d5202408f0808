// Clocks and frame time. The client runs on the real clock; tests step frames on a manual clock
// with exact deltas.
#pragma once

#include <chrono>
#include <cstdint>

namespace harbor::engine {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the clock was made.
  virtual double Now() const = 0;
};

class RealClock final : public Clock {
 public:
  double Now() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  }

 private:
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

class ManualClock final : public Clock {
 public:
  double Now() const override { return m_now; }
  void Advance(double seconds) { m_now += seconds; }

 private:
  double m_now = 0;
};

// Frame timing, updated by the engine at the start of every frame.
struct Time {
  std::uint64_t frameCount = 0;
  double time = 0;               // scaled seconds since start
  double unscaledTime = 0;
  double realtimeSinceStartup = 0;
  float deltaTime = 0;           // scaled seconds of the last frame
  float unscaledDeltaTime = 0;
  float timeScale = 1;
  float fixedDeltaTime = 0.02f;
  double fixedTime = 0;
  float maximumDeltaTime = 1.0f / 3.0f;  // a longer frame is counted as this long
};

}  // namespace harbor::engine
