// A small tween service: scale and colour tweens over time, advanced by the engine every frame,
// and killing every tween at once. A tween whose target is destroyed ends quietly.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace harbor::engine {

class Transform;
class Graphic;

enum class Ease { Linear, OutQuad };

class Tween {
 public:
  float duration = 0;
  float elapsed = 0;
  int loops = 1;  // -1: forever
  Ease ease = Ease::OutQuad;
  bool incremental = false;  // each loop continues from where the last one ended
  std::function<void()> onComplete;

  bool isActive() const { return !m_killed; }
  void Kill() { m_killed = true; }
  Tween& SetEase(Ease e) {
    ease = e;
    return *this;
  }
  Tween& SetLoops(int count, bool incrementalLoops = false) {
    loops = count;
    incremental = incrementalLoops;
    return *this;
  }

 private:
  friend class Tweens;
  std::shared_ptr<Lifeline> m_target;
  std::function<void(float)> m_apply;   // progress 0..1 of the current loop
  std::function<void()> m_nextLoop;     // incremental loops move their start and end
  int m_loopsDone = 0;
  bool m_killed = false;
};

class Tweens {
 public:
  // The returned tween may be configured until the next frame; the service keeps it alive.
  Tween& Scale(Transform& target, Vec3 to, float duration);
  Tween& Color(Graphic& target, engine::Color to, float duration);
  // Rotation of the local Euler angles from their current value by `delta` degrees per loop.
  Tween& RotateBy(Transform& target, Vec3 delta, float duration);

  void Tick(float deltaTime);
  void KillAll();
  // Kills every tween and drops the service's recycled state, as after a full restart.
  void Reset();
  std::size_t activeCount() const;

 private:
  Tween& Add(const Object& target, float duration, std::function<void(float)> apply);
  static float Evaluate(Ease ease, float t);

  std::vector<std::unique_ptr<Tween>> m_tweens;
  std::vector<std::unique_ptr<Tween>> m_added;  // started while ticking
  bool m_ticking = false;
};

}  // namespace harbor::engine
