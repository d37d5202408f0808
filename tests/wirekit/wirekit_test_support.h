// Helpers for the wirekit tests: loopback HTTP and UDP servers on ports chosen at run time, a refusing
// port, the pump loop, and a fixture that starts and stops the library around each test.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/refusing_port.h"
#include "support/wait.h"
#include "wirekit/wirekit.h"

namespace wirekit_test {

using namespace std::chrono_literals;

// Calls wirekit_handle_response() until done() holds; fails after `limit`.
template <typename Done>
::testing::AssertionResult pumpUntil(Done done, std::chrono::milliseconds limit = harbor::testing::kPatience) {
  return harbor::testing::WaitUntil("the condition the test pumps for", done, [] {
    wirekit_handle_response();
    std::this_thread::sleep_for(1ms);
  }, limit);
}

inline void pumpFor(std::chrono::milliseconds duration) {
  static_cast<void>(pumpUntil([] { return false; }, duration));
}

// Routes are added through server() before start().
class LoopbackHttpServer {
 public:
  LoopbackHttpServer() : m_port(m_server.bind_to_any_port("127.0.0.1")) {}
  ~LoopbackHttpServer() {
    m_server.stop();
    if (m_thread.joinable()) m_thread.join();
  }
  httplib::Server& server() { return m_server; }
  void start() {
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // httplib ignores a stop() that comes before its accept loop runs, so start returns only then.
    while (!m_server.is_running()) std::this_thread::yield();
  }
  int port() const { return m_port; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  std::string url(const std::string& path) const { return base() + path; }

 private:
  httplib::Server m_server;
  int m_port;
  std::thread m_thread;
};

using harbor::testing::RefusingPort;

// A listening TCP port whose accept queue is full: new connections neither succeed nor fail, the
// kernel drops their handshakes, so connecting hangs.
class UnansweredPort {
 public:
  UnansweredPort() : m_fd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_fd, 0);
    socklen_t length = sizeof address;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    for (int& filler : m_fillers) {
      filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~UnansweredPort() {
    for (int filler : m_fillers) close(filler);
    close(m_fd);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

 private:
  int m_fd;
  int m_port = 0;
  int m_fillers[4] = {};
};

// Answers datagrams on a loopback port with whatever `respond` returns (sent back to the sender).
class LoopbackUdpServer {
 public:
  using Respond = std::function<std::vector<std::string>(const std::string& datagram)>;

  // family AF_INET binds 127.0.0.1, AF_INET6 binds ::1.
  explicit LoopbackUdpServer(Respond respond, int family = AF_INET)
      : m_respond(std::move(respond)), m_fd(socket(family, SOCK_DGRAM, 0)), m_family(family) {
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET6) {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
      v6.sin6_family = AF_INET6;
      v6.sin6_addr = in6addr_loopback;
      length = sizeof v6;
    } else {
      auto& v4 = reinterpret_cast<sockaddr_in&>(address);
      v4.sin_family = AF_INET;
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof v4;
    }
    bind(m_fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                      : reinterpret_cast<sockaddr_in&>(address).sin_port);
    m_thread = std::thread([this] { serve(); });
  }
  ~LoopbackUdpServer() {
    m_stop = true;
    m_thread.join();
    close(m_fd);
  }
  std::string url(const std::string& host = {}) const {
    const std::string shown = !host.empty() ? host : m_family == AF_INET6 ? "[::1]" : "127.0.0.1";
    return "udp://" + shown + ":" + std::to_string(m_port);
  }
  int received() const { return m_received.load(); }

 private:
  void serve() {
    std::vector<char> buffer(65536);
    while (!m_stop) {
      pollfd polled{m_fd, POLLIN, 0};
      if (poll(&polled, 1, 20) <= 0) continue;
      sockaddr_storage peer{};
      socklen_t peerLength = sizeof peer;
      const ssize_t bytes = recvfrom(m_fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
      if (bytes < 0) continue;
      ++m_received;
      for (const std::string& reply : m_respond(std::string(buffer.data(), static_cast<std::size_t>(bytes))))
        sendto(m_fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerLength);
    }
  }

  Respond m_respond;
  int m_fd;
  int m_family;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_received{0};
  std::thread m_thread;
};

// 8-byte little-endian id followed by the payload: the datagram layout the default parser reads.
inline std::string datagramWithId(std::uint64_t id, const std::string& payload) {
  std::string datagram(8, '\0');
  for (int i = 0; i < 8; ++i) datagram[i] = static_cast<char>((id >> (8 * i)) & 0xFF);
  return datagram + payload;
}

inline std::uint64_t idOf(const std::string& datagram) {
  std::uint64_t id = 0;
  for (int i = 7; i >= 0 && datagram.size() >= 8; --i) id = (id << 8) | static_cast<unsigned char>(datagram[i]);
  return id;
}

// Log lines gathered from any thread while it is installed as the log output.
class LogCollector {
 public:
  LogCollector() { wirekit_set_log_output_callback(this, &record); }
  ~LogCollector() { wirekit_set_log_output_callback(nullptr, nullptr); }
  LogCollector(const LogCollector&) = delete;
  LogCollector& operator=(const LogCollector&) = delete;

  std::vector<std::string> lines() {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }

 private:
  static void record(void* ctx, const char* line) {
    auto& self = *static_cast<LogCollector*>(ctx);
    std::lock_guard lock(self.m_mutex);
    self.m_lines.emplace_back(line);
  }

  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// Accepts one connection on a loopback port, keeps the request head exactly as it arrived and answers
// 200 with an empty body: for checks on the bytes on the wire.
class RawHttpCapture {
 public:
  RawHttpCapture() : m_fd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_fd, 1);
    socklen_t length = sizeof address;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serveOne(); });
  }
  ~RawHttpCapture() {
    m_stop = true;
    m_thread.join();
    close(m_fd);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
  std::string head() {
    std::lock_guard lock(m_mutex);
    return m_head;
  }

 private:
  void serveOne() {
    pollfd polled{m_fd, POLLIN, 0};
    while (!m_stop && poll(&polled, 1, 20) <= 0) {}
    if (m_stop) return;
    const int client = accept(m_fd, nullptr, nullptr);
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t bytes = recv(client, buffer, sizeof buffer, 0);
      if (bytes <= 0) break;
      head.append(buffer, static_cast<size_t>(bytes));
    }
    {
      // Stored before answering: the test reads it as soon as its request finished.
      std::lock_guard lock(m_mutex);
      m_head = head;
    }
    const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    send(client, reply, sizeof reply - 1, MSG_NOSIGNAL);
    close(client);
  }

  int m_fd;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::string m_head;
  std::thread m_thread;
};

// Starts the library for each test and leaves no host callback behind.
class WirekitTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(wirekit_startup()); }
  void TearDown() override {
    wirekit_shutdown();
    wirekit_handle_response();
    wirekit_set_log_output_callback(nullptr, nullptr);
    wirekit_set_queue_task_callback(nullptr);
    wirekit_set_parse_message_id_callback(nullptr);
    wirekit_set_global_handle_generic_datagram_callback(nullptr, nullptr);
  }
};

}  // namespace wirekit_test
