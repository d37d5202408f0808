/*
 * Times named steps and shows the results on screen. Create starts a stamp, End fixes its end time
 * and puts it in a process-wide registry, and the static lookups read from there. One mutex guards
 * both the registry and the end state of the stamps, so a stamp can be ended on one thread and
 * read on another. TimeStampWindow takes a fresh copy of the registry in OnGUI and draws one row
 * per entry under a line with the running time.
 */
#include "util/time_stamp.h"

#include <cstdio>
#include <ctime>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/overlay.h"
#include "engine/scene_object.h"

namespace harbor::util {
namespace {

// The mutex is not recursive, so code that holds it must not call another function here that takes
// it.
std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::shared_ptr<TimeStamp>>& Registry() {
  static std::vector<std::shared_ptr<TimeStamp>> registry;
  return registry;
}

std::string FormatLocalTime(TimeStamp::Clock::time_point t) {
  std::time_t seconds = TimeStamp::Clock::to_time_t(t);
  std::tm local{};
  localtime_r(&seconds, &local);
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03lld", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<long long>(millis));
  return text;
}

std::string Format(std::string text, const std::string& a, const std::string& b) {
  // Both markers must be in the text: a failed find gives npos, and replace then throws
  // std::out_of_range.
  text.replace(text.find("{0}"), 3, a);
  text.replace(text.find("{1}"), 3, b);
  return text;
}

}  // namespace

// m_end can copy m_start because the class declares m_start first, and members are initialised in
// that order.
TimeStamp::TimeStamp(std::string label) : m_label(std::move(label)), m_start(Clock::now()), m_end(m_start) {}

std::shared_ptr<TimeStamp> TimeStamp::Create(std::string label) {
  auto stamp = std::make_shared<TimeStamp>(std::move(label));
  engine::Log::Info(Format("Create time stamp {0} at {1}", stamp->m_label, FormatLocalTime(stamp->m_start)));
  return stamp;
}

void TimeStamp::End() {
  {
    std::lock_guard lock(RegistryLock());
    // A second call, for example Dispose after End, leaves here with the first end time kept and
    // nothing logged.
    if (m_valid) return;
    m_valid = true;
    m_end = Clock::now();
    auto& registry = Registry();
    std::erase_if(registry, [this](const auto& s) { return s->m_label == m_label; });
    // The stamp must be owned by a shared_ptr, as Create arranges; otherwise shared_from_this
    // throws.
    registry.push_back(shared_from_this());
  }
  // Logged after the inner scope has released the lock; m_end no longer changes once m_valid is
  // set.
  engine::Log::Info(Format("End time stamp {0} in {1}", m_label, FormatDuration(m_end - m_start)));
}

bool TimeStamp::isValid() const {
  std::lock_guard lock(RegistryLock());
  return m_valid;
}

TimeStamp::Clock::duration TimeStamp::timeSpan() const {
  std::lock_guard lock(RegistryLock());
  return m_valid ? m_end - m_start : Clock::duration::zero();
}

float TimeStamp::time() const {
  std::lock_guard lock(RegistryLock());
  return m_valid ? std::chrono::duration<float>(m_end - m_start).count() : -1.0f;
}

std::vector<std::shared_ptr<TimeStamp>> TimeStamp::stamps() {
  std::lock_guard lock(RegistryLock());
  // Copies the vector under the lock, so the caller can walk it while other threads end stamps or
  // clear the registry.
  return Registry();
}

int TimeStamp::count() {
  std::lock_guard lock(RegistryLock());
  return static_cast<int>(Registry().size());
}

std::shared_ptr<TimeStamp> TimeStamp::IndexOf(int index) {
  std::lock_guard lock(RegistryLock());
  auto& registry = Registry();
  if (index < 0 || index >= static_cast<int>(registry.size())) return nullptr;
  return registry[static_cast<std::size_t>(index)];
}

std::shared_ptr<TimeStamp> TimeStamp::Get(const std::string& name) {
  std::lock_guard lock(RegistryLock());
  for (const auto& s : Registry())
    if (s->m_label == name) return s;
  return nullptr;
}

void TimeStamp::ClearRegistry() {
  std::lock_guard lock(RegistryLock());
  Registry().clear();
}

std::string TimeStamp::FormatDuration(Clock::duration span) {
  using namespace std::chrono;
  const long long ticks = duration_cast<nanoseconds>(span).count() / 100;  // 100 ns ticks
  const long long totalSeconds = ticks / 10'000'000;
  char text[48];
  // For 3725.5 s there are 37,255,000,000 ticks and 3725 whole seconds: 3725 / 3600 = 1, 62 % 60 =
  // 2, 3725 % 60 = 5 and 5,000,000 ticks left over, which prints "01:02:05.5000000".
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%07lld", totalSeconds / 3600, totalSeconds / 60 % 60,
                totalSeconds % 60, ticks % 10'000'000);
  return text;
}

void TimeStampWindow::Awake() { engine::Engine::Get().MarkSurviveSceneLoads(sceneObject()); }

void TimeStampWindow::OnGUI(engine::Overlay& overlay) {
  engine::Engine& engine = engine::Engine::Get();
  const float width = static_cast<float>(engine.app().screenWidth);
  const float height = static_cast<float>(engine.app().screenHeight);
  const auto entries = TimeStamp::stamps();
  const engine::Color previous = overlay.color();

  overlay.SetColor({0, 0, 0, 1});
  overlay.Box({width - 550, 20, 530, height - 40});
  // One row more than there are entries, for the SinceStart line: three entries give 4 * 35 = 140.
  const engine::Rect content{0, 0, 530, 35.0f * static_cast<float>(entries.size() + 1)};
  scrollPos = overlay.BeginScrollView({width - 550, 20, 530, height - 40}, {0, scrollPos}, content).y;
  overlay.SetColor({1, 1, 1, 1});
  overlay.SetFontSize(30);
  char sinceStart[32];
  std::snprintf(sinceStart, sizeof sinceStart, "%.2f", engine.time().realtimeSinceStartup);
  overlay.Label({0, 0, 530, 35}, std::string("SinceStart ") + sinceStart);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(entries[i]->timeSpan()).count();
    overlay.Label({0, 35.0f * static_cast<float>(i + 1), 530, 35}, entries[i]->label() + " " + std::to_string(ms));
  }
  overlay.EndScrollView();
  overlay.SetColor(previous);
}

}  // namespace harbor::util
