// UDP requests on connected datagram sockets, network thread only: one socket per destination, kept
// open so that the server can also send unsolicited datagrams; replies are matched by message id.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "wirekit/channels.h"
#include "wirekit/inbox.h"
#include "wirekit/request.h"

namespace harbor::wirekit {

// Largest payload of one UDP datagram over IPv4.
inline constexpr std::size_t kMaxDatagramBytes = 65507;

class UdpTransfers {
 public:
  using Clock = std::chrono::steady_clock;

  explicit UdpTransfers(std::shared_ptr<Inbox> inbox);
  ~UdpTransfers();
  UdpTransfers(const UdpTransfers&) = delete;
  UdpTransfers& operator=(const UdpTransfers&) = delete;

  void perform(std::shared_ptr<UdpRequest> request);
  void abort(const RequestBase& request, std::string message);
  void release(const RequestBase& request);
  void checkDone(const CheckDone& verdict);
  void resolved(const Resolved& answer);
  // Appends one entry per open socket; onPolled() expects the same entries back.
  void addPollFds(std::vector<curl_waitfd>& fds) const;
  void onPolled(const std::vector<curl_waitfd>& fds);
  // Milliseconds until the next reply deadline, -1 when there is none.
  long msUntilDeadline(Clock::time_point now) const;
  void expire(Clock::time_point now);
  // Shutdown: every transfer ends with Abort, except those whose check task will end them.
  void abandonAll();

 private:
  enum class Phase { Resolving, Awaiting, Checking };
  struct Transfer {
    std::shared_ptr<UdpRequest> request;
    Route route;
    bool routed = false;
    std::string authority;
    Phase phase = Phase::Resolving;
    std::optional<Clock::time_point> deadline;
    std::optional<std::uint64_t> awaitingId;  // the id it is registered under for its reply
    std::optional<std::string> abortMessage;
  };
  struct Endpoint {
    int fd = -1;
    std::string ip;
    bool resolving = false;
    std::vector<const RequestBase*> waiting;
  };

  void startAttempt(Transfer& transfer, bool retry);
  void send(Transfer& transfer, Endpoint& endpoint);
  void receive(const std::string& authority, Endpoint& endpoint);
  void deliverReply(Transfer& transfer, std::size_t bytes);
  void failAttempt(Transfer& transfer, wirekit_result result, std::string message);
  void finish(Transfer& transfer, wirekit_result result, std::string message);
  void drop(const RequestBase& request);
  void forgetId(Transfer& transfer);
  Transfer* find(const RequestBase& request);
  void queueResolve(const std::string& authority, const HostPort& destination);

  const std::shared_ptr<Inbox> m_inbox;
  std::map<std::string, Endpoint> m_endpoints;  // by lower-cased authority
  std::unordered_map<const RequestBase*, std::unique_ptr<Transfer>> m_transfers;
  std::unordered_map<std::uint64_t, Transfer*> m_awaiting;
  std::vector<unsigned char> m_buffer;
};

}  // namespace harbor::wirekit
