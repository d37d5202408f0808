#include "monitor/event_transport.h"

#include <httplib.h>

#include "engine/engine.h"
#include "engine/log.h"

namespace harbor::monitor {
namespace {

std::unique_ptr<EventTransport>& Installed() {
  static std::unique_ptr<EventTransport> transport;
  return transport;
}

// Splits "http://host:port/path?q" into the part before the path and the path.
std::pair<std::string, std::string> SplitUrl(const std::string& url) {
  const std::size_t scheme = url.find("://");
  const std::size_t path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (path == std::string::npos) return {url, "/"};
  return {url.substr(0, path), url.substr(path)};
}

}  // namespace

EventTransport* EventTransport::Instance() { return Installed().get(); }
void EventTransport::Install(std::unique_ptr<EventTransport> transport) { Installed() = std::move(transport); }

HttpEventTransport::HttpEventTransport(std::map<std::string, std::string> channelBaseUrls)
    : m_channels(std::move(channelBaseUrls)) {}

std::uint64_t HttpEventTransport::GenerateMessageId() {
  engine::Preferences& prefs = engine::Engine::Get().prefs();
  const auto next = static_cast<std::uint32_t>(prefs.GetInt(MessageIdKey, 0)) + 1u;
  prefs.SetInt(MessageIdKey, static_cast<int>(next));
  return next;
}

std::string HttpEventTransport::Resolve(const std::string& url) const {
  const auto [origin, path] = SplitUrl(url);
  auto it = m_channels.find(origin);
  return it == m_channels.end() ? url : it->second + path;
}

void HttpEventTransport::Send(EventPost post, Answer answer) {
  engine::Engine& engine = engine::Engine::Get();
  post.url = Resolve(post.url);
  engine::MainThreadDispatcher& dispatcher = engine.dispatcher();
  // Runs on a worker thread; it owns the post and hands the answer back to the main thread.
  auto exchange = [post = std::move(post), answer = std::move(answer), &dispatcher]() mutable {
    const auto [origin, path] = SplitUrl(post.url);
    bool succeeded = false;
    try {
      httplib::Client client(origin);
      const auto limit = std::chrono::milliseconds(post.timeoutMs);
      client.set_connection_timeout(limit);
      client.set_read_timeout(limit);
      client.set_write_timeout(limit);
      httplib::Headers headers;
      std::string contentType = "application/octet-stream";
      for (const auto& [key, value] : post.headers) {
        if (key == "Content-Type") contentType = value;
        else headers.emplace(key, value);
      }
      const auto result = client.Post(path, headers, post.body, contentType);
      succeeded = result && result->status >= 200 && result->status < 300;
    } catch (const std::exception&) {
      succeeded = false;  // an unusable URL is a failed exchange
    }
    dispatcher.Post([answer = std::move(answer), succeeded] { answer(succeeded); });
  };
  engine.workers().Post(std::move(exchange));
}

}  // namespace harbor::monitor
