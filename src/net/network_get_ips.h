// NetworkGetIps: one asynchronous address lookup of a host through the library; the owner polls
// `isDone` once per frame and then reads `ips`.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace harbor::net {

// Main thread. While a lookup is pending the object keeps itself alive, so an owner may let go of it.
class NetworkGetIps : public std::enable_shared_from_this<NetworkGetIps> {
 public:
  static std::shared_ptr<NetworkGetIps> New(std::string host);

  // Starts the lookup; completes at once without addresses when the network manager is not working.
  void Notify();

  std::string host;
  bool isDone = false;
  // Numeric addresses in their canonical text; an item the library gave that is no address is "".
  std::vector<std::string> ips;

 private:
  explicit NetworkGetIps(std::string lookedUp) : host(std::move(lookedUp)) {}
  static void ProxyAnswer(void* ctx, const char* host, const char* ips);
  void HandleAnswer(const char* answer);

  std::shared_ptr<NetworkGetIps> _thisHandle;
};

// "a,b" -> the canonical text of each address; quotes around items are dropped, bad items give "".
std::vector<std::string> ParseIpList(const std::string& text);

}  // namespace harbor::net
