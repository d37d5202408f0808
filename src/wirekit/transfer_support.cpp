/*
 * Ends requests, hands response checks out as tasks and announces attempts to the host's
 * callbacks. A verdict normally returns through the inbox; if the inbox refuses it, the task's
 * thread ends the request itself.
 */
#include "wirekit/transfer_support.h"

#include "wirekit/library.h"
#include "wirekit/log.h"
#include "wirekit/tasks.h"

namespace harbor::wirekit {
namespace {

void finishAfterStop(const std::shared_ptr<RequestBase>& request) {
  if (!request->detached()) finishTransfer(request, WIREKIT_RESULT_ABORT, std::string(kShutdownMessage));
}

}  // namespace

void finishTransfer(const std::shared_ptr<RequestBase>& request, wirekit_result result, std::string message) {
  if (result != WIREKIT_RESULT_SUCCEEDED)
    logLine(result == WIREKIT_RESULT_ABORT ? WIREKIT_LOG_INFO : WIREKIT_LOG_WARN, WIREKIT_LOG_REQUEST, message);
  // Moved only after the log line has used it, and stored before complete() so that the finish
  // finds it.
  request->outcome.errorMessage = std::move(message);
  Library::instance().complete(request, result);
}

void queueCheck(const std::shared_ptr<RequestBase>& request, const std::shared_ptr<Inbox>& inbox) {
  auto task = std::make_unique<wirekit_task>();
  task->run = [request, inbox] {
    InboxEvent verdict = CheckDone{request, request->runCheck(), false};
    // A refused verdict is lost: the request ends with Abort even if its check passed.
    if (!inbox->post(verdict)) finishAfterStop(request);
  };
  task->cancel = [request, inbox] {
    // The flag matters because an empty failure text alone would read as a passed check.
    InboxEvent verdict = CheckDone{request, {}, true};
    if (!inbox->post(verdict)) finishAfterStop(request);
  };
  Library::instance().queueTask(std::move(task));
}

bool announceAttempt(RequestBase& request, bool retry) {
  return request.invoke([&] {
    const CommonSettings& settings = request.common();
    if (retry && settings.reset) settings.reset.fn(settings.reset.ctx);
    if (settings.begin) settings.begin.fn(settings.begin.ctx);
  });
}

}  // namespace harbor::wirekit
