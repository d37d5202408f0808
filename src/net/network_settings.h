// Deployment settings of the networking subsystem: the signing material shared with the API servers
// and every URL of the endpoint table, read from the run's settings ("network" section).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "net/api_server_requests.h"

namespace harbor::engine {
class Settings;
}

namespace harbor::net {

// One logical channel: its key URL (scheme and host only) and the base URLs behind it.
struct ChannelUrls {
  std::string Key;
  std::vector<std::string> Production;
  std::vector<std::string> Test;  // the test-server column; unused for the API channels and payment
};

struct NetworkSettings {
  net::SigningKeys Keys;
  std::string TestDomain;  // the internal domain of the "saffron" test servers
  ChannelUrls ApiUdp;
  ChannelUrls ApiHttp;
  ChannelUrls Cdn;
  ChannelUrls SignOn;
  ChannelUrls Events;
  ChannelUrls Payment;
  ChannelUrls Control;

  // Reads "network.signing" and "network.channels"; missing values stay empty (and are logged).
  static NetworkSettings FromSettings(const engine::Settings& settings);
  // The process-wide settings the request objects and the manager read; main thread.
  static NetworkSettings& Global();
};

struct Endpoint {
  std::string Key;
  std::vector<std::string> Urls;
};

// The channels to load for this environment, in loading order. `serverName` is the stored test
// server choice and counts only in test mode.
std::vector<Endpoint> BuildEndpointTable(const NetworkSettings& settings, bool testMode, std::string_view serverName);

}  // namespace harbor::net
