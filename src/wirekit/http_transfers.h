// HTTP requests on libcurl's multi handle, network thread only: each attempt's easy handle is set up
// from the request's settings, curl's callbacks feed the request's callbacks, failures are retried.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "wirekit/inbox.h"
#include "wirekit/request.h"

namespace harbor::wirekit {

class HttpTransfers {
 public:
  HttpTransfers(CURLM* multi, std::shared_ptr<Inbox> inbox);
  ~HttpTransfers();
  HttpTransfers(const HttpTransfers&) = delete;
  HttpTransfers& operator=(const HttpTransfers&) = delete;

  void perform(std::shared_ptr<HttpRequest> request);
  void abort(const RequestBase& request, std::string message);
  void release(const RequestBase& request);
  void checkDone(const CheckDone& verdict);
  // curl finished the easy handle of an attempt.
  void onDone(CURL* easy, CURLcode code);
  // Shutdown: every transfer ends with Abort, except those whose check task will end them.
  void abandonAll();

  struct Transfer;

 private:
  void startAttempt(Transfer& transfer, bool retry);
  bool configure(Transfer& transfer);
  void failAttempt(Transfer& transfer, wirekit_result result, std::string message);
  void finish(Transfer& transfer, wirekit_result result, std::string message);
  void drop(const RequestBase& request);
  void detachEasy(Transfer& transfer);
  Transfer* find(const RequestBase& request);

  CURLM* const m_multi;
  const std::shared_ptr<Inbox> m_inbox;
  std::unordered_map<const RequestBase*, std::unique_ptr<Transfer>> m_transfers;
  std::vector<CURL*> m_idleEasies;
};

}  // namespace harbor::wirekit
