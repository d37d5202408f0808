// Channel table: key URLs (scheme and host) mapped to base URLs, and the routing of request URLs onto
// them. Loaded from any thread, read by the network thread; a channel remembers its last good base URL.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harbor::wirekit {

struct UrlParts {
  std::string_view scheme;     // before "://"
  std::string_view authority;  // host[:port], up to the first '/', '?' or '#'
  std::string_view rest;       // path, query and fragment, possibly empty
};

// Null when the text has no "scheme://" or no authority.
std::optional<UrlParts> splitUrl(std::string_view url);
std::string lowerAscii(std::string_view text);
// The URL without query and fragment, for log lines and messages.
std::string urlForMessages(std::string_view url);
// Bytes a URL may hold: printable ASCII and UTF-8, no blanks or control characters.
bool isUrlText(std::string_view text);
// A channel key in its stored form ("scheme://host", lower-cased); null when malformed or with a path.
std::optional<std::string> normalizeChannelKey(std::string_view key);

struct HostPort {
  std::string host;  // without IPv6 brackets
  std::string port;  // decimal 1..65535
};
// "host:port" or "[v6]:port"; null without a valid port.
std::optional<HostPort> splitHostPort(std::string_view authority);

struct Channel {
  std::string key;
  std::vector<std::string> bases;  // without trailing '/'
  std::atomic<std::size_t> preferred{0};
};

struct Route {
  std::string url;                   // what is actually requested
  std::shared_ptr<Channel> channel;  // null when the URL matched no channel
  std::size_t index = 0;             // base URL used
};

class ChannelTable {
 public:
  // Replaces the channel; no URLs removes it. False when the key or a base URL is malformed.
  bool load(std::string_view key, std::vector<std::string> bases);
  // Where an attempt goes: the preferred base URL first, the one after `previous` on a retry.
  Route route(std::string_view url, const Route* previous) const;
  // The key of the channel whose base URL has this scheme and authority, "" when none.
  std::string keyOfBase(std::string_view baseUrl) const;
  // Steers later requests: to this base URL after success, away from it after a transport failure.
  static void reportOutcome(const Route& route, bool reachable);

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<Channel>, std::less<>> m_channels;
};

}  // namespace harbor::wirekit
