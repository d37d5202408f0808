// Web requests over libcurl: a GET into memory or into a file (resumable with a Range request),
// run on one shared network thread. Completion is seen on the main thread by polling or by
// awaiting the request in a task, so results are only ever read inside the frame loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/task.h"

namespace harbor::engine {

enum class WebRequestResult { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

// Sees every byte of a download's target file, in order, on the network thread: Restart when the
// body starts, then the bytes kept from a resumed file, then each piece as it is written. Lets a
// caller digest a large file while it arrives instead of reading it back.
class FileBytesObserver {
 public:
  virtual ~FileBytesObserver() = default;
  virtual void Restart() = 0;
  virtual void Add(std::string_view bytes) = 0;
};

std::string_view WebRequestResultName(WebRequestResult result);

// Configure on the main thread, then Send once. After Send only the accessors below are used;
// the network thread writes the outcome and the main thread reads it once isDone is true.
class WebRequest : public std::enable_shared_from_this<WebRequest> {
 public:
  static std::shared_ptr<WebRequest> Get(std::string url);
  // An upload of `body` with the PUT method; the answer's body is kept like a GET's.
  static std::shared_ptr<WebRequest> Put(std::string url, std::string body);

  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  const std::string& url() const { return m_url; }
  void SetUrl(std::string url);
  // Replaces a header of the same name (names compare case-insensitively).
  void SetRequestHeader(const std::string& name, std::string value);
  std::optional<std::string> GetRequestHeader(const std::string& name) const;
  const std::map<std::string, std::string>& requestHeaders() const { return m_headers; }

  // Whole-request limit (0: none), connect limit, and how long the body may stall before the
  // request fails (whole seconds, at least 1).
  void SetTimeout(double seconds) { m_timeoutSeconds = seconds; }
  void SetConnectTimeout(double seconds) { m_connectTimeoutSeconds = seconds; }
  void SetStallTimeout(int seconds) { m_stallSeconds = seconds < 1 ? 1 : seconds; }

  // Writes the body to `path` instead of memory. With `resume`, bytes already in the file are kept
  // and only the rest is asked for; a server that ignores the range restarts the file from zero.
  // A part (206) is taken only when it continues the file or begins it again, up to the file's
  // end; any other fails the request with DataProcessingError. A non-2xx answer never touches the file.
  // The observer, when given, is used only on the network thread until the request is done.
  void DownloadToFile(std::string path, bool resume, std::shared_ptr<FileBytesObserver> observer = nullptr);

  // Starts the transfer on the network thread. A second call is ignored.
  void Send();
  // Stops a running transfer; it finishes as a connection error "Request aborted".
  void Abort();

  // Safe from any thread.
  bool isDone() const { return m_done.load(std::memory_order_acquire); }
  // Body bytes received so far, counting bytes kept from a resumed file.
  std::uint64_t downloadedBytes() const { return m_downloaded.load(std::memory_order_relaxed); }
  // Whole body size once the server announced it, else 0.
  std::uint64_t expectedBytes() const { return m_expected.load(std::memory_order_relaxed); }
  float downloadProgress() const;

  // The outcome; InProgress, 0 and empty until isDone.
  WebRequestResult result() const { return isDone() ? m_result : WebRequestResult::InProgress; }
  long responseCode() const { return isDone() ? m_code : 0; }
  const std::string& error() const;
  // The body of a memory request (a short excerpt of an error answer for file requests).
  const std::string& text() const;
  // Names compare case-insensitively; none until isDone.
  std::optional<std::string> GetResponseHeader(const std::string& name) const;
  // Bytes of the file kept from before the request (0 unless a resume was honoured).
  std::uint64_t resumedBytes() const { return isDone() ? m_resumedFrom : 0; }

  // `co_await *request` inside a task: resumes in the frame loop once the request is done. The
  // awaiter is trivially destructible (g++ 12 may destroy co_await temporaries twice); the
  // awaiting task holds the request.
  struct Awaiter {
    const WebRequest* request;
    bool await_ready() const noexcept { return request->isDone(); }
    template <detail::TaskPromise P>
    void await_suspend(std::coroutine_handle<P> h) const {
      Suspend(*h.promise().root, h);
    }
    void await_resume() const noexcept {}
    void Suspend(TaskRoot& root, std::coroutine_handle<> leaf) const;
  };
  Awaiter operator co_await() const { return Awaiter{this}; }

 private:
  friend class NetworkThread;
  explicit WebRequest(std::string url) : m_url(std::move(url)) {}

  // Set before Send, read by the network thread afterwards.
  std::string m_url;
  std::map<std::string, std::string> m_headers;
  double m_timeoutSeconds = 0;
  double m_connectTimeoutSeconds = 15;
  int m_stallSeconds = 30;
  std::string m_filePath;
  bool m_resume = false;
  std::shared_ptr<FileBytesObserver> m_fileObserver;
  bool m_sent = false;
  std::optional<std::string> m_uploadBody;  // set for a PUT

  // Written by the network thread before it releases m_done; read only after acquiring it.
  std::string m_body;
  std::uint64_t m_resumedFrom = 0;
  WebRequestResult m_result = WebRequestResult::InProgress;
  long m_code = 0;
  std::string m_error;
  std::map<std::string, std::string> m_responseHeaders;  // lower-case names

  std::atomic<bool> m_done{false};
  std::atomic<bool> m_abort{false};
  std::atomic<std::uint64_t> m_downloaded{0};
  std::atomic<std::uint64_t> m_expected{0};
};

}  // namespace harbor::engine
