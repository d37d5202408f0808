/*
 * Looks up a host through the library and turns its comma-separated answer into address texts.
 * Notify gives the library a raw pointer and holds a shared reference to the object until the
 * callback takes it back; isDone is set after ips is filled.
 */
#include "net/network_get_ips.h"

#include <arpa/inet.h>

#include "net/request_support.h"
#include "net/wirekit_manager.h"

namespace harbor::net {

std::shared_ptr<NetworkGetIps> NetworkGetIps::New(std::string host) {
  return std::shared_ptr<NetworkGetIps>(new NetworkGetIps(std::move(host)));
}

void NetworkGetIps::Notify() {
  const WireKitManager* manager = WireKitManager::Instance.get();
  if (manager == nullptr || !manager->Working) {
    isDone = true;
    return;
  }
  // Taken before the library gets the raw pointer, so the object outlives an owner that lets go
  // early.
  _thisHandle = shared_from_this();
  if (!wirekit_get_domain_ip_async(this, host.c_str(), &ProxyAnswer)) {
    _thisHandle.reset();
    isDone = true;
  }
}

void NetworkGetIps::ProxyAnswer(void* ctx, const char* /*host*/, const char* ips) {
  static_cast<NetworkGetIps*>(ctx)->HandleAnswer(ips);
}

void NetworkGetIps::HandleAnswer(const char* answer) {
  // Moving the reference into a local breaks the self-ownership yet keeps the object alive to the
  // end of this method.
  const std::shared_ptr<NetworkGetIps> keep = std::move(_thisHandle);
  const std::string text = answer != nullptr ? answer : "";
  // An empty text would parse to one "" item, so ips is left empty instead.
  if (!text.empty()) ips = ParseIpList(text);
  isDone = true;
}

std::vector<std::string> ParseIpList(const std::string& text) {
  std::vector<std::string> addresses;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    std::string_view item = net::Trim(std::string_view(text).substr(start, comma - start));
    while (!item.empty() && item.front() == '"') item.remove_prefix(1);
    while (!item.empty() && item.back() == '"') item.remove_suffix(1);
    const std::string candidate(item);
    unsigned char binary[sizeof(in6_addr)];
    char canonical[INET6_ADDRSTRLEN] = {};
    if (inet_pton(AF_INET, candidate.c_str(), binary) == 1) {
      inet_ntop(AF_INET, binary, canonical, sizeof canonical);
    } else if (inet_pton(AF_INET6, candidate.c_str(), binary) == 1) {
      inet_ntop(AF_INET6, binary, canonical, sizeof canonical);
    }
    // For a bad item canonical is still all zeros, which adds "" and keeps the positions aligned
    // with the answer.
    addresses.emplace_back(canonical);
    start = comma + 1;
  }
  return addresses;
}

}  // namespace harbor::net
