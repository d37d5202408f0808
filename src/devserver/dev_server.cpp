#include "devserver/dev_server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace harbor::devserver {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string ToJson(const std::vector<RequestRecord>& records) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> out(buffer);
  out.StartArray();
  for (const auto& r : records) {
    out.StartObject();
    out.Key("method");
    out.String(r.method.c_str());
    out.Key("path");
    out.String(r.path.c_str());
    out.Key("host");
    out.String(r.host.c_str());
    out.Key("status");
    out.Int(r.status);
    out.Key("headers");
    out.StartObject();
    for (const auto& [name, value] : r.headers) {
      out.Key(name.c_str());
      out.String(value.c_str());
    }
    out.EndObject();
    out.EndObject();
  }
  out.EndArray();
  return buffer.GetString();
}

}  // namespace

std::string HostWithoutPort(std::string_view host) {
  if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos && host.find(']') == std::string_view::npos)
    host = host.substr(0, colon);
  return Lower(host);
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HARBOR_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(HARBOR_THREAD_SANITIZER)
// ThreadSanitizer reads this when the program defines it. cpp-httplib is Debian's shared library,
// built without instrumentation: the tool cannot see how it hands its own data between its worker
// threads, and reports the string compares inside it as races. Calls made from inside the library
// are skipped; everything our handlers do is still checked. Weak, so a test program that defines
// its own suppressions keeps them.
extern "C" __attribute__((weak)) const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n";
}
#endif

DevServer::DevServer() = default;
DevServer::~DevServer() { Stop(); }

bool DevServer::Start(int port, std::string* error) {
  if (m_server) return true;
  m_server = std::make_unique<httplib::Server>();
  // One request per connection, so Stop never waits for an idle keep-alive connection; reconnecting
  // on loopback costs next to nothing. The library also applies the keep-alive limit to a new
  // connection's first request, so that limit stays at seconds: a slow client still gets its answer.
  m_server->set_keep_alive_max_count(1);
  m_server->set_keep_alive_timeout(5);
  // Only SO_REUSEADDR: the library's default also sets SO_REUSEPORT, which lets a second server
  // bind a port that is in use instead of failing.
  m_server->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  m_server->Get(std::string(kRequestsPath), [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(ToJson(requests()), "application/json");
  });
  for (const auto& service : m_services) service->Mount(*m_server);
  // Recorded before the answer's first byte leaves, so a client holding the answer finds the record.
  m_server->set_post_routing_handler([this](const httplib::Request& request, const httplib::Response& response) {
    if (request.path == kRequestsPath) return;
    RequestRecord record;
    record.method = request.method;
    record.path = request.path;
    record.host = HostWithoutPort(request.get_header_value("Host"));
    for (const auto& [name, value] : request.headers) record.headers[Lower(name)] = value;
    record.status = response.status;
    std::lock_guard lock(m_lock);
    m_requests.push_back(std::move(record));
  });
  m_port = port == 0 ? m_server->bind_to_any_port("127.0.0.1") : (m_server->bind_to_port("127.0.0.1", port) ? port : -1);
  if (m_port <= 0) {
    if (error) *error = "Failed to bind '127.0.0.1:" + std::to_string(port) + "': the port is not free.";
    m_server.reset();
    m_port = 0;
    return false;
  }
  m_listenEnded = std::make_shared<std::atomic<bool>>(false);
  m_thread = std::thread([server = m_server.get(), ended = m_listenEnded] {
    server->listen_after_bind();
    ended->store(true);
  });
  return true;
}

void DevServer::Stop() {
  if (!m_server) return;
  for (const auto& service : m_services) service->Stopping();
  // A stop that comes before the server thread has begun to listen is lost, so it is repeated
  // until the thread has ended.
  while (!m_listenEnded->load()) {
    m_server->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (m_thread.joinable()) m_thread.join();
  m_server.reset();
}

std::string DevServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::vector<RequestRecord> DevServer::requests() const {
  std::lock_guard lock(m_lock);
  return m_requests;
}

std::size_t DevServer::CountRequests(std::string_view pathContains) const {
  std::lock_guard lock(m_lock);
  return static_cast<std::size_t>(std::count_if(m_requests.begin(), m_requests.end(), [&](const RequestRecord& r) {
    return r.path.find(pathContains) != std::string::npos;
  }));
}

void DevServer::ClearRequests() {
  std::lock_guard lock(m_lock);
  m_requests.clear();
}

}  // namespace harbor::devserver
