#include "engine/math.h"

#include <numbers>

namespace harbor::engine {
namespace {
constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;
constexpr float kRadToDeg = 180.0f / std::numbers::pi_v<float>;

float NormalizeDegrees(float degrees) {
  float d = std::fmod(degrees, 360.0f);
  return d < 0 ? d + 360.0f : d;
}
}  // namespace

Quaternion Quaternion::AngleAxis(float degrees, Vec3 axis) {
  float length = axis.Length();
  if (length == 0) return Identity();
  Vec3 n = axis / length;
  float half = degrees * kDegToRad * 0.5f;
  float s = std::sin(half);
  return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

Quaternion Quaternion::Euler(Vec3 degrees) {
  // Rotation about z first, then x, then y: q = qy * qx * qz.
  return AngleAxis(degrees.y, {0, 1, 0}) * AngleAxis(degrees.x, {1, 0, 0}) * AngleAxis(degrees.z, {0, 0, 1});
}

Vec3 Quaternion::EulerAngles() const {
  // Inverse of Euler() for the y * x * z order.
  float sinX = 2.0f * (w * x - y * z);
  sinX = std::fmax(-1.0f, std::fmin(1.0f, sinX));
  float ax = std::asin(sinX);
  float ay, az;
  // Only within about 0.1 degree of x = +-90 are y and z inseparable in float precision; a wider
  // band would drop z for angles that still have one.
  if (std::fabs(sinX) < 0.999999f) {
    ay = std::atan2(2.0f * (w * y + x * z), 1.0f - 2.0f * (x * x + y * y));
    az = std::atan2(2.0f * (w * z + x * y), 1.0f - 2.0f * (x * x + z * z));
  } else {
    ay = std::atan2(-2.0f * (x * z - w * y), 1.0f - 2.0f * (y * y + z * z));
    az = 0;
  }
  return {NormalizeDegrees(ax * kRadToDeg), NormalizeDegrees(ay * kRadToDeg), NormalizeDegrees(az * kRadToDeg)};
}

Quaternion operator*(Quaternion a, Quaternion b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
          a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Vec3 operator*(Quaternion q, Vec3 v) {
  Quaternion p{v.x, v.y, v.z, 0};
  Quaternion r = q * p * q.Inverse();
  return {r.x, r.y, r.z};
}

}  // namespace harbor::engine
