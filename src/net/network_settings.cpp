/*
 * Reads the signing keys and channel URLs from the engine settings and builds the endpoint table
 * the network client loads. BuildEndpointTable first settles on a server name, then picks the API
 * addresses by that name: production, a "saffron" host under the test domain, or a plain host with
 * fixed ports. The remaining channels take their URLs from the configured lists. Bad or missing
 * input is logged and replaced or left empty, so a table comes out either way.
 */
#include "net/network_settings.h"

#include <algorithm>
#include <charconv>

#include "engine/log.h"
#include "engine/settings.h"

namespace harbor::net {

namespace {

constexpr std::string_view kDefaultServer = "saffron-test-01";

ChannelUrls ReadChannel(const engine::Settings& settings, const std::string& name) {
  const std::string path = "network.channels." + name;
  ChannelUrls channel;
  channel.Key = settings.GetString(path + ".key");
  channel.Production = settings.GetStrings(path + ".production");
  channel.Test = settings.GetStrings(path + ".test");
  // Only the key is checked; a channel without one is still returned with its URLs.
  if (channel.Key.empty()) engine::Log::Error("Failed to read network channel '" + name + "': it has no key.");
  return channel;
}

// A server name is put into URLs: only host-name characters may pass.
bool IsServerName(std::string_view name) {
  return !name.empty() && name.size() <= 253 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

// 3200 + the number in the third "-"-separated field ("saffron-test-01" gives 3201).
int SaffronUdpPort(std::string_view name) {
  // Each pass drops one field: "saffron-test-01" becomes "test-01", then "01". A name with too few
  // dashes ends up empty and takes the fallback below.
  std::string_view field = name;
  for (int skip = 0; skip < 2; ++skip) {
    const std::size_t dash = field.find('-');
    field = dash == std::string_view::npos ? std::string_view() : field.substr(dash + 1);
  }
  field = field.substr(0, field.find('-'));
  int number = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
  // The end check rejects trailing text such as "01a", and the 60000 limit keeps the sum at 63200
  // or less, within the port range.
  if (field.empty() || error != std::errc() || end != field.data() + field.size() || number < 0 || number > 60000) {
    engine::Log::Error("Failed to read the port of test server '" + std::string(name) + "': no server number, using 3200.");
    number = 0;
  }
  return 3200 + number;
}

}  // namespace

NetworkSettings NetworkSettings::FromSettings(const engine::Settings& settings) {
  NetworkSettings network;
  network.Keys.Secret = settings.GetString("network.signing.secret");
  network.Keys.HttpSchemeLabel = settings.GetString("network.signing.httpSchemeLabel");
  network.Keys.UdpSchemeLabel = settings.GetString("network.signing.udpSchemeLabel");
  if (network.Keys.Secret.empty()) engine::Log::Error("Failed to read 'network.signing.secret': it is missing.");
  network.TestDomain = settings.GetString("network.testDomain");
  network.ApiUdp = ReadChannel(settings, "apiUdp");
  network.ApiHttp = ReadChannel(settings, "apiHttp");
  network.Cdn = ReadChannel(settings, "cdn");
  network.SignOn = ReadChannel(settings, "signOn");
  network.Events = ReadChannel(settings, "events");
  network.Payment = ReadChannel(settings, "payment");
  network.Control = ReadChannel(settings, "control");
  return network;
}

NetworkSettings& NetworkSettings::Global() {
  // Created on the first call with default values; callers share this one object through the
  // reference.
  static NetworkSettings settings;
  return settings;
}

std::vector<Endpoint> BuildEndpointTable(const NetworkSettings& settings, bool testMode, std::string_view serverName) {
  std::vector<Endpoint> table;
  std::string name(serverName.empty() ? kDefaultServer : serverName);
  // Checked in test mode only, because otherwise the name never reaches a URL.
  if (testMode && !IsServerName(name)) {
    engine::Log::Error("Failed to use test server '" + name + "': not a host name, using " + std::string(kDefaultServer) + ".");
    name = kDefaultServer;
  }
  // Outside test mode the name is ignored; in test mode these two names also select the production
  // lists.
  const bool production = !testMode || name == "staging" || name == "prod";
  if (production) {
    // "staging" and "prod" reach the production API servers over UDP as well as over HTTP.
    table.push_back({settings.ApiUdp.Key, settings.ApiUdp.Production});
    table.push_back({settings.ApiHttp.Key, settings.ApiHttp.Production});
  } else if (name.starts_with("saffron")) {
    const std::string host = name + "." + settings.TestDomain;
    // For "saffron-test-01" the UDP port is 3201, while the HTTPS address keeps the default port.
    table.push_back({settings.ApiUdp.Key, {"udp://" + host + ":" + std::to_string(SaffronUdpPort(name))}});
    table.push_back({settings.ApiHttp.Key, {"https://" + host}});
  } else {
    // Any other name is used as the host as it stands, without the test domain.
    table.push_back({settings.ApiUdp.Key, {"udp://" + name + ":7756"}});
    table.push_back({settings.ApiHttp.Key, {"http://" + name + ":7784"}});
  }
  // Follows production rather than testMode, so "staging" and "prod" get production URLs here too.
  const auto column = [&](const ChannelUrls& channel) { return production ? channel.Production : channel.Test; };
  table.push_back({settings.Cdn.Key, column(settings.Cdn)});
  table.push_back({settings.SignOn.Key, column(settings.SignOn)});
  table.push_back({settings.Events.Key, column(settings.Events)});
  // Bypasses column: payment uses its production URLs even with a test server.
  table.push_back({settings.Payment.Key, settings.Payment.Production});
  table.push_back({settings.Control.Key, production ? settings.Events.Production : settings.Control.Test});
  return table;
}

}  // namespace harbor::net
