/*
 * Runs HTTP transfers on one background thread through a curl multi handle and publishes each
 * outcome to the thread that asked for it. Send queues the request and wakes the loop, which
 * configures a curl handle, lets the callbacks fill memory or a file, and ends in Finish. Header
 * lines arrive before the body, so the first body byte can choose the destination from the status
 * and the answered range. The response fields belong to the network thread until Finish sets
 * m_done with release order, and the accessors return neutral values before that. Request settings
 * are frozen once Send has run.
 */
#include "engine/web_request.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace harbor::engine {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

// Error answers are not written to the target file; this much of them is kept for messages.
constexpr std::size_t kErrorExcerptBytes = 4096;

// A missing path, a directory and an empty file all give 0, which Configure takes as nothing to
// resume, so no Range header is sent.
std::uint64_t FileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace

// Everything the network thread keeps for one transfer.
struct Transfer {
  // Shared ownership keeps the request alive while curl works on it, even when the caller has
  // dropped its own pointer.
  std::shared_ptr<WebRequest> request;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};
  std::FILE* file = nullptr;
  // BeginBody sets this back to 0 when the answer starts the file anew, so from then on it means
  // the bytes really kept.
  std::uint64_t offset = 0;     // bytes already in the file when a range was asked for
  bool bodyStarted = false;
  bool writeToFile = false;     // decided by the status of the answer
  // Filled in before a callback refuses data. Complete reports it in place of curl's general write
  // error, which would not name the cause.
  std::string writeError;
  std::string statusLine;
  // Stall detection: when the received byte count last changed.
  curl_off_t lastReceived = -1;
  // OnProgress starts this clock again at its first call, because a received count of 0 already
  // differs from the initial -1.
  std::chrono::steady_clock::time_point lastProgressAt = std::chrono::steady_clock::now();
  bool stalled = false;

  ~Transfer() {
    if (file) std::fclose(file);
    if (headers) curl_slist_free_all(headers);
    if (easy) curl_easy_cleanup(easy);
  }
};

// One thread drives every request through a curl multi handle.
class NetworkThread {
 public:
  // The first Send creates the thread. Abort comes here only for a request that was sent, so
  // cancelling an unsent one never starts it.
  static NetworkThread& Get() {
    static NetworkThread instance;
    return instance;
  }

  void Add(std::shared_ptr<WebRequest> request) {
    {
      std::lock_guard lock(m_lock);
      m_incoming.push_back(std::move(request));
    }
    // curl_multi_wakeup is the multi call that may come from another thread while the loop polls.
    // A wakeup that arrives just before the poll makes that poll return at once, so a request
    // queued after the swap does not wait out the 200 ms.
    curl_multi_wakeup(m_multi);
  }
  void Wake() { curl_multi_wakeup(m_multi); }

 private:
  NetworkThread() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_multi = curl_multi_init();
    // Further transfers to the same host wait inside curl until one of the eight connections is
    // free.
    curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, 8L);
    // Started last, because Run uses the multi handle at once.
    m_thread = std::thread([this] { Run(); });
  }
  ~NetworkThread() {
    {
      std::lock_guard lock(m_lock);
      m_stopping = true;
    }
    curl_multi_wakeup(m_multi);
    // The join must come before the cleanup: Run still removes its active handles from the multi
    // handle on the way out.
    m_thread.join();
    curl_multi_cleanup(m_multi);
  }

  void Run() {
    while (true) {
      std::vector<std::shared_ptr<WebRequest>> incoming;
      {
        std::lock_guard lock(m_lock);
        if (m_stopping) break;
        // Swapping empties the queue under a short lock, so callers of Add are not held up while
        // the transfers are set up.
        incoming.swap(m_incoming);
      }
      for (auto& request : incoming) Start(std::move(request));
      int running = 0;
      curl_multi_perform(m_multi, &running);
      // Finished transfers are collected before aborts are looked at, so an abort that arrives
      // after curl has completed a transfer is settled in Complete, where the file is flushed
      // first.
      CollectFinished();
      AbortRequested();
      // The poll returns early on socket activity, a curl timer or a wakeup; 200 ms is the longest
      // an idle loop sleeps.
      curl_multi_poll(m_multi, nullptr, 0, 200, nullptr);
    }
    // At shutdown the running and the still queued requests are finished too, otherwise anyone
    // waiting on isDone would wait forever.
    for (auto& transfer : m_active) {
      curl_multi_remove_handle(m_multi, transfer->easy);
      Finish(*transfer, WebRequestResult::ConnectionError, 0, "Request aborted");
    }
    m_active.clear();
    for (auto& request : m_incoming) {
      Transfer transfer;
      transfer.request = request;
      Finish(transfer, WebRequestResult::ConnectionError, 0, "Request aborted");
    }
  }

  void Start(std::shared_ptr<WebRequest> request) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    WebRequest& r = *transfer->request;
    // Covers an abort made before Send or while the request was queued: it ends here without
    // creating a curl handle.
    if (r.m_abort.load()) {
      Finish(*transfer, WebRequestResult::ConnectionError, 0, "Request aborted");
      return;
    }
    transfer->easy = curl_easy_init();
    if (!transfer->easy) {
      Finish(*transfer, WebRequestResult::ConnectionError, 0, "Failed to create a transfer");
      return;
    }
    Configure(*transfer);
    curl_multi_add_handle(m_multi, transfer->easy);
    // The vector may move its pointers as it grows, but the Transfer stays at its address. Curl
    // depends on that, since it holds pointers to the object and its error buffer.
    m_active.push_back(std::move(transfer));
  }

  static void Configure(Transfer& t) {
    WebRequest& r = *t.request;
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, r.m_url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorText);
    // Keeps curl from using signals for timeouts, which do not work reliably in a program with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    // A sixth redirect fails the transfer with a curl error, which Complete turns into
    // ConnectionError.
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    // Only web schemes, also after a redirect: a URL from outside never reaches files or other protocols.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.m_connectTimeoutSeconds * 1000));
    if (r.m_timeoutSeconds > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.m_timeoutSeconds * 1000));
    // File downloads are the large bodies (bundles); a large receive buffer means fewer
    // callbacks and writes (half a mebibyte took a tenth off the network thread's time against
    // the curl tool's 100 KB).
    if (!r.m_filePath.empty()) curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 512L << 10);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    // Curl leaves the progress callback off by default; without this line the stall check in
    // OnProgress would not run.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    for (const auto& [name, value] : r.m_headers) {
      // curl must know of a compressed answer to decode it.
      if (Lower(name) == "accept-encoding") {
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, value.c_str());
        continue;
      }
      t.headers = curl_slist_append(t.headers, (name + ": " + value).c_str());
    }
    if (!r.m_filePath.empty() && r.m_resume) {
      // With 1000 bytes on disk the header becomes "Range: bytes=1000-", which asks for everything
      // from byte 1000 on.
      t.offset = FileSize(r.m_filePath);
      if (t.offset > 0) t.headers = curl_slist_append(t.headers, ("Range: bytes=" + std::to_string(t.offset) + "-").c_str());
    }
    // Tests whether a body was set, not whether it has content, so Put with an empty string still
    // sends a PUT.
    if (r.m_uploadBody) {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PUT");
      // Curl keeps this pointer without copying the data. The string must stay unchanged until the
      // transfer ends, which holds because the request owns it and no setter touches it.
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.m_uploadBody->data());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.m_uploadBody->size()));
    }
    if (t.headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
  }

  static long ResponseCode(Transfer& t) {
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  // Curl hands over one header line per call, without a terminating zero, hence the view with an
  // explicit length. The names are stored in lower case, which AnsweredRange and GetResponseHeader
  // rely on; a repeated name keeps its last value.
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
      // A new answer (after a redirect or an interim answer) replaces the headers.
      t.request->m_responseHeaders.clear();
      t.statusLine = Trim(line);
      return bytes;
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos)
      t.request->m_responseHeaders[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
    return bytes;
  }

  // Decides at the first body byte where the body goes, from the status of the answer.
  static bool BeginBody(Transfer& t) {
    t.bodyStarted = true;
    WebRequest& r = *t.request;
    const long code = ResponseCode(t);
    // Memory requests and answers outside 2xx leave writeToFile false, so an error page never
    // truncates or extends the target file.
    if (r.m_filePath.empty() || code < 200 || code >= 300) return true;
    t.writeToFile = true;
    // A part goes into the file only when it continues what is there (or begins it again) and
    // runs to the end: any other would leave wrong bytes behind a successful download.
    if (code == 206 && !PartFits(t)) {
      auto range = t.request->m_responseHeaders.find("content-range");
      t.writeError = "the server answered the range '" +
                     (range == t.request->m_responseHeaders.end() ? std::string() : range->second) + "' for a file of " +
                     std::to_string(t.offset) + " bytes";
      return false;
    }
    // After PartFits a 206 starts either at the kept size or at 0. Only the first case appends; a
    // 200, or a part from 0, opens with "wb" and drops the old content.
    const bool append = code == 206 && t.offset > 0 && RangeStart(t) == t.offset;
    if (!append) t.offset = 0;
    t.file = std::fopen(r.m_filePath.c_str(), append ? "ab" : "wb");
    if (!t.file) {
      t.writeError = "Failed to open '" + r.m_filePath + "': " + std::strerror(errno);
      return false;
    }
    // Runs before the first new piece is written, so the observer receives the kept bytes ahead of
    // those OnBody adds.
    if (r.m_fileObserver && !ObserveKeptBytes(t)) return false;
    r.m_resumedFrom = t.offset;
    // Counting starts at the kept size and OnBody adds to it, so a resumed download's progress
    // does not begin at zero.
    r.m_downloaded.store(t.offset, std::memory_order_relaxed);
    return true;
  }

  // The observer sees the file from its first byte, so a resumed file's kept part is read once.
  static bool ObserveKeptBytes(Transfer& t) {
    WebRequest& r = *t.request;
    r.m_fileObserver->Restart();
    if (t.offset == 0) return true;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> kept(std::fopen(r.m_filePath.c_str(), "rb"), &std::fclose);
    // Reads in pieces of at most 1 MiB, so a large kept file is not loaded whole.
    std::vector<char> buffer(std::min<std::uint64_t>(t.offset, 1 << 20));
    std::uint64_t left = t.offset;
    while (kept && left > 0) {
      const std::size_t got = std::fread(buffer.data(), 1, std::min<std::uint64_t>(left, buffer.size()), kept.get());
      if (got == 0) break;
      r.m_fileObserver->Add({buffer.data(), got});
      left -= got;
    }
    if (left == 0) return true;
    t.writeError = "Failed to read back '" + r.m_filePath + "': " + (kept ? "it is shorter than before" : std::strerror(errno));
    return false;
  }

  // "bytes first-last/total" of the answer; none for any other form.
  struct PartRange {
    std::uint64_t first = 0, last = 0;
    std::optional<std::uint64_t> total;
  };
  static std::optional<PartRange> AnsweredRange(const Transfer& t) {
    auto it = t.request->m_responseHeaders.find("content-range");
    if (it == t.request->m_responseHeaders.end()) return std::nullopt;
    unsigned long long first = 0, last = 0, total = 0;
    char unit[8] = {};
    int used = 0;
    if (std::sscanf(it->second.c_str(), "%7s %llu-%llu/%n", unit, &first, &last, &used) != 3 || used == 0 ||
        Lower(unit) != "bytes" || last < first)
      return std::nullopt;
    PartRange range{first, last, std::nullopt};
    const std::string rest = Trim(std::string_view(it->second).substr(static_cast<std::size_t>(used)));
    if (rest == "*") return range;
    char* end = nullptr;
    total = std::strtoull(rest.c_str(), &end, 10);
    // Refuses an empty total, one with trailing characters, and one that does not lie beyond the
    // last byte: with last 4999 the total must be at least 5000.
    if (rest.empty() || *end != '\0' || total <= last) return std::nullopt;
    range.total = total;
    return range;
  }
  static std::optional<std::uint64_t> RangeStart(const Transfer& t) {
    auto range = AnsweredRange(t);
    return range ? std::optional(range->first) : std::nullopt;
  }
  static bool PartFits(const Transfer& t) {
    auto range = AnsweredRange(t);
    if (!range || (range->first != t.offset && range->first != 0)) return false;
    // For a kept size of 1000, "1000-4999/5000" fits because 4999 + 1 is the total, while
    // "1000-2999/5000" stops short and is refused. A total of "*" cannot be checked and is
    // accepted.
    return !range->total || range->last + 1 == *range->total;
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // Returning fewer bytes than were offered makes curl stop the transfer with a write error;
    // writeError already holds the reason.
    if (!t.bodyStarted && !BeginBody(t)) return 0;
    WebRequest& r = *t.request;
    if (t.writeToFile) {
      if (std::fwrite(data, 1, bytes, t.file) != bytes) {
        t.writeError = "Failed to write '" + r.m_filePath + "': " + std::strerror(errno);
        return 0;
      }
      if (r.m_fileObserver) r.m_fileObserver->Add({data, bytes});
    } else if (r.m_filePath.empty()) {
      r.m_body.append(data, bytes);
    } else {
      // With 4000 bytes kept and 500 arriving, 96 are added. The full size is still returned, so
      // curl reads on and the request ends with its HTTP status instead of a write error.
      if (r.m_body.size() < kErrorExcerptBytes) r.m_body.append(data, std::min(bytes, kErrorExcerptBytes - r.m_body.size()));
      return bytes;
    }
    r.m_downloaded.fetch_add(bytes, std::memory_order_relaxed);
    return bytes;
  }

  // curl's own low-speed check averages over a window of seconds, so a burst followed by a
  // silence passes it for too long; a stall here is no new byte for the whole stall time.
  static int OnProgress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    WebRequest& r = *t.request;
    // A nonzero return makes curl end the transfer; Complete then finds the abort or stalled flag
    // and reports that instead of curl's callback error.
    if (r.m_abort.load(std::memory_order_relaxed)) return 1;
    const auto now = std::chrono::steady_clock::now();
    if (received != t.lastReceived) {
      t.lastReceived = received;
      t.lastProgressAt = now;
    } else if (now - t.lastProgressAt > std::chrono::seconds(r.m_stallSeconds)) {
      t.stalled = true;
      return 1;
    }
    // Curl's total covers only this answer. For a file with 1000 bytes kept and 4000 to come,
    // adding the offset gives 5000, the same scale as m_downloaded.
    if (total > 0) r.m_expected.store(static_cast<std::uint64_t>(total) + (t.writeToFile ? t.offset : 0),
                                      std::memory_order_relaxed);
    return 0;
  }

  void CollectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      // Copied out now because the message is no longer valid once its handle is removed below.
      const CURLcode code = message->data.result;
      auto it = std::find_if(m_active.begin(), m_active.end(), [easy](const auto& t) { return t->easy == easy; });
      if (it == m_active.end()) continue;
      std::unique_ptr<Transfer> transfer = std::move(*it);
      m_active.erase(it);
      curl_multi_remove_handle(m_multi, easy);
      Complete(*transfer, code);
    }
  }

  void AbortRequested() {
    for (auto it = m_active.begin(); it != m_active.end();) {
      if (!(*it)->request->m_abort.load()) {
        ++it;
        continue;
      }
      curl_multi_remove_handle(m_multi, (*it)->easy);
      // The handle is still alive here, so a status that had already arrived is reported with the
      // abort; without one the code is 0.
      Finish(**it, WebRequestResult::ConnectionError, ResponseCode(**it), "Request aborted");
      it = m_active.erase(it);
    }
  }

  // The order of the checks picks the most specific cause. An abort, a failed write and a stall
  // all surface as curl errors too, so they are tested before the curl code, and the HTTP status
  // comes last.
  static void Complete(Transfer& t, CURLcode code) {
    WebRequest& r = *t.request;
    const long status = ResponseCode(t);
    if (t.file) {
      // fwrite may have only filled the stdio buffer, so a full disk can first show up at this
      // flush.
      const bool flushed = std::fflush(t.file) == 0;
      std::fclose(t.file);
      t.file = nullptr;
      if (!flushed && t.writeError.empty()) t.writeError = "Failed to write '" + r.m_filePath + "': " + std::strerror(errno);
    }
    if (r.m_abort.load()) return Finish(t, WebRequestResult::ConnectionError, status, "Request aborted");
    if (!t.writeError.empty()) return Finish(t, WebRequestResult::DataProcessingError, status, t.writeError);
    if (t.stalled)
      return Finish(t, WebRequestResult::ConnectionError, status,
                    "No data received for " + std::to_string(r.m_stallSeconds) + " seconds");
    if (code != CURLE_OK) {
      std::string detail = t.errorText[0] ? t.errorText : curl_easy_strerror(code);
      return Finish(t, WebRequestResult::ConnectionError, status, std::move(detail));
    }
    if (status >= 400) return Finish(t, WebRequestResult::ProtocolError, status, t.statusLine);
    // An empty body never calls OnBody. Opening the file here still creates or truncates the
    // target and restarts the observer, so a successful empty download leaves an empty file.
    if (!r.m_filePath.empty() && !t.bodyStarted && !BeginBody(t))
      return Finish(t, WebRequestResult::DataProcessingError, status, t.writeError);
    Finish(t, WebRequestResult::Success, status, "");
  }

  static void Finish(Transfer& t, WebRequestResult result, long code, std::string error) {
    WebRequest& r = *t.request;
    // The file is closed before m_done is set, so whoever sees the request done can read the
    // complete file.
    if (t.file) {
      std::fclose(t.file);
      t.file = nullptr;
    }
    r.m_result = result;
    r.m_code = code;
    r.m_error = std::move(error);
    // Must stay the last write. The release pairs with the acquire in isDone and makes the plain
    // fields written before it visible to the reader.
    r.m_done.store(true, std::memory_order_release);
  }

  // Guards m_incoming and m_stopping, the two members that callers and the network thread share.
  std::mutex m_lock;
  std::vector<std::shared_ptr<WebRequest>> m_incoming;
  bool m_stopping = false;
  CURLM* m_multi = nullptr;
  std::vector<std::unique_ptr<Transfer>> m_active;  // network thread only
  std::thread m_thread;
};

std::string_view WebRequestResultName(WebRequestResult result) {
  switch (result) {
    case WebRequestResult::InProgress: return "InProgress";
    case WebRequestResult::Success: return "Success";
    case WebRequestResult::ConnectionError: return "ConnectionError";
    case WebRequestResult::ProtocolError: return "ProtocolError";
    case WebRequestResult::DataProcessingError: return "DataProcessingError";
  }
  return "Unknown";
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
  // The constructor is private, which std::make_shared cannot reach, so the object is created with
  // new.
  return std::shared_ptr<WebRequest>(new WebRequest(std::move(url)));
}

std::shared_ptr<WebRequest> WebRequest::Put(std::string url, std::string body) {
  auto request = Get(std::move(url));
  request->m_uploadBody = std::move(body);
  return request;
}

void WebRequest::SetUrl(std::string url) {
  if (!m_sent) m_url = std::move(url);
}

void WebRequest::SetRequestHeader(const std::string& name, std::string value) {
  if (m_sent) return;
  const std::string key = Lower(name);
  // The map itself is case-sensitive, so "Accept" and "accept" would be two entries. Removing the
  // old spelling first keeps at most one per name, which is why the loop can stop at the first
  // match.
  for (auto it = m_headers.begin(); it != m_headers.end(); ++it)
    if (Lower(it->first) == key) {
      m_headers.erase(it);
      break;
    }
  m_headers[name] = std::move(value);
}

std::optional<std::string> WebRequest::GetRequestHeader(const std::string& name) const {
  const std::string key = Lower(name);
  for (const auto& [n, v] : m_headers)
    if (Lower(n) == key) return v;
  return std::nullopt;
}

void WebRequest::DownloadToFile(std::string path, bool resume, std::shared_ptr<FileBytesObserver> observer) {
  if (m_sent) return;
  m_filePath = std::move(path);
  m_resume = resume;
  m_fileObserver = std::move(observer);
}

void WebRequest::Send() {
  if (m_sent) return;
  m_sent = true;
  NetworkThread::Get().Add(shared_from_this());
}

void WebRequest::Abort() {
  // The flag is set before the wakeup so that the loop finds it when it comes round. A request
  // that is already done keeps its outcome.
  m_abort.store(true);
  if (m_sent) NetworkThread::Get().Wake();
}

float WebRequest::downloadProgress() const {
  // Done counts as 1 even for a failed request, so callers must check result() to tell success.
  // While running, 1250 of 5000 bytes gives 0.25, and an unknown size gives 0.
  if (isDone()) return 1.0f;
  const std::uint64_t expected = expectedBytes();
  return expected == 0 ? 0.0f : static_cast<float>(static_cast<double>(downloadedBytes()) / static_cast<double>(expected));
}

const std::string& WebRequest::error() const {
  static const std::string none;
  // The network thread may still be writing m_error before completion, so callers get a reference
  // to a constant empty string until then.
  return isDone() ? m_error : none;
}

const std::string& WebRequest::text() const {
  static const std::string none;
  return isDone() ? m_body : none;
}

std::optional<std::string> WebRequest::GetResponseHeader(const std::string& name) const {
  if (!isDone()) return std::nullopt;
  auto it = m_responseHeaders.find(Lower(name));
  if (it == m_responseHeaders.end()) return std::nullopt;
  return it->second;
}

void WebRequest::Awaiter::Suspend(TaskRoot& root, std::coroutine_handle<> leaf) const {
  // The predicate holds its own shared pointer, so the request it polls cannot be destroyed
  // beneath it.
  std::shared_ptr<const WebRequest> watched = request->shared_from_this();
  WaitUntil done([watched] { return watched->isDone(); });
  done.Suspend(root, leaf);
}

}  // namespace harbor::engine
