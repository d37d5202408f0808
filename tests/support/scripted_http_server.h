// A loopback HTTP server for fault tests that records every request exactly as it arrived (method,
// target, header lines, body) and answers each from a script: any status, any headers, a body cut
// off after some bytes, or a body length announced without the body.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace harbor::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
  std::string body;

  // The value of the first header of this name (case-insensitive); none when absent.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers)
      if (std::equal(key.begin(), key.end(), name.begin(), name.end(),
                     [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); }))
        return value;
    return std::nullopt;
  }
};

struct ScriptedReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The Content-Length sent (default: the body's size); a HEAD answer announces one without a body.
  std::optional<std::size_t> contentLength;
  // Closes the connection after this many body bytes.
  std::optional<std::size_t> cutAfter;
};

// The whole file, or the part a single "Range: bytes=N-" asks for, as a server that honours ranges
// answers; HEAD gets the headers alone.
inline ScriptedReply ServeFile(const ReceivedRequest& request, const std::string& content) {
  ScriptedReply reply;
  std::size_t start = 0;
  const auto range = request.header("Range");
  if (range && range->starts_with("bytes=") && range->find(',') == std::string::npos) start = std::stoul(range->substr(6));
  if (range && start >= content.size()) {
    reply.status = 416;
    reply.headers.push_back({"Content-Range", "bytes */" + std::to_string(content.size())});
    return reply;
  }
  if (range) {
    reply.status = 206;
    reply.headers.push_back({"Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(content.size() - 1) +
                                                  "/" + std::to_string(content.size())});
  }
  reply.body = content.substr(start);
  if (request.method == "HEAD") {
    reply.contentLength = reply.body.size();
    reply.body.clear();
  }
  return reply;
}

// One connection at a time, one request per connection (answers say "Connection: close").
class ScriptedHttpServer {
 public:
  // `answer` gets each request and its index among all requests this server received.
  using Answer = std::function<ScriptedReply(const ReceivedRequest&, std::size_t index)>;

  explicit ScriptedHttpServer(Answer answer) : m_answer(std::move(answer)) {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    listen(m_listener, 16);
    m_thread = std::thread([this] { Run(); });
  }
  ~ScriptedHttpServer() {
    shutdown(m_listener, SHUT_RDWR);  // wakes the accept
    m_thread.join();
    close(m_listener);
  }
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  std::vector<ReceivedRequest> received() const {
    std::lock_guard lock(m_lock);
    return m_received;
  }

 private:
  void Run() {
    while (true) {
      const int connection = accept(m_listener, nullptr, nullptr);
      if (connection < 0) return;
      Serve(connection);
      close(connection);
    }
  }

  void Serve(int connection) {
    std::string data;
    std::size_t headEnd = std::string::npos;
    char buffer[4096];
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      data.append(buffer, static_cast<std::size_t>(got));
    }
    ReceivedRequest request = ParseHead(data.substr(0, headEnd));
    request.body = data.substr(headEnd + 4);
    const std::size_t bodyBytes = request.header("Content-Length") ? std::stoul(*request.header("Content-Length")) : 0;
    while (request.body.size() < bodyBytes) {
      const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.body.append(buffer, static_cast<std::size_t>(got));
    }
    std::size_t index = 0;
    {
      std::lock_guard lock(m_lock);
      index = m_received.size();
      m_received.push_back(request);
    }
    const ScriptedReply reply = m_answer(request, index);
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\nConnection: close\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    head += "Content-Length: " + std::to_string(reply.contentLength.value_or(reply.body.size())) + "\r\n\r\n";
    const std::string body = reply.body.substr(0, reply.cutAfter.value_or(reply.body.size()));
    SendAll(connection, head + body);
  }

  static ReceivedRequest ParseHead(const std::string& head) {
    ReceivedRequest request;
    std::size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    request.method = first.substr(0, first.find(' '));
    const std::size_t targetStart = first.find(' ') + 1;
    request.target = first.substr(targetStart, first.find(' ', targetStart) - targetStart);
    while (lineEnd != std::string::npos) {
      const std::size_t start = lineEnd + 2;
      lineEnd = head.find("\r\n", start);
      const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      request.headers.push_back({line.substr(0, colon), value});
    }
    return request;
  }

  static void SendAll(int connection, const std::string& data) {
    for (std::size_t sent = 0; sent < data.size();) {
      const ssize_t wrote = send(connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (wrote <= 0) return;
      sent += static_cast<std::size_t>(wrote);
    }
  }

  Answer m_answer;
  int m_listener = -1;
  int m_port = 0;
  mutable std::mutex m_lock;
  std::vector<ReceivedRequest> m_received;
  std::thread m_thread;
};

}  // namespace harbor::testing
