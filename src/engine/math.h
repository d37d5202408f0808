// Small value types of the engine layer: vectors, rotations, rectangles and colours.
// Plain aggregates with the few operations the views and transforms need.
#pragma once

#include <cmath>

namespace harbor::engine {

struct Vec2 {
  float x = 0, y = 0;
  friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
  friend Vec2 operator/(Vec2 a, float s) { return {a.x / s, a.y / s}; }
  friend bool operator==(Vec2, Vec2) = default;
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
  friend Vec3 operator/(Vec3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
  friend bool operator==(Vec3, Vec3) = default;
  static Vec3 Scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static Vec3 Lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
  float Length() const { return std::sqrt(x * x + y * y + z * z); }
};

// Unit quaternion; Euler angles are in degrees, applied z, then x, then y (the engine's convention).
struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;

  static Quaternion Identity() { return {}; }
  static Quaternion AngleAxis(float degrees, Vec3 axis);
  static Quaternion Euler(Vec3 degrees);
  Vec3 EulerAngles() const;
  Quaternion Inverse() const { return {-x, -y, -z, w}; }
  friend Quaternion operator*(Quaternion a, Quaternion b);
  friend Vec3 operator*(Quaternion q, Vec3 v);
};

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  friend bool operator==(Color, Color) = default;
  static Color Lerp(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
  }
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(Rect, Rect) = default;
};

}  // namespace harbor::engine
