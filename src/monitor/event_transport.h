// What the error monitor needs of the network manager: message ids and one POST with headers
// whose answer (its HTTP status, or none) comes back on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/message_id_sequence.h"

namespace harbor::monitor {

struct EventPost {
  std::uint64_t messageId = 0;
  std::string url;  // a channel key and a path, or a full URL
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  unsigned timeoutMs = 8000;
};

// Main thread only.
class EventTransport {
 public:
  // Called once, on the main thread, with the answer's HTTP status, or 0 when none came (no
  // connection, time-out, no network); in a later frame, or at once when nothing could be sent.
  using Answer = std::function<void(int status)>;

  virtual ~EventTransport() = default;
  // The next id of the installation's message sequence.
  virtual std::uint64_t GenerateMessageId() = 0;
  virtual void Send(EventPost post, Answer answer) = 0;

  // The installed transport, else the network manager's while there is one, else null.
  static EventTransport* Instance();
  static void Install(std::unique_ptr<EventTransport> transport);
};

// Pooled general HTTP requests of the network manager (WireKitManager): the channel key resolves
// through the manager's channels, the answer comes in its per-frame pump, and message ids continue
// its sequence. Used while a network manager exists.
class NetworkManagerTransport final : public EventTransport {
 public:
  std::uint64_t GenerateMessageId() override;
  void Send(EventPost post, Answer answer) override;
};

// POSTs with cpp-httplib on the engine's worker pool, for tools and tests without a network manager, and hands the answer to the main thread
// through the engine's dispatcher. Channel keys ("http://event") are replaced by their base URL.
// Message ids continue the installation's sequence (as the network manager keeps it).
class HttpEventTransport final : public EventTransport {
 public:
  explicit HttpEventTransport(std::map<std::string, std::string> channelBaseUrls);
  std::uint64_t GenerateMessageId() override;
  void Send(EventPost post, Answer answer) override;
  // The URL a request goes to.
  std::string Resolve(const std::string& url) const;

 private:
  std::map<std::string, std::string> m_channels;
  net::MessageIdSequence m_sequence;
};

}  // namespace harbor::monitor
