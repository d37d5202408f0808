/*
 * Turns host names and address literals into numeric socket addresses through getaddrinfo. Both
 * lookups share one helper and differ in the flags they pass: one may query name servers and
 * block, the other accepts literals alone. The remaining functions join a result into one string
 * and screen a host before lookup. No state is kept between calls.
 */
#include "wirekit/resolver.h"

#include <netdb.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace harbor::wirekit {

namespace {

std::vector<SocketAddress> lookUp(const std::string& host, const std::string& port, int socketType, int flags,
                                  std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // A fixed socket type keeps getaddrinfo from listing the same address once per type.
  hints.ai_socktype = socketType;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(host.c_str(), port.empty() ? nullptr : port.c_str(), &hints, &found);
  // The deleter is skipped for a null pointer, so a lookup that produced no list frees nothing.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> results(found, &freeaddrinfo);
  std::vector<SocketAddress> addresses;
  if (status != 0) {
    error = gai_strerror(status);
    return addresses;
  }
  for (const addrinfo* entry = results.get(); entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    char text[NI_MAXHOST];
    if (getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
      continue;
    const bool seen = std::any_of(addresses.begin(), addresses.end(),
                                  [&](const SocketAddress& known) { return known.text == text; });
    if (seen) continue;
    SocketAddress address;
    std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    address.text = text;
    addresses.push_back(std::move(address));
  }
  // A lookup can succeed and still have every entry skipped above; the text keeps an empty list
  // from arriving without a reason.
  if (addresses.empty()) error = "no usable address";
  return addresses;
}

}  // namespace

std::vector<SocketAddress> resolveHost(const std::string& host, const std::string& port, int socketType,
                                       std::string& error) {
  return lookUp(host, port, socketType, 0, error);
}

std::optional<SocketAddress> numericAddress(const std::string& host, const std::string& port, int socketType) {
  std::string error;
  // With these flags a host name or a service name such as "http" fails at once instead of being
  // looked up; the reason is discarded.
  auto addresses = lookUp(host, port, socketType, AI_NUMERICHOST | AI_NUMERICSERV, error);
  if (addresses.empty()) return std::nullopt;
  return std::move(addresses.front());
}

std::string joinAddresses(const std::vector<SocketAddress>& addresses) {
  std::string joined;
  for (const SocketAddress& address : addresses) {
    if (!joined.empty()) joined += ',';
    joined += address.text;
  }
  return joined;
}

bool isLookupHost(const std::string& host) {
  return !host.empty() && host.size() <= 253 && std::all_of(host.begin(), host.end(), [](char c) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fail the test below
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7F;
  });
}

}  // namespace harbor::wirekit
