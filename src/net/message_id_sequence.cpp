#include "net/message_id_sequence.h"

#include "engine/preferences.h"

namespace harbor::net {
namespace {

std::uint32_t Stored(const engine::Preferences& prefs, const std::string& key) {
  return static_cast<std::uint32_t>(prefs.GetInt(key, 0));
}

}  // namespace

void MessageIdSequence::Load(const engine::Preferences& prefs) {
  // A saved reservation is never behind the saved last id; before the first one there is only the
  // last id.
  m_last = prefs.HasKey(ReservedKey) ? Stored(prefs, ReservedKey) : Stored(prefs, LastKey);
  m_left = 0;
}

std::uint64_t MessageIdSequence::Next(engine::Preferences& prefs) {
  if (m_left == 0) {
    prefs.SetInt(ReservedKey, static_cast<std::int32_t>(m_last + kReservedIds));
    prefs.Save();
    m_left = kReservedIds;
  }
  --m_left;
  if (++m_last == 0) ++m_last;  // 0 means "no id" to every owner of a request
  prefs.SetInt(LastKey, static_cast<std::int32_t>(m_last));
  return m_last;
}

void MessageIdSequence::Release(engine::Preferences& prefs) {
  prefs.SetInt(ReservedKey, static_cast<std::int32_t>(m_last));
  m_left = 0;
}

}  // namespace harbor::net
