/*
 * Evaluates a keyed curve: a time outside the key range is clamped or wrapped into it, then the
 * segment holding it is interpolated.
 */
#include "ui/animation_curve.h"

#include <cmath>

namespace harbor::ui {

float AnimationCurve::Evaluate(float time) const {
  if (m_keys.empty()) return 0;
  const float start = m_keys.front().time;
  const float end = m_keys.back().time;
  const float span = end - start;
  if (time < start) {
    if (preWrapMode == WrapMode::Clamp || span <= 0) return m_keys.front().value;
    // With keys from 0 to 2, a time of -0.5 wraps to 1.5.
    time = end - std::fmod(start - time, span);
  } else if (time > end) {
    if (postWrapMode == WrapMode::Clamp || span <= 0) return m_keys.back().value;
    time = start + std::fmod(time - start, span);
  }
  for (std::size_t i = 1; i < m_keys.size(); ++i) {
    const Keyframe& a = m_keys[i - 1];
    const Keyframe& b = m_keys[i];
    if (time > b.time) continue;
    const float dt = b.time - a.time;
    // Keys sharing a time would divide by zero below.
    if (dt <= 0) return b.value;
    const float t = (time - a.time) / dt;
    const float t2 = t * t;
    const float t3 = t2 * t;
    // Tangents are slopes per unit of time, so dt scales them to the segment.
    return (2 * t3 - 3 * t2 + 1) * a.value + (t3 - 2 * t2 + t) * a.outTangent * dt + (-2 * t3 + 3 * t2) * b.value +
           (t3 - t2) * b.inTangent * dt;
  }
  return m_keys.back().value;
}

}  // namespace harbor::ui
