// Blocking address lookup for the library's tasks: host names to numeric socket addresses.
#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>
#include <vector>

namespace harbor::wirekit {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  std::string text;  // numeric form, e.g. "127.0.0.1" or "::1"
};

// Every distinct address of host (IPv4 and IPv6) in resolver order; port may be empty. On failure the
// list is empty and error says why.
std::vector<SocketAddress> resolveHost(const std::string& host, const std::string& port, int socketType,
                                       std::string& error);
// The address when host is a numeric IPv4/IPv6 literal; never blocks.
std::optional<SocketAddress> numericAddress(const std::string& host, const std::string& port, int socketType);
// Addresses joined by ",", the form handed to the host.
std::string joinAddresses(const std::vector<SocketAddress>& addresses);
// A host name or address literal fit for lookup: 1..253 bytes, no blanks or control characters.
bool isLookupHost(const std::string& host);

}  // namespace harbor::wirekit
