/*
 * Turns profiler, worker-pool and memory figures into coloured text lines. Update refreshes the
 * stored lines, each copied to its optional text object, and OnGUI draws from those stored lines
 * without measuring anything. In frame-rate-only mode both stop after the first line.
 */
#include "platform/profiler/performance_info.h"

#include <cstdio>

#include "engine/engine.h"
#include "engine/overlay.h"
#include "engine/scene_object.h"
#include "engine/ui.h"
#include "platform/platform_interface.h"
#include "platform/profiler/in_game_profiler.h"

namespace harbor::platform {

// Returns a reference so that the host can assign its function; while empty, the reader uses 0.
std::function<long long()>& LuaHeapSource::Bytes() {
  static std::function<long long()> source;
  return source;
}

// 55 is green, 54 and 30 are yellow, 29 is red.
engine::Color PerformanceInfo::FpsColor(int fps) {
  if (fps > 54) return kGreen;
  if (fps > 29) return kYellow;
  return kRed;
}

engine::Color PerformanceInfo::MemoryColor(long long bytes) {
  // The limits are 500 and 650 times 1048576; a figure exactly on a limit takes the next colour.
  if (bytes < 524288000LL) return kGreen;
  if (bytes < 681574400LL) return kYellow;
  return kRed;
}

std::string PerformanceInfo::MemoryText(long long deviceBytes, long long heapBytes, long long luaBytes) {
  constexpr double kMiB = 1048576.0;
  char text[96];
  // Device memory is cut to whole MiB, the others are rounded: 314572800, 13107200 and 1572864
  // bytes give "300 /12.5 /1.50mb".
  std::snprintf(text, sizeof text, "%lld /%.1f /%.2fmb", deviceBytes / 1048576LL, heapBytes / kMiB, luaBytes / kMiB);
  return text;
}

void PerformanceInfo::Awake() {
  SetFpsOnly(m_startWithFPSOnly);
  m_memCheckTimer = 0;
}

void PerformanceInfo::SetFpsOnly(bool fpsOnly) {
  m_fpsOnly = fpsOnly;
  if (m_memThreadInfo) m_memThreadInfo->SetActive(!fpsOnly);
}

void PerformanceInfo::Show(Line& line, engine::Ref<engine::Text>& text, std::string value, engine::Color color) {
  line = {std::move(value), color};
  if (text) {
    text->text = line.text;
    text->color = color;
  }
}

void PerformanceInfo::Update() {
  const int fps = InGameProfiler::roundFps();
  // m_fps starts at -1, so the first update writes a line even at 0 fps.
  if (fps != m_fps) {
    m_fps = fps;
    Show(m_fpsLine, m_fpsText, std::to_string(fps), FpsColor(fps));
  }
  // The memory timer stands still in this mode and resumes where it stopped.
  if (m_fpsOnly) return;
  UpdateThreads();
  m_memCheckTimer += engine::Engine::Get().time().unscaledDeltaTime;
  if (m_memCheckTimer >= m_memCheckTime) {
    m_memCheckTimer = 0;
    UpdateMemory();
  }
}

void PerformanceInfo::UpdateThreads() {
  // The pool has a fixed size: its maximum and minimum are both its thread count.
  const engine::WorkerPool& pool = engine::Engine::Get().workers();
  const int max = static_cast<int>(pool.threadCount());
  const int available = static_cast<int>(pool.availableCount());
  // Skips rebuilding the text while the counts are unchanged.
  if (max == m_threadMax && max == m_threadMin && available == m_threadAvailable) return;
  m_threadMax = m_threadMin = max;
  m_threadAvailable = available;
  Show(m_threadLine, m_threadText,
       std::to_string(max) + " / " + std::to_string(max) + " / " + std::to_string(available),
       available > 0 ? kWhite : kRed);
}

void PerformanceInfo::UpdateMemory() {
  const long long device = PlatformInterface::Instance().GetMemoryUsed();
  const auto& lua = LuaHeapSource::Bytes();
  Show(m_memLine, m_memText, MemoryText(device, InGameProfiler::monoMemory(), lua ? lua() : 0), MemoryColor(device));
}

void PerformanceInfo::OnGUI(engine::Overlay& overlay) {
  overlay.SetFontSize(m_fontSize);
  float y = m_origin.y;
  auto draw = [&](const Line& line) {
    // An empty line takes no height, so the memory line leaves no gap before its first reading.
    if (line.text.empty()) return;
    overlay.SetColor(line.color);
    overlay.Label({m_origin.x, y, 400, m_lineHeight}, line.text);
    y += m_lineHeight;
  };
  draw(m_fpsLine);
  if (m_fpsOnly) return;
  draw(m_threadLine);
  draw(m_memLine);
}

}  // namespace harbor::platform
