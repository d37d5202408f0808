// Process-wide state of the library: host callbacks, channels, datagram handlers, the queue of performed
// requests, the outcomes waiting for the pump, and the threads that run between startup and shutdown.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "wirekit/channels.h"
#include "wirekit/inbox.h"
#include "wirekit/request.h"
#include "wirekit/tasks.h"
#include "wirekit/wirekit.h"

namespace harbor::wirekit {

class NetworkThread;

inline constexpr std::string_view kShutdownMessage = "Failed to finish request: wirekit was shut down.";

class Library {
 public:
  static Library& instance();
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  void setQueueTask(wirekit_queue_task_fn fn) { m_queueTask.store(fn); }
  void setParseMessageId(wirekit_parse_message_id_fn fn) { m_parseMessageId.store(fn); }
  // The host's parser, else the first 8 bytes little-endian (0 for fewer).
  std::uint64_t parseMessageId(const void* data, std::size_t bytes) const;
  ChannelTable& channels() { return m_channels; }

  bool startup();
  void shutdown();

  // Host thread. Perform queues until the next flush; abort and release flush at once.
  void perform(std::shared_ptr<RequestBase> request);
  void abort(std::shared_ptr<RequestBase> request, std::string message);
  void release(std::shared_ptr<RequestBase> request);
  void flush();
  void handleResponse();

  // Any thread: work for the next pump, run in posting order.
  void post(std::function<void()> delivery);
  // Any thread, once the request's outcome is written: its finish at the next pump.
  void complete(std::shared_ptr<RequestBase> request, wirekit_result result);
  // Any thread: to the host's queue-task callback, else the task thread, else cancelled.
  void queueTask(std::unique_ptr<wirekit_task> task);

  void setChannelDatagramHandler(const std::string& key, Callback<wirekit_datagram_fn> handler);
  void setGlobalDatagramHandler(Callback<wirekit_datagram_fn> handler);
  // Network thread: a datagram that answers no request, handed to the handlers at the next pump.
  void postGenericDatagram(std::string channelKey, std::vector<unsigned char> bytes, std::uint64_t id);

  void lookupDomain(void* ctx, std::string host, wirekit_domain_ip_fn fn);

 private:
  Library() = default;
  void dispatchGenericDatagram(const std::string& channelKey, const std::vector<unsigned char>& bytes,
                               std::uint64_t id);
  void failUnstarted(Command& command);
  void postDomainAnswer(void* ctx, std::string host, std::string ips, wirekit_domain_ip_fn fn);

  std::atomic<wirekit_queue_task_fn> m_queueTask{nullptr};
  std::atomic<wirekit_parse_message_id_fn> m_parseMessageId{nullptr};
  ChannelTable m_channels;

  std::mutex m_mutex;  // threads, pending commands, handlers
  std::unique_ptr<NetworkThread> m_network;
  std::shared_ptr<TaskWorker> m_worker;
  std::vector<InboxEvent> m_pending;
  std::atomic<bool> m_hasPending{false};  // set with m_pending under m_mutex; read without it
  std::map<std::string, Callback<wirekit_datagram_fn>, std::less<>> m_channelHandlers;
  Callback<wirekit_datagram_fn> m_globalHandler;

  std::mutex m_completionMutex;
  std::vector<std::function<void()>> m_completions;
  std::atomic<bool> m_hasCompletions{false};  // set with m_completions under m_completionMutex
};

}  // namespace harbor::wirekit
