// The automated-testing server's HTTP listener: accepts requests on worker threads and hands each
// one to the main thread as a context whose response the main thread fills and closes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace harbor::testinput {

// What the client sent. Filled by the accepting thread before the context is queued; read-only
// afterwards, so the main thread reads it without a lock.
struct HttpListenerRequest {
  std::string HttpMethod;
  std::string Url;        // "http://<host header>" + RawUrl
  std::string RawUrl;     // path and query as sent
  std::string LocalPath;  // the path, without the query
  std::map<std::string, std::string> QueryString;
  std::string Body;
  std::multimap<std::string, std::string> headers;  // names as sent

  // The first header of that name, compared case-insensitively.
  std::optional<std::string> GetHeader(const std::string& name) const;
};

// The answer. The main thread writes it and calls Close once; the accepting thread then sends it.
// Writes after Close (or after the listener gave up waiting) are dropped. Thread-safe.
class HttpListenerResponse {
 public:
  int StatusCode() const;
  void SetStatusCode(int code);
  std::string ContentType() const;
  void SetContentType(std::string type);
  // Replaces a header of the same name (case-insensitive).
  void AddHeader(const std::string& name, std::string value);
  std::optional<std::string> GetHeader(const std::string& name) const;
  void Write(const std::string& bytes);
  std::string Body() const;
  // Hands the response to the accepting thread; later calls do nothing.
  void Close();
  bool IsClosed() const;

 private:
  friend class HttpListener;
  struct Snapshot {
    bool answered;  // closed by its owner, not given up on
    int status;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  };
  // Accepting thread: waits until Close, the time-out or the listener's stop, whichever comes
  // first; the response is closed afterwards either way.
  Snapshot WaitForClose(std::chrono::milliseconds timeout);
  // The listener stops: a waiting WaitForClose returns none.
  void Abandon();

  mutable std::mutex m_mutex;
  std::condition_variable m_closedSignal;
  bool m_closed = false;
  bool m_abandoned = false;
  int m_status = 200;
  std::string m_contentType;
  std::vector<std::pair<std::string, std::string>> m_headers;
  std::string m_body;
};

// One request and its answer; both shared, so the scripts may keep either.
struct HttpListenerContext {
  std::shared_ptr<HttpListenerRequest> Request = std::make_shared<HttpListenerRequest>();
  std::shared_ptr<HttpListenerResponse> Response = std::make_shared<HttpListenerResponse>();
};

struct HttpListenerOptions {
  std::string host = "0.0.0.0";
  int port = 9001;                 // 0: any free port (see HttpListener::port)
  int workers = 20;                // requests handled at once
  std::size_t queueCapacity = 64;  // requests waiting for the main thread; more get 503
  std::chrono::milliseconds answerTimeout{30000};
  // Origins echoed in "Access-Control-Allow-Origin"; a request without "origin" gets "*".
  std::vector<std::string> allowedOrigins;
};

class HttpListener {
 public:
  static constexpr const char* kBusyBody = "Server busy, too many requests. Try again later.";
  static constexpr const char* kNoAnswerBody = "The request was not answered in time.";

  explicit HttpListener(HttpListenerOptions options);
  // Stops listening and answers every request still waiting with 503.
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Binds and starts the accept thread; false (logged) when the address cannot be bound.
  bool Start();
  void Stop();
  bool listening() const { return m_thread.joinable(); }
  // The bound port once started.
  int port() const { return m_port; }

  // Main thread: the oldest queued request, or none.
  std::shared_ptr<HttpListenerContext> Dequeue();
  // Requests waiting in the queue.
  std::size_t pending();

 private:
  class BoundedWorkers;
  // Runs on an accepting thread.
  void Serve(HttpListenerRequest request, int& status, std::string& contentType,
             std::vector<std::pair<std::string, std::string>>& headers, std::string& body);
  void AddCorsHeaders(const HttpListenerRequest& request, HttpListenerResponse& response) const;
  // False when the queue is full or the listener stops.
  bool TryEnqueue(const std::shared_ptr<HttpListenerContext>& context);
  void Finished(const std::shared_ptr<HttpListenerContext>& context);
  bool Stopping();

  HttpListenerOptions m_options;
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  int m_port = 0;

  // Shared by the accepting threads and the main thread.
  std::mutex m_queueMutex;
  std::deque<std::shared_ptr<HttpListenerContext>> m_queue;
  std::vector<std::shared_ptr<HttpListenerContext>> m_inFlight;  // queued or handed over, not yet sent
  bool m_stopping = false;
};

}  // namespace harbor::testinput
