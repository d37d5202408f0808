// Steps shared by the HTTP and UDP transfers of the network thread: ending a request, handing its
// response check out as a task, and the retry rule.
#pragma once

#include <memory>
#include <string>

#include "wirekit/inbox.h"
#include "wirekit/request.h"
#include "wirekit/wirekit.h"

namespace harbor::wirekit {

// Writes the error message and queues the finish for the next pump. Any thread that drives the request.
void finishTransfer(const std::shared_ptr<RequestBase>& request, wirekit_result result, std::string message);
// The check runs in a task; its verdict comes back to the inbox as CheckDone, or, once the network
// thread is gone, ends the request with Abort.
void queueCheck(const std::shared_ptr<RequestBase>& request, const std::shared_ptr<Inbox>& inbox);
// Transport failures and time-outs are retried; host faults and aborts are not.
inline bool isRetryable(wirekit_result result) {
  return result == WIREKIT_RESULT_ERROR || result == WIREKIT_RESULT_TIMEOUT;
}
// Reset (on a retry) then begin; false when the request was detached meanwhile.
bool announceAttempt(RequestBase& request, bool retry);

}  // namespace harbor::wirekit
