#include "monitor/event_transport.h"

#include <httplib.h>

#include "engine/engine.h"
#include "engine/log.h"
#include "net/wirekit_manager.h"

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

EventTransport* EventTransport::Instance() {
  static NetworkManagerTransport networkManager;
  if (EventTransport* installed = Installed().get()) return installed;
  return net::WireKitManager::Instance ? &networkManager : nullptr;
}
void EventTransport::Install(std::unique_ptr<EventTransport> transport) { Installed() = std::move(transport); }

std::uint64_t NetworkManagerTransport::GenerateMessageId() {
  net::WireKitManager* manager = net::WireKitManager::Instance.get();
  return manager ? manager->GenerateMessageId() : 0;
}

void NetworkManagerTransport::Send(EventPost post, Answer answer) {
  // A manager that has not started, or has shut its library down (at teardown), sends nothing.
  net::WireKitManager* manager = net::WireKitManager::Instance.get();
  if (!manager || !manager->Working || !manager->Client) {
    answer(0);
    return;
  }
  net::GeneralHttpRequest* request =
      manager->CreateGeneralHttpRequest(post.messageId, std::move(post.url), "POST", post.timeoutMs, 0);
  for (auto& [name, value] : post.headers) request->SetHeader(name, std::move(value));
  request->SetRequestString(post.body);
  request->SetCallback([request, answer = std::move(answer)] {
    const bool answered = request->Rcode == net::ResultCode::Succeeded || request->Rcode == net::ResultCode::Not2xx;
    answer(answered ? request->Status : 0);
  });
  request->Send();
  // Out at once rather than with the next pump: a forced send comes as the app pauses or quits,
  // when no more frames may run.
  manager->FlushRequests();
}

HttpEventTransport::HttpEventTransport(std::map<std::string, std::string> channelBaseUrls)
    : m_channels(std::move(channelBaseUrls)) {
  m_sequence.Load(engine::Engine::Get().prefs());
}

std::uint64_t HttpEventTransport::GenerateMessageId() { return m_sequence.Next(engine::Engine::Get().prefs()); }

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
    int status = 0;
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
      if (result) status = result->status;
    } catch (const std::exception&) {
      status = 0;  // an unusable URL is an exchange without an answer
    }
    dispatcher.Post([answer = std::move(answer), status] { answer(status); });
  };
  engine.workers().Post(std::move(exchange));
}

}  // namespace harbor::monitor
