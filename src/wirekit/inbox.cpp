/*
 * Queues events under one mutex, which also orders every post against close().
 */
#include "wirekit/inbox.h"

#include <iterator>
#include <utility>

namespace harbor::wirekit {

bool Inbox::post(InboxEvent& event) {
  std::lock_guard lock(m_mutex);
  if (m_closed) return false;
  m_events.push_back(std::move(event));
  // Woken with the lock held, so close() cannot complete between the check of m_closed and this
  // use of the multi handle.
  curl_multi_wakeup(m_multi);
  return true;
}

bool Inbox::post(std::vector<InboxEvent>& events) {
  std::lock_guard lock(m_mutex);
  if (m_closed) return false;
  m_events.insert(m_events.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
  events.clear();
  curl_multi_wakeup(m_multi);
  return true;
}

std::vector<InboxEvent> Inbox::take() {
  std::lock_guard lock(m_mutex);
  return std::exchange(m_events, {});
}

std::vector<InboxEvent> Inbox::close() {
  std::lock_guard lock(m_mutex);
  m_closed = true;
  return std::exchange(m_events, {});
}

}  // namespace harbor::wirekit
