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
#include "wirekit/transfer_table.h"

namespace harbor::wirekit {

// Largest payload of one UDP datagram over IPv4.
inline constexpr std::size_t kMaxDatagramBytes = 65507;

struct UdpTransfer;

// abort, release, checkDone and abandonAll (shutdown) are the table's.
class UdpTransfers : public TransferTable<UdpTransfers, UdpTransfer> {
 public:
  using Clock = std::chrono::steady_clock;

  explicit UdpTransfers(std::shared_ptr<Inbox> inbox);
  ~UdpTransfers();
  UdpTransfers(const UdpTransfers&) = delete;
  UdpTransfers& operator=(const UdpTransfers&) = delete;

  void perform(std::shared_ptr<UdpRequest> request) { start(std::move(request)); }
  void resolved(const Resolved& answer);
  // Appends one entry per open socket; onPolled() expects the same entries back.
  void addPollFds(std::vector<curl_waitfd>& fds) const;
  void onPolled(const std::vector<curl_waitfd>& fds);
  // Milliseconds until the next reply deadline, -1 when there is none.
  long msUntilDeadline(Clock::time_point now) const;
  void expire(Clock::time_point now);

 private:
  friend class TransferTable<UdpTransfers, UdpTransfer>;

  struct Endpoint {
    int fd = -1;
    std::string ip;
    bool resolving = false;
    std::vector<const RequestBase*> waiting;
  };

  void startAttempt(UdpTransfer& transfer, bool retry);
  void send(UdpTransfer& transfer, Endpoint& endpoint);
  void receive(const std::string& authority, Endpoint& endpoint);
  void deliverReply(UdpTransfer& transfer, std::size_t bytes);
  // Unregisters the id the transfer awaits its reply under.
  void forget(UdpTransfer& transfer);
  void queueResolve(const std::string& authority, const HostPort& destination);

  const std::shared_ptr<Inbox> m_inbox;
  std::map<std::string, Endpoint> m_endpoints;  // by lower-cased authority
  std::unordered_map<std::uint64_t, UdpTransfer*> m_awaiting;
  std::vector<unsigned char> m_buffer;
};

// A UDP transfer: resolving its destination, then awaiting its reply (or its check's verdict).
struct UdpTransfer : TransferCore<UdpRequest> {
  std::string authority;
  bool resolving = true;
  std::optional<UdpTransfers::Clock::time_point> deadline;
  std::optional<std::uint64_t> awaitingId;  // the id it is registered under for its reply
};

}  // namespace harbor::wirekit
