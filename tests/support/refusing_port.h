// A loopback port that refuses every connection, for the networking tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace harbor::testing {

// A bound TCP port that never listens: every connection to it is refused.
class RefusingPort {
 public:
  RefusingPort() : m_fd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
  }
  ~RefusingPort() { close(m_fd); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  int port() const { return m_port; }

 private:
  int m_fd;
  int m_port = 0;
};

}  // namespace harbor::testing
