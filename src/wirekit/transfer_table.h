// The transfers of one transport (HTTP or UDP) by request, with the steps both share: the start of
// an attempt, retry, finish, drop, abort, release, the check's verdict and shutdown. Network thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "wirekit/channels.h"
#include "wirekit/library.h"
#include "wirekit/log.h"
#include "wirekit/transfer_support.h"

namespace harbor::wirekit {

// What every transfer holds besides its transport's own state.
template <typename Request>
struct TransferCore {
  std::shared_ptr<Request> request;
  Route route;
  bool routed = false;
  bool checking = false;                    // its response check is out as a task
  std::optional<std::string> abortMessage;  // an abort that came during the check
};

// A transfer whose check is out is ended only by the verdict: an abort meanwhile is kept for it, a
// release waits for it and shutdown leaves the request to it. `Transport` supplies
// startAttempt(transfer, retry) and forget(transfer), which frees what it holds for a transfer
// that leaves the table; it befriends the table for them.
template <typename Transport, typename Transfer>
class TransferTable {
 public:
  void abort(const RequestBase& request, std::string message) {
    Transfer* transfer = find(request);
    if (transfer == nullptr) return;
    if (transfer->checking) {
      transfer->abortMessage = std::move(message);
      return;
    }
    finish(*transfer, WIREKIT_RESULT_ABORT, std::move(message));
  }

  void release(const RequestBase& request) {
    Transfer* transfer = find(request);
    if (transfer != nullptr && !transfer->checking) drop(request);
  }

  void checkDone(const CheckDone& verdict) {
    Transfer* transfer = find(*verdict.request);
    if (transfer == nullptr || !transfer->checking) return;
    transfer->checking = false;
    if (verdict.request->detached()) return drop(*verdict.request);
    if (verdict.cancelled) return finish(*transfer, WIREKIT_RESULT_ABORT, std::string(kShutdownMessage));
    if (transfer->abortMessage) return finish(*transfer, WIREKIT_RESULT_ABORT, *transfer->abortMessage);
    if (verdict.failure.empty()) return finish(*transfer, WIREKIT_RESULT_SUCCEEDED, {});
    failAttempt(*transfer, WIREKIT_RESULT_ERROR, verdict.failure);
  }

  // Shutdown: every transfer ends with Abort, except those whose check task will end them.
  void abandonAll() {
    std::vector<const RequestBase*> requests;
    for (const auto& [request, transfer] : m_transfers) requests.push_back(request);
    for (const RequestBase* request : requests) {
      Transfer& transfer = *m_transfers.at(request);
      if (transfer.checking || request->detached()) {
        drop(*request);
      } else {
        finish(transfer, WIREKIT_RESULT_ABORT, std::string(kShutdownMessage));
      }
    }
  }

 protected:
  TransferTable() = default;
  ~TransferTable() = default;

  template <typename Request>
  void start(std::shared_ptr<Request> request) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    Transfer& started = *transfer;
    m_transfers[started.request.get()] = std::move(transfer);
    transport().startAttempt(started, false);
  }

  Transfer* find(const RequestBase& request) {
    const auto found = m_transfers.find(&request);
    return found == m_transfers.end() ? nullptr : found->second.get();
  }

  // The part of an attempt's start that both share: false, with the transfer gone, when the
  // request was detached meanwhile; otherwise the attempt's route is chosen.
  bool beginAttempt(Transfer& transfer, bool retry) {
    RequestBase& request = *transfer.request;
    if (!announceAttempt(request, retry)) {
      drop(request);
      return false;
    }
    transfer.route = Library::instance().channels().route(request.common().url, transfer.routed ? &transfer.route : nullptr);
    transfer.routed = true;
    request.outcome.realUrl = transfer.route.url;
    request.outcome.channelIp.clear();
    return true;
  }

  void failAttempt(Transfer& transfer, wirekit_result result, std::string message) {
    Outcome& outcome = transfer.request->outcome;
    const std::uint32_t maxRetries = transfer.request->common().maxRetryCount;
    if (!isRetryable(result) || outcome.retryCount >= maxRetries) return finish(transfer, result, std::move(message));
    ++outcome.retryCount;
    logLine(WIREKIT_LOG_WARN, WIREKIT_LOG_REQUEST,
            message + " Retry " + std::to_string(outcome.retryCount) + " of " + std::to_string(maxRetries) + ".");
    transport().startAttempt(transfer, true);
  }

  void finish(Transfer& transfer, wirekit_result result, std::string message) {
    const auto request = transfer.request;
    drop(*request);
    finishTransfer(request, result, std::move(message));
  }

  void drop(const RequestBase& request) {
    const auto found = m_transfers.find(&request);
    if (found == m_transfers.end()) return;
    transport().forget(*found->second);
    m_transfers.erase(found);
  }

  std::unordered_map<const RequestBase*, std::unique_ptr<Transfer>> m_transfers;

 private:
  Transport& transport() { return static_cast<Transport&>(*this); }
};

}  // namespace harbor::wirekit
