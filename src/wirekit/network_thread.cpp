/*
 * Runs the loop that moves the transfers forward on one thread. Each round empties the inbox, lets
 * curl work, collects finished easy handles, expires UDP deadlines, then waits in a single poll
 * for sockets, a timer or a wake-up. Between construction and join the loop alone uses the two
 * transfer tables, so it takes no lock around them. Stopping sets a flag, wakes the poll and
 * joins; on its way out the loop abandons its transfers, closes the inbox and answers what was
 * left in it.
 */
#include "wirekit/network_thread.h"

#include <system_error>
#include <vector>

#include "wirekit/library.h"
#include "wirekit/transfer_support.h"

namespace harbor::wirekit {
namespace {

// Upper bound of one wait, so that a lost wake-up costs at most this long.
constexpr long kMaxPollMs = 1000;
// Idle connections kept for reuse. curl sizes its cache by the transfers running at the moment,
// which drop to few between one completion and the next request: it would close warm connections.
constexpr long kKeptConnections = 32;

// Merges several lambdas into one overloaded callable, so std::visit picks the one for the event's
// type. An InboxEvent alternative without a lambda fails to compile.
template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// After the loop ended: what still arrives is answered here, once.
void dispatchAfterStop(InboxEvent& event) {
  // Stays null for aborts, releases and resolver answers, which owe the host no finish.
  const std::shared_ptr<RequestBase>* request = nullptr;
  if (auto* command = std::get_if<Command>(&event); command && command->kind == Command::Kind::Perform)
    request = &command->request;
  if (auto* verdict = std::get_if<CheckDone>(&event)) request = &verdict->request;
  if (request != nullptr && !(*request)->detached())
    finishTransfer(*request, WIREKIT_RESULT_ABORT, std::string(kShutdownMessage));
}

}  // namespace

std::unique_ptr<NetworkThread> NetworkThread::start() {
  // Runs once per process and keeps its result, so a failed initialisation makes each later
  // start() fail too.
  static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (globalInit != CURLE_OK) return nullptr;
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return nullptr;
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kKeptConnections);
  try {
    // If std::thread throws, the members already built are destroyed, and m_multi cleans up the
    // handle.
    return std::unique_ptr<NetworkThread>(new NetworkThread(multi));
  } catch (const std::system_error&) {
    return nullptr;
  }
}

// The thread enters run() at once, so m_thread has to stay the last member declared: what the loop
// uses is built by then.
NetworkThread::NetworkThread(CURLM* multi)
    : m_multi(multi),
      m_inbox(std::make_shared<Inbox>(multi)),
      m_http(multi, m_inbox),
      m_udp(m_inbox),
      m_thread([this] { run(); }) {}

NetworkThread::~NetworkThread() {
  m_stopping.store(true);
  // Flag first, then the wake-up: a loop roused from its wait must find m_stopping set.
  curl_multi_wakeup(m_multi.get());
  m_thread.join();
}

void NetworkThread::run() {
  std::vector<curl_waitfd> fds;
  while (!m_stopping.load()) {
    for (InboxEvent& event : m_inbox->take()) dispatch(event);
    int running = 0;
    curl_multi_perform(m_multi.get(), &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      // Copied out: finishing the transfer invalidates the message.
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;
      m_http.onDone(easy, code);
    }
    m_udp.expire(UdpTransfers::Clock::now());
    fds.clear();
    m_udp.addPollFds(fds);
    curl_multi_poll(m_multi.get(), fds.data(), static_cast<unsigned>(fds.size()), pollTimeoutMs(), nullptr);
    m_udp.onPolled(fds);
  }
  m_http.abandonAll();
  m_udp.abandonAll();
  // Closed after the transfers are abandoned, so events posted meanwhile are collected too.
  for (InboxEvent& event : m_inbox->close()) dispatchAfterStop(event);
}

int NetworkThread::pollTimeoutMs() {
  long timeout = kMaxPollMs;
  long curlTimeout = -1;
  // Curl reports -1 when it has no timer. With 250 ms from curl and 40 ms to the next UDP
  // deadline, the wait shrinks from 1000 to 250 to 40.
  if (curl_multi_timeout(m_multi.get(), &curlTimeout) == CURLM_OK && curlTimeout >= 0)
    timeout = std::min(timeout, curlTimeout);
  const long udpTimeout = m_udp.msUntilDeadline(UdpTransfers::Clock::now());
  if (udpTimeout >= 0) timeout = std::min(timeout, udpTimeout);
  return static_cast<int>(timeout);
}

void NetworkThread::dispatch(InboxEvent& event) {
  std::visit(Overloaded{
                 [&](Command& command) {
                   RequestBase& request = *command.request;
                   const bool http = request.kind() == RequestKind::Http;
                   switch (command.kind) {
                     case Command::Kind::Perform:
                       if (http) {
                         // The kind is fixed by the final subclasses' constructors, which makes
                         // the unchecked cast valid.
                         m_http.perform(std::static_pointer_cast<HttpRequest>(command.request));
                       } else {
                         m_udp.perform(std::static_pointer_cast<UdpRequest>(command.request));
                       }
                       break;
                     case Command::Kind::Abort:
                       http ? m_http.abort(request, std::move(command.message))
                            : m_udp.abort(request, std::move(command.message));
                       break;
                     case Command::Kind::Release:
                       http ? m_http.release(request) : m_udp.release(request);
                       break;
                   }
                 },
                 [&](CheckDone& verdict) {
                   verdict.request->kind() == RequestKind::Http ? m_http.checkDone(verdict) : m_udp.checkDone(verdict);
                 },
                 [&](Resolved& answer) { m_udp.resolved(answer); },
             },
             event);
}

}  // namespace harbor::wirekit
