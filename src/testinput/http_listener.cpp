/*
 * Bridges httplib's threads to a main thread that answers requests at its own pace. A connection
 * runs on a BoundedWorkers thread, where the handler copies the request into a context and Serve
 * queues it, then blocks in WaitForClose. The main thread takes the context with Dequeue, fills
 * the response and closes it, which wakes the worker to send the snapshot. m_queueMutex guards the
 * queue, the in-flight list and the stop flag, while each response has its own mutex. Stop must
 * wake the blocked workers before it joins the accept thread.
 */
#include "testinput/http_listener.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <list>
#include <strings.h>

#include "engine/log.h"

namespace harbor::testinput {
namespace {

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Set while an accepting thread runs a request that found no free worker (see BoundedWorkers).
thread_local bool t_overflow = false;

// With no time to wait, WaitForClose only closes the response and returns it as unanswered.
constexpr std::chrono::milliseconds kNoWait{0};

constexpr const char* kAllowHeaders =
    "Content-Type,X-CAF-Authorization-Token,sessionToken,X-TOKEN,customercoderoute,authorization,conntectionid,Cookie";

// The path of a target in origin form ("/echo") or absolute form ("http://host:9001/echo").
std::string LocalPathOf(const std::string& path) {
  const std::size_t scheme = path.find("://");
  if (path.starts_with("/") || scheme == std::string::npos) return path;
  const std::size_t start = path.find('/', scheme + 3);
  return start == std::string::npos ? "/" : path.substr(start);
}

enum class BodyLength { None, Valid, TooLarge, Bad };

// HTTP/1.1 framing of a request body: without Content-Length or chunked coding it has none; a
// length must be one unsigned decimal number, the same in every Content-Length header.
BodyLength BodyLengthOf(const httplib::Request& req, std::size_t maxBodyBytes) {
  // With a transfer coding the length is not known up front, so reading the body is left to
  // httplib.
  if (req.has_header("Transfer-Encoding")) return BodyLength::Valid;
  const std::size_t count = req.get_header_value_count("Content-Length");
  if (count == 0) return BodyLength::None;
  const std::string first = req.get_header_value("Content-Length", 0);
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), length);
  // from_chars takes no plus sign or blank, and no minus for an unsigned type. "-1" and a number
  // beyond 64 bits fail, and "12abc" stops before the end, so each is Bad.
  if (first.empty() || error != std::errc{} || end != first.data() + first.size()) return BodyLength::Bad;
  // Repeats are compared as text, so "5" and "05" count as different.
  for (std::size_t i = 1; i < count; ++i)
    if (req.get_header_value("Content-Length", i) != first) return BodyLength::Bad;
  return length > maxBodyBytes ? BodyLength::TooLarge : BodyLength::Valid;
}

void Refuse(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  // The body may still be unread on the connection, and its bytes would be taken for the next
  // request if the connection stayed open.
  res.set_header("Connection", "close");
  res.set_content(text, "text/plain");
}

}  // namespace

std::optional<std::string> HttpListenerRequest::GetHeader(const std::string& name) const {
  // A linear scan, because the multimap orders names case-sensitively and find would miss another
  // spelling.
  for (const auto& [key, value] : headers)
    if (SameName(key, name)) return value;
  return std::nullopt;
}

int HttpListenerResponse::StatusCode() const {
  std::lock_guard lock(m_mutex);
  return m_status;
}

void HttpListenerResponse::SetStatusCode(int code) {
  std::lock_guard lock(m_mutex);
  // WaitForClose sets m_closed and copies the fields under this same lock, so a write is either in
  // the answer sent or dropped, never half in it. The other writers follow the same rule.
  if (!m_closed) m_status = code;
}

std::string HttpListenerResponse::ContentType() const {
  std::lock_guard lock(m_mutex);
  return m_contentType;
}

void HttpListenerResponse::SetContentType(std::string type) {
  std::lock_guard lock(m_mutex);
  if (!m_closed) m_contentType = std::move(type);
}

void HttpListenerResponse::AddHeader(const std::string& name, std::string value) {
  std::lock_guard lock(m_mutex);
  if (m_closed) return;
  for (auto& header : m_headers)
    if (SameName(header.first, name)) {
      // The header keeps its place and first spelling. This lets the main thread override a CORS
      // header that Serve has already added.
      header.second = std::move(value);
      return;
    }
  m_headers.emplace_back(name, std::move(value));
}

std::optional<std::string> HttpListenerResponse::GetHeader(const std::string& name) const {
  std::lock_guard lock(m_mutex);
  for (const auto& header : m_headers)
    if (SameName(header.first, name)) return header.second;
  return std::nullopt;
}

void HttpListenerResponse::Write(const std::string& bytes) {
  std::lock_guard lock(m_mutex);
  if (!m_closed) m_body += bytes;
}

std::string HttpListenerResponse::Body() const {
  std::lock_guard lock(m_mutex);
  return m_body;
}

void HttpListenerResponse::Close() {
  {
    std::lock_guard lock(m_mutex);
    if (m_closed) return;
    m_closed = true;
  }
  // Signalled after the lock is released, so the woken thread does not at once block on the mutex.
  m_closedSignal.notify_all();
}

bool HttpListenerResponse::IsClosed() const {
  std::lock_guard lock(m_mutex);
  return m_closed;
}

HttpListenerResponse::Snapshot HttpListenerResponse::WaitForClose(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  // An abandoned response ends the wait but counts as answered only if it was closed as well.
  const bool answered = m_closedSignal.wait_for(lock, timeout, [this] { return m_closed || m_abandoned; }) && m_closed;
  // Closing here makes later writes by a script that still holds the response have no effect; for
  // the same reason the fields are copied, not moved.
  m_closed = true;
  return Snapshot{answered, m_status, m_contentType, m_headers, m_body};
}

void HttpListenerResponse::Abandon() {
  {
    std::lock_guard lock(m_mutex);
    // m_closed stays false, which is how WaitForClose tells a stop from a real answer.
    m_abandoned = true;
  }
  m_closedSignal.notify_all();
}

// httplib's own pool keeps every accepted connection in an unbounded list. This one keeps at most
// `backlog` waiting; a connection beyond that runs at once on the accepting thread, where Serve
// answers 503 without waiting, so a flood costs neither memory nor a stuck worker.
class HttpListener::BoundedWorkers : public httplib::TaskQueue {
 public:
  BoundedWorkers(int workers, std::size_t backlog) : m_backlog(backlog) {
    // At least one worker is started, or queued jobs would never run. The threads use members
    // declared after m_threads; that works because the constructor body runs once all members
    // exist.
    for (int i = 0; i < std::max(1, workers); ++i) m_threads.emplace_back([this] { Work(); });
  }

  void enqueue(std::function<void()> job) override {
    {
      std::lock_guard lock(m_mutex);
      // Counts only waiting jobs, not running ones: with 20 busy workers and a backlog of 64, the
      // 85th connection runs on the calling thread.
      if (m_jobs.size() < m_backlog) {
        m_jobs.push_back(std::move(job));
        m_wake.notify_one();
        return;
      }
    }
    // The flag is thread-local, so requests running on the workers do not see it. The job runs
    // outside the lock, leaving the workers free to fetch theirs.
    t_overflow = true;
    job();
    t_overflow = false;
  }

  void shutdown() override {
    {
      std::lock_guard lock(m_mutex);
      // Set under the lock, so a worker that has just tested its wait condition cannot miss the
      // wake-up.
      m_shutdown = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) thread.join();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_shutdown || !m_jobs.empty(); });
        // Reached with an empty list only on shutdown. Jobs still waiting are run first, so each
        // accepted connection gets its turn before the thread ends.
        if (m_jobs.empty()) return;
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
      }
      job();
    }
  }

  const std::size_t m_backlog;
  // shutdown must have joined these before destruction, since destroying a joinable thread
  // terminates the program.
  std::vector<std::thread> m_threads;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::list<std::function<void()>> m_jobs;
  bool m_shutdown = false;
};

HttpListener::HttpListener(HttpListenerOptions options) : m_options(std::move(options)) {}

HttpListener::~HttpListener() { Stop(); }

bool HttpListener::Start() {
  if (listening()) return true;
  m_server = std::make_unique<httplib::Server>();
  const int workers = m_options.workers;
  const std::size_t backlog = m_options.queueCapacity;
  // httplib owns the returned queue and deletes it. The limits are captured by value, so the
  // factory does not depend on this object.
  m_server->new_task_queue = [workers, backlog] { return new BoundedWorkers(workers, backlog); };
  // One request per connection: a connection served on the accepting thread must not linger.
  m_server->set_keep_alive_max_count(1);
  m_server->set_read_timeout(5);
  m_server->set_payload_max_length(m_options.maxBodyBytes);
  // Copies everything out of httplib's request, because a script may keep the context after this
  // call has returned.
  httplib::Server::Handler handler = [this](const httplib::Request& req, httplib::Response& res) {
    HttpListenerRequest request;
    request.HttpMethod = req.method;
    request.RawUrl = req.target.empty() ? req.path : req.target;
    request.LocalPath = LocalPathOf(req.path);
    // An unchanged path means the target was in origin form, so Url is put together from the Host
    // header; an absolute target already is the full URL.
    const bool originForm = request.LocalPath == req.path;
    request.Url = originForm ? "http://" + req.get_header_value("Host") + request.RawUrl : request.RawUrl;
    // emplace does not overwrite, so "?a=1&a=2" leaves a as "1".
    for (const auto& [key, value] : req.params) request.QueryString.emplace(key, value);
    request.Body = req.body;
    for (const auto& [key, value] : req.headers) request.headers.emplace(key, value);
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Serve(std::move(request), res.status, contentType, headers, body);
    // set_content below supplies the type and httplib works out the length; copying these two as
    // well could send them twice.
    for (const auto& [name, value] : headers)
      if (!SameName(name, "Content-Length") && !SameName(name, "Content-Type")) res.set_header(name, value);
    res.set_content(body, contentType.empty() ? "text/plain" : contentType);
  };
  // httplib would wait for the body of a POST, PUT or DELETE without Content-Length until the read
  // time-out, and read a negative length as a huge one: bodiless requests are served here, before
  // it reads, and bad lengths refused at once.
  m_server->set_pre_routing_handler([handler, max = m_options.maxBodyBytes](const httplib::Request& req,
                                                                            httplib::Response& res) {
    switch (BodyLengthOf(req, max)) {
      // Handled ends httplib's processing, so a request without a body is answered here whatever
      // its method and does not reach the routes below.
      case BodyLength::None:
        handler(req, res);
        return httplib::Server::HandlerResponse::Handled;
      case BodyLength::Bad:
        engine::Log::Warning("[WebServer] Refused a request with a bad Content-Length: '" +
                             req.get_header_value("Content-Length") + "'.");
        Refuse(res, 400, "Bad Content-Length.");
        return httplib::Server::HandlerResponse::Handled;
      case BodyLength::TooLarge:
        Refuse(res, 413, "Request body too large.");
        return httplib::Server::HandlerResponse::Handled;
      case BodyLength::Valid:
        break;
    }
    // Lets httplib read the body and then call the same handler through a route.
    return httplib::Server::HandlerResponse::Unhandled;
  });
  m_server->Get(".*", handler);
  m_server->Post(".*", handler);
  m_server->Put(".*", handler);
  m_server->Delete(".*", handler);
  m_server->Options(".*", handler);
  m_server->Patch(".*", handler);

  if (m_options.port == 0) {
    m_port = m_server->bind_to_any_port(m_options.host);
  } else {
    m_port = m_server->bind_to_port(m_options.host, m_options.port) ? m_options.port : -1;
  }
  if (m_port <= 0) {
    engine::Log::Error("[WebServer] Failed to listen on '" + m_options.host + ":" + std::to_string(m_options.port) +
                       "': the address cannot be bound.");
    // Without a server Stop returns at once, and a later Start can try again.
    m_server.reset();
    return false;
  }
  {
    std::lock_guard lock(m_queueMutex);
    // Cleared before the accept thread starts; after an earlier Stop the first requests would
    // otherwise be refused.
    m_stopping = false;
  }
  // The accept loop; each request is then served on a worker of BoundedWorkers.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  // The flag is shared because the thread may set it long after Start has returned. It also ends
  // the wait below if the loop finishes before it was seen running.
  m_thread = std::thread([server = m_server.get(), ended] {
    server->listen_after_bind();
    ended->store(true);
  });
  // httplib's stop() does nothing until the loop runs, so a quick Stop would leave it running.
  while (!m_server->is_running() && !ended->load()) std::this_thread::yield();
  return true;
}

// The order matters. Setting m_stopping first keeps new contexts out, abandoning the in-flight
// ones wakes their workers, and only then can the join finish without sitting through
// answerTimeout. Calling it again, or without a server, does nothing.
void HttpListener::Stop() {
  if (!m_server) return;
  std::vector<std::shared_ptr<HttpListenerContext>> inFlight;
  {
    std::lock_guard lock(m_queueMutex);
    m_stopping = true;
    m_queue.clear();
    // Queued contexts are in this list too, so clearing the queue loses no waiting worker.
    inFlight.swap(m_inFlight);
  }
  for (const auto& context : inFlight) context->Response->Abandon();
  m_server->stop();
  if (m_thread.joinable()) m_thread.join();
  // Only after the join, as the accept thread uses the server through a raw pointer.
  m_server.reset();
}

std::shared_ptr<HttpListenerContext> HttpListener::Dequeue() {
  std::lock_guard lock(m_queueMutex);
  if (m_queue.empty()) return nullptr;
  // The context stays in m_inFlight until Serve finishes with it, so Stop can still wake its
  // worker. Its wait may have timed out already; the response is then closed and ignores writes.
  auto context = std::move(m_queue.front());
  m_queue.pop_front();
  return context;
}

bool HttpListener::Stopping() {
  std::lock_guard lock(m_queueMutex);
  return m_stopping;
}

std::size_t HttpListener::pending() {
  std::lock_guard lock(m_queueMutex);
  return m_queue.size();
}

void HttpListener::AddCorsHeaders(const HttpListenerRequest& request, HttpListenerResponse& response) const {
  const std::optional<std::string> origin = request.GetHeader("origin");
  if (!origin) {
    response.AddHeader("Access-Control-Allow-Origin", "*");
  } else if (std::find(m_options.allowedOrigins.begin(), m_options.allowedOrigins.end(), *origin) !=
             m_options.allowedOrigins.end()) {
    // Origins must match an entry exactly. For an unlisted one no Allow-Origin header is sent, and
    // a browser then keeps the answer from the calling page.
    response.AddHeader("Access-Control-Allow-Origin", *origin);
  }
  response.AddHeader("Access-Control-Allow-Headers", kAllowHeaders);
  response.AddHeader("Access-Control-Allow-Credentials", "true");
  response.AddHeader("Access-Control-Allow-Methods", "GET, POST, DELETE, PUT, OPTIONS");
}

bool HttpListener::TryEnqueue(const std::shared_ptr<HttpListenerContext>& context) {
  std::lock_guard lock(m_queueMutex);
  // Test and insertion share one lock, so Stop either finds the context in m_inFlight or has it
  // refused here. With a capacity of 64, a request that finds 64 waiting is refused; those already
  // dequeued do not count.
  if (m_stopping || m_queue.size() >= m_options.queueCapacity) return false;
  m_queue.push_back(context);
  m_inFlight.push_back(context);
  return true;
}

void HttpListener::Finished(const std::shared_ptr<HttpListenerContext>& context) {
  std::lock_guard lock(m_queueMutex);
  // Finds nothing if Stop has already taken the list, which is harmless.
  std::erase(m_inFlight, context);
}

void HttpListener::Serve(HttpListenerRequest request, int& status, std::string& contentType,
                         std::vector<std::pair<std::string, std::string>>& headers, std::string& body) {
  auto context = std::make_shared<HttpListenerContext>();
  *context->Request = std::move(request);
  // Must come before queueing, because from then on the main thread may write or close the
  // response at any moment.
  AddCorsHeaders(*context->Request, *context->Response);
  const bool queued = !t_overflow && TryEnqueue(context);
  // Not queued: nobody else holds the context, so this only closes it.
  HttpListenerResponse::Snapshot answer = context->Response->WaitForClose(queued ? m_options.answerTimeout : kNoWait);
  if (queued) Finished(context);
  // Taken even without an answer, which is how the CORS headers reach a 503.
  headers = std::move(answer.headers);
  if (answer.answered) {
    status = answer.status;
    contentType = std::move(answer.contentType);
    body = std::move(answer.body);
    return;
  }
  // Only a real time-out is logged, not a refused request or one cut short by Stop.
  if (queued && !Stopping()) engine::Log::Warning("[WebServer] No answer to '" + context->Request->LocalPath + "' in time.");
  // Busy, stopping or unanswered; the CORS headers still go out, so a browser sees the status.
  status = 503;
  headers.emplace_back("Connection", "close");
  // contentType is still empty here, so the handler sends this text as text/plain.
  body = queued ? kNoAnswerBody : kBusyBody;
}

}  // namespace harbor::testinput
