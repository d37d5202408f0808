// The library's network thread: one loop that drives libcurl's multi handle and the UDP sockets in the
// same poll, and takes commands and task results from its inbox. Lives from startup to shutdown.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <thread>

#include "wirekit/http_transfers.h"
#include "wirekit/inbox.h"
#include "wirekit/udp_transfers.h"

namespace harbor::wirekit {

class NetworkThread {
 public:
  // Null when libcurl or the thread cannot be set up.
  static std::unique_ptr<NetworkThread> start();
  // Ends every request in flight with Abort (see HttpTransfers/UdpTransfers::abandonAll) and joins.
  ~NetworkThread();
  NetworkThread(const NetworkThread&) = delete;
  NetworkThread& operator=(const NetworkThread&) = delete;

  Inbox& inbox() { return *m_inbox; }
  bool isCurrentThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

 private:
  struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
  };

  explicit NetworkThread(CURLM* multi);
  void run();
  void dispatch(InboxEvent& event);
  int pollTimeoutMs();

  // Declared first so that it is cleaned up last, after the transfers gave back their easy handles.
  std::unique_ptr<CURLM, MultiDeleter> m_multi;
  std::shared_ptr<Inbox> m_inbox;
  HttpTransfers m_http;
  UdpTransfers m_udp;
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
};

}  // namespace harbor::wirekit
