// The installation's message id sequence: ids continue across runs, and every id is covered by a
// saved reservation before it is handed out, so a kill never makes a later run hand it out again.
#pragma once

#include <cstdint>
#include <string>

namespace harbor::engine {
class Preferences;
}

namespace harbor::net {

// Main thread only. "MessageId" holds the last id handed out (as a 32-bit integer);
// "MessageIdReserved" the last id a run may have handed out since the preferences were saved.
class MessageIdSequence {
 public:
  static inline const std::string LastKey = "MessageId";
  static inline const std::string ReservedKey = "MessageIdReserved";
  static constexpr std::uint32_t kReservedIds = 64;  // one save per this many ids

  // Continues after every id that may have been handed out before.
  void Load(const engine::Preferences& prefs);
  // Saves the preferences when it reserves the next ids.
  std::uint64_t Next(engine::Preferences& prefs);
  // Gives back the reserved ids not handed out (before a save at pause, quit and teardown), so a
  // run that ends cleanly skips none.
  void Release(engine::Preferences& prefs);
  std::uint64_t last() const { return m_last; }

 private:
  std::uint32_t m_last = 0;
  std::uint32_t m_left = 0;  // reserved ids not handed out yet
};

}  // namespace harbor::net
