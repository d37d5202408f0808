// PerformanceInfo: an on-screen overlay of the frame rate, the worker-thread counts and memory use
// (device, native heap, Lua heap) in traffic-light colours.
#pragma once

#include <functional>
#include <string>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/object.h"

namespace harbor::engine {
class SceneObject;
class Text;
}

namespace harbor::platform {

// The seam to the Lua host: bytes on the Lua heap. Unset: 0. Main thread.
struct LuaHeapSource {
  static std::function<long long()>& Bytes();
};

class PerformanceInfo : public engine::Component {
  HARBOR_COMPONENT(PerformanceInfo)
 public:
  // Optional texts mirroring the lines; the overlay draws them either way.
  engine::Ref<engine::Text> m_fpsText, m_memText, m_threadText;
  engine::Ref<engine::SceneObject> m_memThreadInfo;  // holds the memory and thread lines
  bool m_startWithFPSOnly = false;
  float m_memCheckTime = 1;  // seconds of unscaled time between memory readings
  engine::Vec2 m_origin{10, 10};
  float m_lineHeight = 22;
  int m_fontSize = 18;

  static constexpr engine::Color kGreen{0, 1, 0, 1};
  static constexpr engine::Color kYellow{1, 0.92156863f, 0.015686275f, 1};
  static constexpr engine::Color kRed{1, 0, 0, 1};
  static constexpr engine::Color kWhite{1, 1, 1, 1};

  bool fpsOnly() const { return m_fpsOnly; }
  // Shows or hides the memory and thread lines.
  void SetFpsOnly(bool fpsOnly);

  struct Line {
    std::string text;
    engine::Color color;
  };
  const Line& fpsLine() const { return m_fpsLine; }
  const Line& threadLine() const { return m_threadLine; }
  const Line& memLine() const { return m_memLine; }

  // The memory line's colour for a device figure in bytes: green below 500 MiB, yellow below 650.
  static engine::Color MemoryColor(long long bytes);
  static engine::Color FpsColor(int fps);
  // "{MiB} /{heap MiB:0.0} /{Lua MiB:0.00}mb".
  static std::string MemoryText(long long deviceBytes, long long heapBytes, long long luaBytes);

  void Awake() override;
  void Update() override;
  void OnGUI(engine::Overlay& overlay) override;

 private:
  static void Show(Line& line, engine::Ref<engine::Text>& text, std::string value, engine::Color color);
  void UpdateThreads();
  void UpdateMemory();

  int m_fps = -1;
  int m_threadMax = -1;
  int m_threadMin = -1;
  int m_threadAvailable = -1;
  float m_memCheckTimer = 0;
  bool m_fpsOnly = false;
  Line m_fpsLine, m_threadLine, m_memLine;
};

}  // namespace harbor::platform
