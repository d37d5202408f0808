/*
 * Serves files from a directory below a URL prefix and can make those downloads fail as planned.
 * Control requests add or clear faults and refused hosts, and Serve consults them in turn: host
 * first, then a status fault, then the file itself. ServeFile streams the file through a provider
 * that httplib calls piece by piece, and stalls and cuts happen inside it. Faults and hosts are
 * guarded by m_lock, while a shared stop flag ends answers that are still being sent.
 */
#include "devserver/cdn_service.h"

#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace harbor::devserver {
namespace {

namespace fs = std::filesystem;

// Bounds the memory one provider call takes and how much is sent between two looks at the stop
// flag.
constexpr std::size_t kChunkBytes = 256 * 1024;

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The file below `root` that a request path names, or none when the path is unsafe or absent.
std::optional<std::string> ResolveInside(const std::string& root, const std::string& requestPath) {
  // The system calls end a path at the first zero byte, so they would open another name than the
  // one checked here.
  if (requestPath.find('\0') != std::string::npos) return std::nullopt;
  // The leading slash has to go, because joining an absolute path to the root would replace the
  // root. After normalizing, a path that climbs out starts with "..": "a/../../b" becomes "../b"
  // and is refused.
  fs::path relative = fs::path(requestPath).relative_path().lexically_normal();
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(root, ec);
  const fs::path full = fs::weakly_canonical(base / relative, ec);
  if (ec) return std::nullopt;
  // Compares whole path components, so a root "/srv/cdn" does not match "/srv/cdn2/file" as a
  // plain text prefix would.
  auto [rootEnd, fullIt] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
  if (rootEnd != base.end()) return std::nullopt;  // a link led outside the root
  if (!fs::is_regular_file(full, ec)) return std::nullopt;
  return full.string();
}

struct ByteRange {
  // Both ends are inclusive, as in the header: 0 to 99 is 100 bytes.
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

enum class RangeAsk { None, Single, Unsatisfiable, Other };

// Reads a single "bytes=a-b", "bytes=a-" or "bytes=-n" range against a file of `size` bytes.
RangeAsk ReadRange(const std::string& header, std::uint64_t size, ByteRange* range) {
  if (header.empty()) return RangeAsk::None;
  if (!header.starts_with("bytes=") || header.find(',') != std::string::npos) return RangeAsk::Other;
  const std::string bounds = header.substr(6);
  const std::size_t dash = bounds.find('-');
  if (dash == std::string::npos) return RangeAsk::Other;
  auto number = [](const std::string& text, std::uint64_t* out) {
    // At most 18 digits always fit in 64 bits, so stoull cannot throw for overflow.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }) ||
        text.size() > 18)
      return false;
    *out = std::stoull(text);
    return true;
  };
  std::uint64_t a = 0, b = 0;
  const bool hasFirst = number(bounds.substr(0, dash), &a);
  const bool hasLast = number(bounds.substr(dash + 1), &b);
  if (!hasFirst && !hasLast) return RangeAsk::Other;
  if (!hasFirst) {  // the last b bytes
    // For a file of 1000 bytes "bytes=-200" gives 800 to 999, and "bytes=-5000" gives the whole
    // file. An empty file has no last byte to give.
    if (b == 0 || size == 0) return RangeAsk::Unsatisfiable;
    *range = {size - std::min(b, size), size - 1};
    return RangeAsk::Single;
  }
  // For a file of 100 bytes "bytes=90-" gives 90 to 99, while "bytes=100-" starts past the end.
  if (a >= size || (hasLast && (b < a || b >= size))) return RangeAsk::Unsatisfiable;
  *range = {a, hasLast ? b : size - 1};
  return RangeAsk::Single;
}

// An open file shared by the provider calls of one answer.
struct OpenFile {
  int fd = -1;
  // Runs when the last provider holding the file is gone. A copy of this struct would close the
  // descriptor twice, so it is passed around by shared_ptr.
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Sleeps in steps of 20 ms, so that a long stall does not hold up the server's shutdown.
void SleepUnlessStopping(double seconds, const std::atomic<bool>& stopping) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!stopping.load() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::optional<Fault> FaultFromJson(const std::string& body, std::string* error) {
  rapidjson::Document doc;
  doc.Parse(body.c_str(), body.size());
  if (doc.HasParseError() || !doc.IsObject()) {
    *error = "the body is not a JSON object";
    return std::nullopt;
  }
  // A missing member and one of the wrong type are treated alike: text becomes empty and a number
  // takes its fallback. A missing "kind" therefore ends as an unknown kind, and a missing "path"
  // makes the fault match every path.
  auto text = [&](const char* key) {
    auto it = doc.FindMember(key);
    return it != doc.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString()) : std::string();
  };
  auto number = [&](const char* key, double fallback) {
    auto it = doc.FindMember(key);
    return it != doc.MemberEnd() && it->value.IsNumber() ? it->value.GetDouble() : fallback;
  };
  Fault fault;
  const std::string kind = text("kind");
  if (kind == "status") fault.kind = Fault::Kind::Status;
  else if (kind == "stall") fault.kind = Fault::Kind::Stall;
  else if (kind == "cut") fault.kind = Fault::Kind::CutShort;
  else if (kind == "ignoreRange") fault.kind = Fault::Kind::IgnoreRange;
  else {
    *error = "unknown kind '" + kind + "'";
    return std::nullopt;
  }
  fault.pathContains = text("path");
  fault.status = static_cast<int>(number("status", 500));
  fault.seconds = number("seconds", 0);
  // A negative double must not be converted to an unsigned type, so it is raised to 0 first.
  fault.afterBytes = static_cast<std::uint64_t>(std::max(0.0, number("afterBytes", 0)));
  fault.times = static_cast<int>(number("times", -1));
  // Checked for every kind, though only status faults use the number; leaving it out gives 500,
  // which passes.
  if (fault.status < 100 || fault.status > 599) {
    *error = "status must be 100 to 599";
    return std::nullopt;
  }
  return fault;
}

}  // namespace

CdnService::CdnService(std::string root, std::string prefix)
    : m_root(std::move(root)), m_prefix(std::move(prefix)), m_stopping(std::make_shared<std::atomic<bool>>(false)) {}

void CdnService::Mount(httplib::Server& server) {
  // Clears an earlier Stopping, without which each provider would give up at once.
  m_stopping->store(false);
  auto serve = [this](const httplib::Request& request, httplib::Response& response) { Serve(request, response); };
  auto control = [this](const httplib::Request& request, httplib::Response& response) { Control(request, response); };
  const std::string controlPattern = std::string(kControlPrefix) + ".*";
  server.Post(controlPattern, control);
  server.Delete(controlPattern, control);
  // The prefix becomes part of a regular expression, so special characters in it act as such.
  // Control requests use POST and DELETE and do not compete with this route.
  server.Get(m_prefix + "/.*", serve);
}

void CdnService::Stopping() { m_stopping->store(true); }

void CdnService::RefuseHost(std::string host) {
  std::lock_guard lock(m_lock);
  m_refusedHosts.push_back(Lower(host));
}

void CdnService::AddFault(Fault fault) {
  std::lock_guard lock(m_lock);
  m_faults.push_back(std::move(fault));
}

void CdnService::ClearFaults() {
  std::lock_guard lock(m_lock);
  m_faults.clear();
  m_refusedHosts.clear();
}

bool CdnService::TakeFault(Fault::Kind kind, const std::string& path, Fault* taken) {
  std::lock_guard lock(m_lock);
  for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
    if (it->kind != kind || path.find(it->pathContains) == std::string::npos) continue;
    *taken = *it;
    // Only a positive count runs down, and the fault is removed with its last use. The caller's
    // copy was made before, so it still holds the old count.
    if (it->times > 0 && --it->times == 0) m_faults.erase(it);
    return true;
  }
  return false;
}

bool CdnService::IsRefused(const std::string& host) const {
  std::lock_guard lock(m_lock);
  // An exact comparison against names stored in lower case, so the host must arrive here in lower
  // case too.
  return std::find(m_refusedHosts.begin(), m_refusedHosts.end(), host) != m_refusedHosts.end();
}

void CdnService::Serve(const httplib::Request& request, httplib::Response& response) {
  // Comes before the faults, so a refused request uses none of them up.
  if (IsRefused(HostWithoutPort(request.get_header_value("Host")))) {
    response.status = 503;
    response.set_header("Connection", "close");
    response.set_content("refused", "text/plain");
    return;
  }
  Fault fault;
  // Taken before the file is looked up, so a planned status also answers for paths that do not
  // exist.
  if (TakeFault(Fault::Kind::Status, request.path, &fault)) {
    response.status = fault.status;
    response.set_content("planned failure", "text/plain");
    return;
  }
  auto file = ResolveInside(m_root, request.path.substr(m_prefix.size()));
  if (!file) {
    response.status = 404;
    response.set_content("not found", "text/plain");
    return;
  }
  ServeFile(request, response, *file);
}

void CdnService::ServeFile(const httplib::Request& request, httplib::Response& response, const std::string& path) {
  auto open = std::make_shared<OpenFile>();
  open->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::error_code ec;
  const std::uint64_t size = open->fd < 0 ? 0 : fs::file_size(path, ec);
  if (open->fd < 0 || ec) {
    response.status = 500;
    response.set_content("unreadable", "text/plain");
    return;
  }
  Fault stall, cut, ignore;
  // The three kinds are independent, and one request can stall, be cut and ignore its range
  // together. They count as used even when the answer turns out to be 416, but not when the file
  // could not be opened.
  const bool stalls = TakeFault(Fault::Kind::Stall, request.path, &stall);
  const bool cuts = TakeFault(Fault::Kind::CutShort, request.path, &cut);
  const bool ignoresRange = TakeFault(Fault::Kind::IgnoreRange, request.path, &ignore);

  ByteRange range;
  const RangeAsk ask = ignoresRange ? RangeAsk::None : ReadRange(request.get_header_value("Range"), size, &range);
  if (ask == RangeAsk::Unsatisfiable) {
    response.status = 416;
    response.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  // httplib applies a single range itself: it passes the range's offsets to the provider.
  const std::uint64_t start = ask == RangeAsk::Single ? range.first : 0;
  // The provider holds the flag itself and not this service, so it can still read it if the
  // service is gone first.
  std::shared_ptr<std::atomic<bool>> stopping = m_stopping;
  auto provider = [open, start, stalls, stall, cuts, cut, stopping, stalled = false](
                      std::size_t offset, std::size_t length, httplib::DataSink& sink) mutable {
    // Turns the file offset into body bytes sent, which is what afterBytes counts. For a range
    // from 200 and a stall after 100, the first call sends 200 to 299; the next has offset 300, so
    // sent is 100 and the pause begins.
    const std::uint64_t sent = offset - start;
    // Checked before the stall, so a cut at the same or an earlier byte ends the answer without a
    // pause.
    if (cuts && sent >= cut.afterBytes) return false;
    if (stalls && !stalled && sent >= stall.afterBytes) {
      // sent stays at or above afterBytes from here on, so without this flag each later chunk
      // would pause again.
      stalled = true;
      SleepUnlessStopping(stall.seconds, *stopping);
    }
    // Looked at after the sleep, so that a stall cut off by Stopping ends the answer instead of
    // going on.
    if (stopping->load()) return false;
    std::size_t want = std::min(length, kChunkBytes);
    // Cannot become 0, since the check above has already returned once sent reached the limit.
    if (cuts) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, cut.afterBytes - sent));
    // Stop the chunk where the stall begins, so the pause falls after exactly `afterBytes`.
    if (stalls && !stalled) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, stall.afterBytes - sent));
    std::string chunk(want, '\0');
    // A short read does no harm, because the next call starts at the offset actually reached.
    // Getting 0 bytes means the file shrank after its size was taken, and the answer is broken
    // off.
    const ssize_t got = ::pread(open->fd, chunk.data(), want, static_cast<off_t>(offset));
    if (got <= 0) return false;
    return sink.write(chunk.data(), static_cast<std::size_t>(got));
  };
  if (ignoresRange) {
    // A chunked answer keeps httplib from applying the range.
    response.status = 200;
    // Chunked answers have no length from httplib, so the end is found here and the rest of the
    // file is passed as the length. An empty file is done at the first call.
    auto whole = [provider, size](std::size_t offset, httplib::DataSink& sink) mutable {
      if (offset >= size) {
        sink.done();
        return true;
      }
      return provider(offset, static_cast<std::size_t>(size - offset), sink);
    };
    response.set_chunked_content_provider("application/octet-stream", whole);
    return;
  }
  response.status = ask == RangeAsk::Single ? 206 : 200;
  // The full size is announced even when a cut is planned, so the client can tell that the body
  // stopped early.
  response.set_content_provider(static_cast<std::size_t>(size), "application/octet-stream", provider);
}

void CdnService::Control(const httplib::Request& request, httplib::Response& response) {
  const std::string what = request.path.substr(kControlPrefix.size());
  if (what == "faults" && request.method == "DELETE") {
    // Lifts the refused hosts as well, so one request resets all planned trouble.
    ClearFaults();
    response.set_content("{}", "application/json");
    return;
  }
  if (what == "faults" && request.method == "POST") {
    std::string error;
    auto fault = FaultFromJson(request.body, &error);
    if (!fault) {
      response.status = 400;
      response.set_content(error, "text/plain");
      return;
    }
    AddFault(std::move(*fault));
    response.set_content("{}", "application/json");
    return;
  }
  if (what == "refuse" && request.method == "POST") {
    rapidjson::Document doc;
    doc.Parse(request.body.c_str(), request.body.size());
    // The order matters: HasMember may only be called on an object, and the member must exist
    // before its type is read.
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("host") || !doc["host"].IsString()) {
      response.status = 400;
      response.set_content("expected {\"host\": \"...\"}", "text/plain");
      return;
    }
    RefuseHost(doc["host"].GetString());
    response.set_content("{}", "application/json");
    return;
  }
  response.status = 404;
  response.set_content("unknown control request", "text/plain");
}

}  // namespace harbor::devserver
