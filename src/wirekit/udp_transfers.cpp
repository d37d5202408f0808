/*
 * Exchanges datagrams for UDP requests over one connected socket per destination. An attempt picks
 * its route, then sends on the open socket, opens one for a literal address, or waits for a lookup
 * task whose answer enters through resolved(). Sending registers the message id, by which
 * receive() finds the transfer a datagram answers; the others go on as generic datagrams. Send
 * errors, failed lookups and passed deadlines go through failAttempt(), which retries or ends the
 * request. Since finish(), drop() and failAttempt() can destroy the transfer, it must not be used
 * after them. Generated and received datagrams share one buffer, so its content lasts only until
 * the next use.
 */
#include "wirekit/udp_transfers.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "wirekit/library.h"
#include "wirekit/log.h"
#include "wirekit/resolver.h"
#include "wirekit/tasks.h"
#include "wirekit/transfer_support.h"

namespace harbor::wirekit {
namespace {

using Transfer = UdpTransfer;

// Datagrams read per socket and poll round, so that a flood cannot starve the HTTP transfers.
constexpr int kReceiveBurst = 64;

std::string failureText(const UdpRequest& request, const std::string& url, std::string_view reason) {
  return "Failed to exchange message " + std::to_string(request.settings.messageId) + " with '" +
         urlForMessages(url) + "': " + std::string(reason) + ".";
}

// Tries the addresses in order and keeps the first that connects. Connecting a datagram socket
// sends nothing, it only fixes the peer, so success does not show that a server answers. After -1,
// error holds the reason of the last address tried; with an empty list it is left unchanged.
int openConnectedSocket(const std::vector<SocketAddress>& addresses, std::string& ip, std::string& error) {
  for (const SocketAddress& address : addresses) {
    const int fd = socket(address.storage.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = std::strerror(errno);
      continue;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) {
      ip = address.text;
      return fd;
    }
    error = std::strerror(errno);
    close(fd);
  }
  return -1;
}

}  // namespace

// The extra byte reveals oversized datagrams: one of 65508 bytes or more fills the buffer beyond
// 65507 and is dropped, where an exact-size buffer would pass it on cut short.
UdpTransfers::UdpTransfers(std::shared_ptr<Inbox> inbox)
    : m_inbox(std::move(inbox)), m_buffer(kMaxDatagramBytes + 1) {}

UdpTransfers::~UdpTransfers() {
  // Must run here rather than in the base class, because dropping a transfer calls forget(), which
  // needs m_awaiting still alive.
  abandonAll();
  for (const auto& [authority, endpoint] : m_endpoints)
    if (endpoint.fd >= 0) close(endpoint.fd);
}

void UdpTransfers::startAttempt(Transfer& transfer, bool retry) {
  if (!beginAttempt(transfer, retry)) return;
  UdpRequest& request = *transfer.request;
  const std::uint32_t timeoutMs = request.settings.timeoutMs;
  // Cleared first because the begin or reset callback may have set the time-out to 0. Time spent
  // in those callbacks does not count, but an address lookup does.
  transfer.deadline.reset();
  if (timeoutMs > 0) transfer.deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

  const auto parts = splitUrl(transfer.route.url);
  const auto destination = parts ? splitHostPort(parts->authority) : std::nullopt;
  // A malformed destination ends the request at once, whatever retries remain.
  if (!parts || lowerAscii(parts->scheme) != "udp" || !destination)
    return finish(transfer, WIREKIT_RESULT_ERROR,
                  failureText(request, transfer.route.url, "the URL is not udp://host:port"));
  transfer.authority = lowerAscii(parts->authority);
  // Set again for every attempt, as a retry may follow one that had already sent; it stays true
  // until a datagram has gone out.
  transfer.resolving = true;
  Endpoint& endpoint = m_endpoints[transfer.authority];
  if (endpoint.fd >= 0) return send(transfer, endpoint);
  if (const auto address = numericAddress(destination->host, destination->port, SOCK_DGRAM)) {
    std::string error;
    endpoint.fd = openConnectedSocket({*address}, endpoint.ip, error);
    if (endpoint.fd >= 0) return send(transfer, endpoint);
    // Erased before failAttempt(), whose retry may run startAttempt() recursively and create an
    // entry under the same authority.
    m_endpoints.erase(transfer.authority);
    return failAttempt(transfer, WIREKIT_RESULT_ERROR, failureText(request, transfer.route.url, error));
  }
  // Requests for the same authority share one lookup: if three arrive while it is out, one task is
  // queued and all three wait here.
  endpoint.waiting.push_back(&request);
  if (!endpoint.resolving) {
    endpoint.resolving = true;
    queueResolve(transfer.authority, *destination);
  }
}

void UdpTransfers::queueResolve(const std::string& authority, const HostPort& destination) {
  auto task = std::make_unique<wirekit_task>();
  // Captures copies and the inbox instead of this, so the task does not depend on the transfers
  // object still existing.
  task->run = [inbox = m_inbox, authority, destination] {
    Resolved answer{authority, {}, {}};
    answer.addresses = resolveHost(destination.host, destination.port, SOCK_DGRAM, answer.error);
    InboxEvent event = std::move(answer);
    // A refused post needs no further step here: the waiting transfers are still in the table, and
    // abandonAll() ends them.
    inbox->post(event);
  };
  task->cancel = [inbox = m_inbox, authority] {
    InboxEvent event = Resolved{authority, {}, "the lookup was cancelled"};
    inbox->post(event);
  };
  Library::instance().queueTask(std::move(task));
}

void UdpTransfers::resolved(const Resolved& answer) {
  const auto found = m_endpoints.find(answer.authority);
  if (found == m_endpoints.end() || !found->second.resolving) return;
  Endpoint& endpoint = found->second;
  endpoint.resolving = false;
  // Taken out before the loop, since the entry may be erased below and a retry may start a new
  // waiting list.
  const std::vector<const RequestBase*> waiting = std::exchange(endpoint.waiting, {});
  std::string error = answer.error;
  if (!answer.addresses.empty()) endpoint.fd = openConnectedSocket(answer.addresses, endpoint.ip, error);
  // A failed endpoint goes before the waiting requests retry, so that a retry looks the host up again.
  const bool usable = endpoint.fd >= 0;
  // This leaves endpoint dangling, so the loop relies on usable and looks the entry up again.
  if (!usable) m_endpoints.erase(found);
  for (const RequestBase* request : waiting) {
    Transfer* transfer = find(*request);
    // A waiter may have ended or moved to another authority meanwhile. One that timed out and
    // retried here is listed twice; once its first entry has sent, resolving is false and the
    // second is skipped.
    if (transfer == nullptr || !transfer->resolving || transfer->authority != answer.authority)
      continue;
    if (usable) {
      send(*transfer, m_endpoints.at(answer.authority));
    } else {
      failAttempt(*transfer, WIREKIT_RESULT_ERROR,
                  failureText(*transfer->request, transfer->route.url, "address lookup failed: " + error));
    }
  }
}

void UdpTransfers::send(Transfer& transfer, Endpoint& endpoint) {
  UdpRequest& request = *transfer.request;
  const UdpSettings& settings = request.settings;
  const void* data = settings.datagram;
  std::size_t bytes = settings.datagramBytes;
  // A fixed datagram takes precedence over the generator, which runs anew for each attempt that
  // gets this far.
  if (data == nullptr && settings.generateDatagram) {
    std::int32_t written = -1;
    const bool alive = request.invoke([&] {
      written = settings.generateDatagram.fn(settings.generateDatagram.ctx, m_buffer.data(), kMaxDatagramBytes);
    });
    if (!alive) return drop(request);
    // Accepts 1 to 65507 bytes. Anything else is a host fault and ends the request without a
    // retry.
    if (written <= 0 || static_cast<std::size_t>(written) > kMaxDatagramBytes)
      return finish(transfer, WIREKIT_RESULT_EXCEPT,
                    failureText(request, transfer.route.url,
                                "the generate callback returned " + std::to_string(written)));
    data = m_buffer.data();
    bytes = static_cast<std::size_t>(written);
  }
  if (data == nullptr)
    return finish(transfer, WIREKIT_RESULT_ERROR, failureText(request, transfer.route.url, "no datagram was set"));
  const std::uint64_t id = settings.messageId;
  if (id != 0) {
    // The id is claimed before sending, so a request whose id is taken sends nothing and leaves
    // the other's entry in place. Id 0 is not registered, so no reply can complete such a request.
    const auto [entry, added] = m_awaiting.try_emplace(id, &transfer);
    if (!added && entry->second != &transfer)
      return finish(transfer, WIREKIT_RESULT_ERROR,
                    failureText(request, transfer.route.url, "another request with this id awaits its reply"));
    transfer.awaitingId = id;
  }
  ssize_t sent = ::send(endpoint.fd, data, bytes, MSG_DONTWAIT | MSG_NOSIGNAL);
  // The first send after an ICMP "port unreachable" only reports that error; the datagram is not sent.
  if (sent < 0 && errno == ECONNREFUSED) sent = ::send(endpoint.fd, data, bytes, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent < 0) {
    const std::string reason = std::strerror(errno);
    // A retry keeps the transfer in the table without passing through drop(), and its callbacks
    // may choose another id, so the old registration must go now.
    forget(transfer);
    return failAttempt(transfer, WIREKIT_RESULT_ERROR, failureText(request, transfer.route.url, reason));
  }
  transfer.resolving = false;
  request.outcome.channelIp = endpoint.ip;
}

void UdpTransfers::addPollFds(std::vector<curl_waitfd>& fds) const {
  for (const auto& [authority, endpoint] : m_endpoints)
    if (endpoint.fd >= 0) fds.push_back(curl_waitfd{endpoint.fd, CURL_WAIT_POLLIN, 0});
}

void UdpTransfers::onPolled(const std::vector<curl_waitfd>& fds) {
  for (const curl_waitfd& polled : fds) {
    if ((polled.revents & (CURL_WAIT_POLLIN | POLLERR)) == 0) continue;
    for (auto& [authority, endpoint] : m_endpoints) {
      if (endpoint.fd != polled.fd) continue;
      receive(authority, endpoint);
      break;
    }
  }
}

// Reads at most 64 datagrams; what remains stays in the socket and makes the next poll report it
// again.
void UdpTransfers::receive(const std::string& authority, Endpoint& endpoint) {
  Library& library = Library::instance();
  for (int round = 0; round < kReceiveBurst; ++round) {
    const ssize_t received = recv(endpoint.fd, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT);
    if (received < 0) {
      // A refused earlier send is reported once here; later datagrams are still waiting.
      if (errno == EINTR || errno == ECONNREFUSED) continue;
      return;
    }
    const auto bytes = static_cast<std::size_t>(received);
    if (bytes == 0 || bytes > kMaxDatagramBytes) {
      logLine(WIREKIT_LOG_DEBUG, WIREKIT_LOG_CHANNEL, "Dropped an empty or oversized datagram from '" + authority + "'.");
      continue;
    }
    const std::uint64_t id = library.parseMessageId(m_buffer.data(), bytes);
    const auto match = id != 0 ? m_awaiting.find(id) : m_awaiting.end();
    if (match != m_awaiting.end()) {
      // A request released on the host thread waits for nothing, even before its release arrives here.
      if (!match->second->request->detached()) {
        deliverReply(*match->second, bytes);
        continue;
      }
      // The released request no longer claims the datagram, which continues below as a generic one
      // with its id. The drop also invalidates match.
      drop(*match->second->request);
    }
    library.postGenericDatagram(library.channels().keyOfBase("udp://" + authority),
                                std::vector<unsigned char>(m_buffer.begin(), m_buffer.begin() + received), id);
  }
}

void UdpTransfers::deliverReply(Transfer& transfer, std::size_t bytes) {
  UdpRequest& request = *transfer.request;
  // The reply uses up the registration: a duplicate of it is treated as generic, and another
  // request may take the id.
  forget(transfer);
  const auto& capture = request.settings.captureDatagram;
  const bool alive = request.invoke([&] {
    if (capture) capture.fn(capture.ctx, m_buffer.data(), bytes);
  });
  if (!alive) return drop(request);
  // Reported before the check, so the route counts as answering even if the check then rejects the
  // content.
  ChannelTable::reportOutcome(transfer.route, true);
  if (request.settings.check) {
    // From here the deadline no longer applies, and checkDone() decides how the transfer goes on.
    transfer.checking = true;
    return queueCheck(transfer.request, m_inbox);
  }
  finish(transfer, WIREKIT_RESULT_SUCCEEDED, {});
}

long UdpTransfers::msUntilDeadline(Clock::time_point now) const {
  long nearest = -1;
  for (const auto& [request, transfer] : m_transfers) {
    if (transfer->checking || !transfer->deadline) continue;
    // Rounded up so that the poll does not wake just before the deadline with nothing to expire:
    // 0.4 ms left gives 1, while an overdue deadline gives 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*transfer->deadline - now).count();
    const long clamped = left < 0 ? 0 : static_cast<long>(left);
    if (nearest < 0 || clamped < nearest) nearest = clamped;
  }
  return nearest;
}

void UdpTransfers::expire(Clock::time_point now) {
  // Collected first because failAttempt() can erase from m_transfers, which would break the
  // iteration.
  std::vector<const RequestBase*> expired;
  for (const auto& [request, transfer] : m_transfers)
    if (!transfer->checking && transfer->deadline && *transfer->deadline <= now)
      expired.push_back(request);
  for (const RequestBase* request : expired) {
    Transfer* transfer = find(*request);
    if (transfer == nullptr) continue;
    forget(*transfer);
    // Must precede failAttempt(), which either replaces the route for a retry or destroys the
    // transfer.
    ChannelTable::reportOutcome(transfer->route, false);
    failAttempt(*transfer, WIREKIT_RESULT_TIMEOUT,
                failureText(*transfer->request, transfer->route.url,
                            "no reply within " + std::to_string(transfer->request->settings.timeoutMs) + " ms"));
  }
}

// Can be called repeatedly; without a registration it does nothing. drop() calls it before freeing
// a transfer, so that m_awaiting keeps no pointer to it. The pointer comparison protects an entry
// that belongs to another transfer.
void UdpTransfers::forget(Transfer& transfer) {
  if (!transfer.awaitingId) return;
  const auto entry = m_awaiting.find(*transfer.awaitingId);
  if (entry != m_awaiting.end() && entry->second == &transfer) m_awaiting.erase(entry);
  transfer.awaitingId.reset();
}

}  // namespace harbor::wirekit
