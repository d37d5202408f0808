/*
 * Carries requests from the host to the network thread and their outcomes back. Commands gather in
 * m_pending under m_mutex until flush() hands the batch to the inbox. Finishes, generic datagrams
 * and domain answers return as closures in m_completions, which handleResponse() runs on the
 * pumping thread. The two directions have separate mutexes, and deliveries run with neither held.
 * The network thread and the task worker exist between startup() and shutdown(); outside that span
 * a perform fails through the same completion path.
 */
#include "wirekit/library.h"

#include <netdb.h>

#include <cstring>

#include "wirekit/log.h"
#include "wirekit/network_thread.h"
#include "wirekit/resolver.h"

namespace harbor::wirekit {
namespace {

thread_local bool t_delivering = false;

}  // namespace

Library& Library::instance() {
  // The logger is made first so that it outlives the library, whose destructor still logs.
  logger();
  static Library library;
  return library;
}

Library::~Library() { shutdown(); }

std::uint64_t Library::parseMessageId(const void* data, std::size_t bytes) const {
  // Loaded once, so the pointer tested is the pointer called even if the host replaces the parser
  // meanwhile.
  if (const auto parse = m_parseMessageId.load()) return parse(data, bytes);
  if (bytes < 8) return 0;
  unsigned char raw[8];
  std::memcpy(raw, data, sizeof raw);
  std::uint64_t id = 0;
  // Goes from the last byte down so that raw[0] ends up lowest: bytes 01 02 followed by six zeros
  // give 2, then 2 * 256 + 1 = 513.
  for (int i = 7; i >= 0; --i) id = (id << 8) | raw[i];
  return id;
}

bool Library::startup() {
  std::lock_guard lock(m_mutex);
  if (m_network) return true;
  auto network = NetworkThread::start();
  if (!network) {
    logLine(WIREKIT_LOG_ERROR, WIREKIT_LOG_STATE, "Failed to start wirekit: the network thread could not be set up.");
    return false;
  }
  m_network = std::move(network);
  m_worker = std::make_shared<TaskWorker>();
  logLine(WIREKIT_LOG_INFO, WIREKIT_LOG_STATE, "wirekit started");
  return true;
}

void Library::shutdown() {
  std::unique_ptr<NetworkThread> network;
  std::shared_ptr<TaskWorker> worker;
  {
    std::lock_guard lock(m_mutex);
    // Joining a thread from itself cannot work: refuse instead of aborting the process.
    if ((m_network && m_network->isCurrentThread()) || (m_worker && m_worker->isCurrentThread())) {
      logLine(WIREKIT_LOG_ERROR, WIREKIT_LOG_STATE, "Failed to shut down wirekit: called from one of its own threads.");
      return;
    }
    // Moved out under the lock but joined without it: queueTask() needs m_mutex, so a thread still
    // queuing work would otherwise block the join. With m_worker now null, such work is cancelled
    // there unless the host has its own queue.
    network = std::move(m_network);
    worker = std::move(m_worker);
  }
  // Also the way out for a repeated call, such as the destructor's after an explicit shutdown.
  if (!network) return;
  // The network thread first: its last checks may still go to the task thread, which cancels them.
  network.reset();
  worker->stop();
  logLine(WIREKIT_LOG_INFO, WIREKIT_LOG_STATE, "wirekit shut down");
}

void Library::perform(std::shared_ptr<RequestBase> request) {
  std::lock_guard lock(m_mutex);
  m_pending.emplace_back(Command{Command::Kind::Perform, std::move(request), {}});
  m_hasPending.store(true, std::memory_order_release);
}

void Library::abort(std::shared_ptr<RequestBase> request, std::string message) {
  {
    std::lock_guard lock(m_mutex);
    m_pending.emplace_back(Command{Command::Kind::Abort, std::move(request), std::move(message)});
    m_hasPending.store(true, std::memory_order_release);
  }
  // Called outside the block above because flush() locks m_mutex itself. A perform still pending
  // goes out in the same batch, ahead of its abort.
  flush();
}

void Library::release(std::shared_ptr<RequestBase> request) {
  {
    std::lock_guard lock(m_mutex);
    m_pending.emplace_back(Command{Command::Kind::Release, std::move(request), {}});
    m_hasPending.store(true, std::memory_order_release);
  }
  flush();
}

void Library::flush() {
  if (!m_hasPending.load(std::memory_order_acquire)) return;
  std::vector<InboxEvent> unsent;
  {
    std::lock_guard lock(m_mutex);
    m_hasPending.store(false, std::memory_order_relaxed);
    if (m_pending.empty()) return;
    // A successful post empties m_pending. Posting under m_mutex keeps batches from different
    // threads in order and stops shutdown() from taking the network thread away during the call.
    if (m_network && m_network->inbox().post(m_pending)) return;
    unsent.swap(m_pending);
  }
  for (InboxEvent& event : unsent) failUnstarted(std::get<Command>(event));
}

void Library::failUnstarted(Command& command) {
  // An abort or release has nothing to act on here; the finish owed to the host belongs to the
  // perform.
  if (command.kind != Command::Kind::Perform) return;
  RequestBase& request = *command.request;
  request.outcome.errorMessage =
      "Failed to perform request '" + urlForMessages(request.common().url) + "': wirekit is not started.";
  logLine(WIREKIT_LOG_WARN, WIREKIT_LOG_REQUEST, request.outcome.errorMessage);
  complete(std::move(command.request), WIREKIT_RESULT_ERROR);
}

void Library::handleResponse() {
  flush();
  // A callback that pumps again still sends its commands above, but new deliveries wait, so
  // finishes do not nest.
  if (t_delivering) return;
  // Most pumps find nothing: an atomic look keeps them off the lock that the network thread posts under.
  if (!m_hasCompletions.load(std::memory_order_acquire)) return;
  std::vector<std::function<void()>> deliveries;
  {
    std::lock_guard lock(m_completionMutex);
    deliveries.swap(m_completions);
    m_hasCompletions.store(false, std::memory_order_relaxed);
  }
  t_delivering = true;
  // No lock is held here, so a callback may perform, abort or post; what it posts lands in
  // m_completions for a later pump.
  for (auto& delivery : deliveries) delivery();
  t_delivering = false;
  // Destroys the closures, and the request references they hold, before the lock is taken.
  deliveries.clear();
  // The storage goes back for the next completions, so that steady traffic allocates no list.
  std::lock_guard lock(m_completionMutex);
  if (m_completions.empty()) m_completions.swap(deliveries);
}

void Library::post(std::function<void()> delivery) {
  std::lock_guard lock(m_completionMutex);
  m_completions.push_back(std::move(delivery));
  m_hasCompletions.store(true, std::memory_order_release);
}

void Library::complete(std::shared_ptr<RequestBase> request, wirekit_result result) {
  // The closure shares ownership, so the request lives until its finish has run even if the host's
  // handle is gone.
  post([request = std::move(request), result] { request->deliverFinish(result); });
}

void Library::queueTask(std::unique_ptr<wirekit_task> task) {
  if (const auto hostQueue = m_queueTask.load()) {
    // Ownership passes to the host, whether or not the library is started.
    hostQueue(task.release());
    return;
  }
  std::shared_ptr<TaskWorker> worker;
  {
    std::lock_guard lock(m_mutex);
    // The copied reference keeps the worker alive outside the lock if shutdown() takes m_worker at
    // the same time.
    worker = m_worker;
  }
  if (worker) {
    worker->queue(std::move(task));
  } else {
    task->cancel();
  }
}

void Library::setChannelDatagramHandler(const std::string& key, Callback<wirekit_datagram_fn> handler) {
  std::lock_guard lock(m_mutex);
  if (handler) {
    m_channelHandlers[key] = handler;
  } else {
    // Erased rather than stored empty: an empty entry would be found first and hide the global
    // handler.
    m_channelHandlers.erase(key);
  }
}

void Library::setGlobalDatagramHandler(Callback<wirekit_datagram_fn> handler) {
  std::lock_guard lock(m_mutex);
  m_globalHandler = handler;
}

void Library::postGenericDatagram(std::string channelKey, std::vector<unsigned char> bytes, std::uint64_t id) {
  post([this, channelKey = std::move(channelKey), bytes = std::move(bytes), id] {
    dispatchGenericDatagram(channelKey, bytes, id);
  });
}

void Library::dispatchGenericDatagram(const std::string& channelKey, const std::vector<unsigned char>& bytes,
                                      std::uint64_t id) {
  Callback<wirekit_datagram_fn> handler;
  {
    std::lock_guard lock(m_mutex);
    const auto found = m_channelHandlers.find(channelKey);
    // Looked up at the pump, so a handler set after the datagram arrived still counts. It is
    // copied so that the call below runs unlocked and may itself replace handlers.
    handler = found != m_channelHandlers.end() ? found->second : m_globalHandler;
  }
  if (!handler) {
    logLine(WIREKIT_LOG_DEBUG, WIREKIT_LOG_CHANNEL,
            "Dropped a datagram of " + std::to_string(bytes.size()) + " bytes with id " + std::to_string(id) +
                ": no request or handler takes it.");
    return;
  }
  handler.fn(handler.ctx, bytes.data(), bytes.size(), id);
}

void Library::postDomainAnswer(void* ctx, std::string host, std::string ips, wirekit_domain_ip_fn fn) {
  // The closure owns both strings, so the pointers given to fn are valid only during the call.
  post([ctx, host = std::move(host), ips = std::move(ips), fn] { fn(ctx, host.c_str(), ips.c_str()); });
}

void Library::lookupDomain(void* ctx, std::string host, wirekit_domain_ip_fn fn) {
  if (!isLookupHost(host)) {
    logLine(WIREKIT_LOG_WARN, WIREKIT_LOG_DOMAIN, "Failed to look up a host: the name is empty or malformed.");
    postDomainAnswer(ctx, std::move(host), {}, fn);
    return;
  }
  bool started = false;
  {
    std::lock_guard lock(m_mutex);
    started = m_network != nullptr;
  }
  if (!started) {
    logLine(WIREKIT_LOG_WARN, WIREKIT_LOG_DOMAIN, "Failed to look up '" + host + "': wirekit is not started.");
    postDomainAnswer(ctx, std::move(host), {}, fn);
    return;
  }
  auto task = std::make_unique<wirekit_task>();
  task->run = [this, ctx, host, fn] {
    std::string error;
    const auto addresses = resolveHost(host, {}, SOCK_STREAM, error);
    if (addresses.empty())
      logLine(WIREKIT_LOG_WARN, WIREKIT_LOG_DOMAIN, "Failed to look up '" + host + "': " + error + ".");
    postDomainAnswer(ctx, host, joinAddresses(addresses), fn);
  };
  // Run and cancel each post one answer, so the host hears back whichever of them is called.
  task->cancel = [this, ctx, host, fn] { postDomainAnswer(ctx, host, {}, fn); };
  queueTask(std::move(task));
}

}  // namespace harbor::wirekit
