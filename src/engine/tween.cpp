/*
 * Runs time-based animations: each start method captures the current value and hands Add a
 * function that applies a progress value to the target. Tick then advances the tweens, eases their
 * progress, handles loops and completion, and sweeps out the killed ones. Tweens started by
 * callbacks during a tick wait in a second list, so the list being walked never changes.
 */
#include "engine/tween.h"

#include <algorithm>

#include "engine/scene_object.h"
#include "engine/ui.h"

namespace harbor::engine {

Tween& Tweens::Add(const Object& target, float duration, std::function<void(float)> apply) {
  auto tween = std::make_unique<Tween>();
  tween->duration = duration;
  tween->m_target = target.lifeline();
  tween->m_apply = std::move(apply);
  // The tween lives on the heap, so this reference outlasts the move of its pointer and any growth
  // of the vectors.
  Tween& added = *tween;
  (m_ticking ? m_added : m_tweens).push_back(std::move(tween));
  return added;
}

Tween& Tweens::Scale(Transform& target, Vec3 to, float duration) {
  Transform* t = &target;
  Vec3 from = target.localScale();
  return Add(target.sceneObject(), duration, [t, from, to](float p) { t->SetLocalScale(Vec3::Lerp(from, to, p)); });
}

Tween& Tweens::Color(Graphic& target, engine::Color to, float duration) {
  Graphic* g = &target;
  engine::Color from = target.color;
  return Add(target, duration, [g, from, to](float p) { g->color = engine::Color::Lerp(from, to, p); });
}

Tween& Tweens::RotateBy(Transform& target, Vec3 delta, float duration) {
  Transform* t = &target;
  // The start is shared by both lambdas: advancing it in m_nextLoop changes what the next apply
  // adds to.
  auto from = std::make_shared<Vec3>(target.localEulerAngles());
  Tween& tween = Add(target.sceneObject(), duration,
                     [t, from, delta](float p) { t->SetLocalEulerAngles(*from + delta * p); });
  tween.m_nextLoop = [from, delta, &tween] {
    if (tween.incremental) *from = *from + delta;
  };
  return tween;
}

float Tweens::Evaluate(Ease ease, float t) {
  switch (ease) {
    case Ease::Linear: return t;
    // Fast first, then slowing: half the time gives 0.75 of the way.
    case Ease::OutQuad: return 1 - (1 - t) * (1 - t);
  }
  return t;
}

void Tweens::Tick(float deltaTime) {
  m_ticking = true;
  for (auto& tween : m_tweens) {
    if (tween->m_killed) continue;
    // The apply functions hold raw pointers, so this check must come before m_apply.
    if (!tween->m_target->object) {
      tween->m_killed = true;
      continue;
    }
    tween->elapsed += deltaTime;
    const float progress = tween->duration <= 0 ? 1 : std::min(1.0f, tween->elapsed / tween->duration);
    tween->m_apply(Evaluate(tween->ease, progress));
    if (progress < 1) continue;
    ++tween->m_loopsDone;
    if (tween->loops < 0 || tween->m_loopsDone < tween->loops) {
      // The overshoot carries into the next loop: 1.25 s elapsed of a 1 s loop leaves 0.25 s.
      tween->elapsed -= tween->duration;
      if (tween->m_nextLoop) tween->m_nextLoop();
      continue;
    }
    tween->m_killed = true;
    if (tween->onComplete) tween->onComplete();
  }
  m_ticking = false;
  std::erase_if(m_tweens, [](const auto& t) { return t->m_killed; });
  for (auto& added : m_added) m_tweens.push_back(std::move(added));
  m_added.clear();
}

void Tweens::KillAll() {
  for (auto& t : m_tweens) t->m_killed = true;
  for (auto& t : m_added) t->m_killed = true;
  // A callback may call this from inside Tick, whose loop would break if the vectors were cleared;
  // marked tweens are erased by the sweep instead.
  if (!m_ticking) {
    m_tweens.clear();
    m_added.clear();
  }
}

void Tweens::Reset() {
  KillAll();
  if (!m_ticking) {
    m_tweens.shrink_to_fit();
    m_added.shrink_to_fit();
  }
}

std::size_t Tweens::activeCount() const {
  auto live = [](const auto& t) { return !t->m_killed; };
  return static_cast<std::size_t>(std::count_if(m_tweens.begin(), m_tweens.end(), live) +
                                  std::count_if(m_added.begin(), m_added.end(), live));
}

}  // namespace harbor::engine
