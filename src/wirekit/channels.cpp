/*
 * Maps request URLs onto the base URLs of a channel and tracks which base to try first. load()
 * stores a channel under its lower-cased origin, route() looks that origin up and joins a base
 * with the rest of the request URL, and reportOutcome() feeds the result back through the route's
 * own channel pointer. The mutex guards only the map; a stored channel changes in nothing but its
 * atomic index, so it can be read after unlocking.
 */
#include "wirekit/channels.h"

#include <algorithm>

namespace harbor::wirekit {
namespace {

// "scheme://authority" lower-cased, the form channel keys are stored in.
std::optional<std::string> originOf(std::string_view url) {
  const auto parts = splitUrl(url);
  if (!parts) return std::nullopt;
  return lowerAscii(parts->scheme) + "://" + lowerAscii(parts->authority);
}

}  // namespace

std::optional<UrlParts> splitUrl(std::string_view url) {
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::nullopt;
  const std::string_view scheme = url.substr(0, schemeEnd);
  const bool schemeOk = std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  });
  if (!schemeOk) return std::nullopt;
  const std::string_view afterScheme = url.substr(schemeEnd + 3);
  const std::size_t authorityEnd = std::min(afterScheme.find_first_of("/?#"), afterScheme.size());
  if (authorityEnd == 0) return std::nullopt;
  return UrlParts{scheme, afterScheme.substr(0, authorityEnd), afterScheme.substr(authorityEnd)};
}

std::string lowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lowered;
}

std::string urlForMessages(std::string_view url) {
  return std::string(url.substr(0, std::min(url.find_first_of("?#"), url.size())));
}

bool isUrlText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, UTF-8 bytes are negative and would fail the comparison without this
    // cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7F;
  });
}

std::optional<std::string> normalizeChannelKey(std::string_view key) {
  // A key is scheme and host only; trailing slashes are tolerated.
  const auto parts = splitUrl(key);
  if (!parts || !isUrlText(key) || parts->rest.find_first_not_of('/') != std::string_view::npos)
    return std::nullopt;
  return originOf(key);
}

std::optional<HostPort> splitHostPort(std::string_view authority) {
  std::string_view host;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    // "[::1]:80" has its bracket at 4, so host is "::1" and port "80"; "[::1]" alone yields an
    // empty substring here and is refused.
    if (close == std::string_view::npos || authority.substr(close + 1, 1) != ":") return std::nullopt;
    host = authority.substr(1, close - 1);
    port = authority.substr(close + 2);
  } else {
    const std::size_t colon = authority.find(':');
    if (colon == std::string_view::npos || authority.find(':', colon + 1) != std::string_view::npos)
      return std::nullopt;
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  // Five digits at most keep value within 99999, so the sum below cannot overflow. Leading zeros
  // count towards the five and vanish in the result: "0080" becomes "80".
  if (host.empty() || port.empty() || port.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return HostPort{std::string(host), std::to_string(value)};
}

bool ChannelTable::load(std::string_view key, std::vector<std::string> bases) {
  const auto origin = normalizeChannelKey(key);
  if (!origin) return false;
  for (std::string& base : bases) {
    // splitUrl() guarantees a non-empty authority without slashes, so the trimming loop stops
    // before the string runs out.
    if (!splitUrl(base) || !isUrlText(base)) return false;
    while (base.back() == '/') base.pop_back();
  }
  std::lock_guard lock(m_mutex);
  if (bases.empty()) {
    m_channels.erase(*origin);
    return true;
  }
  // A reload builds a new object instead of editing the old one, because routes already handed out
  // still point to it. The preferred index starts again at 0.
  auto channel = std::make_shared<Channel>();
  channel->key = *origin;
  channel->bases = std::move(bases);
  m_channels[*origin] = std::move(channel);
  return true;
}

Route ChannelTable::route(std::string_view url, const Route* previous) const {
  const auto parts = splitUrl(url);
  const auto origin = originOf(url);
  std::shared_ptr<Channel> channel;
  if (origin) {
    std::lock_guard lock(m_mutex);
    if (const auto found = m_channels.find(*origin); found != m_channels.end()) channel = found->second;
  }
  if (!channel) return Route{std::string(url), nullptr, 0};
  const std::size_t count = channel->bases.size();
  // A retry steps on from the base it just used, wrapping round: with three bases, index 2 leads
  // to 0. If the channel was reloaded meanwhile, the pointers differ and the new preferred base is
  // used. count is never zero, since load() erases a channel without bases.
  const std::size_t index = previous != nullptr && previous->channel == channel
                                ? (previous->index + 1) % count
                                : channel->preferred.load(std::memory_order_relaxed) % count;
  return Route{channel->bases[index] + std::string(parts->rest), channel, index};
}

std::string ChannelTable::keyOfBase(std::string_view baseUrl) const {
  const auto origin = originOf(baseUrl);
  if (!origin) return {};
  std::lock_guard lock(m_mutex);
  for (const auto& [key, channel] : m_channels)
    for (const std::string& base : channel->bases)
      if (originOf(base) == origin) return key;
  return {};
}

void ChannelTable::reportOutcome(const Route& route, bool reachable) {
  if (!route.channel) return;
  auto& preferred = route.channel->preferred;
  if (reachable) {
    preferred.store(route.index, std::memory_order_relaxed);
    return;
  }
  // The index moves only if it still names the failed base. When two requests fail on base 0, the
  // first sets 1 and the second changes nothing, so base 1 is not skipped.
  std::size_t expected = route.index;
  preferred.compare_exchange_strong(expected, (route.index + 1) % route.channel->bases.size(),
                                    std::memory_order_relaxed);
}

}  // namespace harbor::wirekit
