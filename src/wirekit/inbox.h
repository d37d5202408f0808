// The network thread's inbox: commands from the host and results of tasks, posted from any thread.
// Posting wakes the thread out of its poll; once closed, posts are refused and the poster handles them.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "wirekit/request.h"
#include "wirekit/resolver.h"

namespace harbor::wirekit {

struct Command {
  enum class Kind { Perform, Abort, Release };
  Kind kind;
  std::shared_ptr<RequestBase> request;
  std::string message;  // Abort only
};

struct CheckDone {
  std::shared_ptr<RequestBase> request;
  std::string failure;     // "" when the response passed
  bool cancelled = false;  // the task was dropped unrun
};

struct Resolved {
  std::string authority;
  std::vector<SocketAddress> addresses;
  std::string error;
};

using InboxEvent = std::variant<Command, CheckDone, Resolved>;

class Inbox {
 public:
  explicit Inbox(CURLM* multi) : m_multi(multi) {}

  // False once closed; the event is left with the caller.
  bool post(InboxEvent& event);
  bool post(std::vector<InboxEvent>& events);
  std::vector<InboxEvent> take();
  // Refuses every later post and returns what is left.
  std::vector<InboxEvent> close();

 private:
  std::mutex m_mutex;
  std::vector<InboxEvent> m_events;
  bool m_closed = false;
  CURLM* const m_multi;  // only woken while open: it is cleaned up after close()
};

}  // namespace harbor::wirekit
