// TimeStamp: a named stopwatch for boot steps. Ended stamps go into a process-wide registry,
// at most one per label, readable from any thread; TimeStampWindow draws it as an overlay.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/component.h"

namespace harbor::util {

class TimeStamp : public std::enable_shared_from_this<TimeStamp> {
 public:
  using Clock = std::chrono::system_clock;

  // Makes and starts a stamp; the registry keeps it once it ends.
  static std::shared_ptr<TimeStamp> Create(std::string label);
  // Stops the stamp and records it, replacing an earlier stamp of the same label. Once only.
  void End();
  void Dispose() { End(); }

  const std::string& label() const { return m_label; }
  bool isValid() const;
  // End minus start once ended, else zero.
  Clock::duration timeSpan() const;
  // Seconds once ended, else -1.
  float time() const;

  // The registry, in the order the stamps ended.
  static std::vector<std::shared_ptr<TimeStamp>> stamps();
  static int count();
  static std::shared_ptr<TimeStamp> IndexOf(int index);
  static std::shared_ptr<TimeStamp> Get(const std::string& name);
  // Empties the registry (tests, and a full restart of the process state).
  static void ClearRegistry();

  // "hours:minutes:seconds.fraction", e.g. "00:00:01.2500000".
  static std::string FormatDuration(Clock::duration span);

  explicit TimeStamp(std::string label);

 private:
  std::string m_label;
  Clock::time_point m_start;
  Clock::time_point m_end;
  bool m_valid = false;  // guarded by the registry lock: stamps end on the Lua worker thread too
};

// Draws the registry in a box at the right of the screen, one row per stamp.
class TimeStampWindow : public engine::Component {
  HARBOR_COMPONENT(TimeStampWindow)
 public:
  float scrollPos = 0;
  void Awake() override;
  void OnGUI(engine::Overlay& overlay) override;
};

}  // namespace harbor::util
