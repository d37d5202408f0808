// A curve of keys joined by cubic Hermite segments, with how it continues outside its key range.
#pragma once

#include <vector>

namespace harbor::ui {

struct Keyframe {
  float time = 0;
  float value = 0;
  float inTangent = 0;
  float outTangent = 0;
};

enum class WrapMode { Clamp, Loop };

class AnimationCurve {
 public:
  AnimationCurve() = default;
  explicit AnimationCurve(std::vector<Keyframe> keys) : m_keys(std::move(keys)) {}

  WrapMode preWrapMode = WrapMode::Clamp;
  WrapMode postWrapMode = WrapMode::Clamp;

  // 0 without keys; the first or last value outside the range when clamped.
  float Evaluate(float time) const;
  const std::vector<Keyframe>& keys() const { return m_keys; }

 private:
  std::vector<Keyframe> m_keys;  // in time order
};

}  // namespace harbor::ui
