// HTTP requests on libcurl's multi handle, network thread only: each attempt's easy handle is set up
// from the request's settings, curl's callbacks feed the request's callbacks, failures are retried.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

#include "wirekit/header_parser.h"
#include "wirekit/inbox.h"
#include "wirekit/request.h"
#include "wirekit/transfer_table.h"

namespace harbor::wirekit {

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct HttpTransfer : TransferCore<HttpRequest> {
  CURL* easy = nullptr;  // while an attempt is with curl
  Slist headers;
  Slist connectTo;
  ResponseHeaderParser parser;
  std::string text;  // NUL-terminated copy of the line handed to a callback
  bool uploadFailed = false;
  char errorBuffer[CURL_ERROR_SIZE] = {};
};

// abort, release, checkDone and abandonAll (shutdown) are the table's.
class HttpTransfers : public TransferTable<HttpTransfers, HttpTransfer> {
 public:
  HttpTransfers(CURLM* multi, std::shared_ptr<Inbox> inbox);
  ~HttpTransfers();
  HttpTransfers(const HttpTransfers&) = delete;
  HttpTransfers& operator=(const HttpTransfers&) = delete;

  void perform(std::shared_ptr<HttpRequest> request) { start(std::move(request)); }
  // curl finished the easy handle of an attempt.
  void onDone(CURL* easy, CURLcode code);

 private:
  friend class TransferTable<HttpTransfers, HttpTransfer>;

  void startAttempt(HttpTransfer& transfer, bool retry);
  bool configure(HttpTransfer& transfer);
  // Hands the attempt's easy handle back to the idle list (or frees it).
  void forget(HttpTransfer& transfer);

  CURLM* const m_multi;
  const std::shared_ptr<Inbox> m_inbox;
  std::vector<CURL*> m_idleEasies;
};

}  // namespace harbor::wirekit
