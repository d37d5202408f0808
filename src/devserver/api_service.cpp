/*
 * Answers signed API calls, file downloads and avatar pictures over HTTP, and digest-checked
 * datagrams over UDP. The HTTP handlers set up by Mount log what they decide under m_lock, which
 * also guards the files and planned faults that other threads add. The UDP side has its own
 * thread, started by StartUdp and joined by Stopping; it keeps the last sender's address under
 * m_peerLock so that PushDatagram can write to it. Signature dates are judged against Now, the
 * system clock plus an adjustable offset.
 */
#include "devserver/api_service.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "devserver/api_signature_check.h"
#include "engine/texture.h"

namespace harbor::devserver {

namespace {

constexpr std::size_t kDatagramHead = 16;  // message id + user id
constexpr std::size_t kDigestBytes = 16;

}  // namespace

ApiService::ApiService(net::SigningKeys keys, std::int64_t allowedSkewSeconds)
    : m_keys(std::move(keys)), m_allowedSkew(allowedSkewSeconds) {}

ApiService::~ApiService() { Stopping(); }

std::int64_t ApiService::Now() const {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(now).count() + m_clockOffset.load();
}

// The handlers keep a pointer to this service, so it must outlive the server's use of them.
// httplib takes the first registered pattern that matches, which makes the order of mounting
// matter.
void ApiService::Mount(httplib::Server& server) {
  const auto api = [this](const httplib::Request& request, httplib::Response& response) { ServeApi(request, response); };
  server.Post("/api/.*", api);
  server.Get("/api/.*", api);
  // The name may contain slashes: "/download/a/b.bin" looks up "a/b.bin".
  server.Get("/download/(.+)", [this](const httplib::Request& request, httplib::Response& response) {
    ServeDownload(request, response);
  });
  server.Get(R"(/avatars/([A-Za-z0-9_-]+)\.png)", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(AvatarPng(request.matches[1]), "image/png");
  });
}

std::string AvatarPng(const std::string& name) {
  // A face colour and a darker border from the name's bytes, so that avatars differ by player.
  std::uint32_t hash = 2166136261u;
  // Unsigned arithmetic wraps, so a name of any length ends in 32 bits, and the same name gives
  // the same colours on every run.
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  // Each channel takes seven bits of the hash and lies between 96 and 96 + 127 = 223. The border
  // halves it, which gives 48 to 111 and keeps it darker than the face.
  const std::uint8_t face[4] = {static_cast<std::uint8_t>(96 + (hash & 127)), static_cast<std::uint8_t>(96 + ((hash >> 8) & 127)),
                                static_cast<std::uint8_t>(96 + ((hash >> 16) & 127)), 255};
  const std::uint8_t border[4] = {static_cast<std::uint8_t>(face[0] / 2), static_cast<std::uint8_t>(face[1] / 2),
                                  static_cast<std::uint8_t>(face[2] / 2), 255};
  engine::Texture2D avatar;
  avatar.width = kAvatarSize;
  avatar.height = kAvatarSize;
  for (int y = 0; y < kAvatarSize; ++y) {
    for (int x = 0; x < kAvatarSize; ++x) {
      const bool edge = x == 0 || y == 0 || x == kAvatarSize - 1 || y == kAvatarSize - 1;
      avatar.pixels.insert(avatar.pixels.end(), edge ? border : face, (edge ? border : face) + 4);
    }
  }
  return avatar.EncodePng().value_or("");
}

void ApiService::ServeApi(const httplib::Request& request, httplib::Response& response) {
  const SignatureCheck check = CheckSignature(request, m_keys, Now(), m_allowedSkew);
  // Sent with refusals too, so that a client refused for its date can read the server's clock.
  response.set_header("server-time", std::to_string(Now()));
  response.status = check.status;
  if (check.ok()) {
    response.set_content(request.body, "application/octet-stream");
  } else {
    response.set_content(check.reason, "text/plain");
  }
  std::lock_guard lock(m_lock);
  m_calls.push_back({request.method, request.path, check.status, check.reason});
}

void ApiService::ServeDownload(const httplib::Request& request, httplib::Response& response) {
  const std::string name = request.matches[1];
  std::string content;
  {
    std::lock_guard lock(m_lock);
    const auto found = m_files.find(name);
    const bool range = request.has_header("Range");
    // Recorded before the answer is chosen, so a file that exists is logged with status 0 and not
    // with the 200 or 206 sent later.
    m_downloads.push_back({name, range ? request.get_header_value("Range") : std::string(), found == m_files.end() ? 404 : 0});
    if (found == m_files.end()) {
      response.status = 404;
      response.set_content("no such file", "text/plain");
      return;
    }
    // Copied under the lock, because AddFile may replace the entry while the answer is still being
    // sent.
    content = found->second;
  }
  // The providers below run after this method has returned, so they share ownership of the
  // content.
  auto shared = std::make_shared<std::string>(std::move(content));
  DownloadFault fault;
  if (TakeFault(DownloadFault::Kind::IgnoreRange, name, &fault)) {
    // A chunked answer keeps httplib from applying the range.
    response.status = 200;
    // httplib calls this again with the number of bytes already written as the offset, until
    // done() ends the answer.
    response.set_chunked_content_provider("application/octet-stream", [shared](std::size_t offset, httplib::DataSink& sink) {
      if (offset < shared->size()) return sink.write(shared->data() + offset, shared->size() - offset);
      sink.done();
      return true;
    });
    return;
  }
  if (TakeFault(DownloadFault::Kind::CutShort, name, &fault)) {
    // httplib applies a single range itself and hands the range's offsets to the provider.
    const std::size_t limit = static_cast<std::size_t>(fault.afterBytes);
    // Counts body bytes, not file offsets, so the limit also holds for a range. With a limit of 10
    // and a range starting at 40, the first call sends bytes 40 to 49 and the next one returns
    // false. An answer no longer than the limit arrives whole.
    auto sent = std::make_shared<std::size_t>(0);
    response.set_content_provider(shared->size(), "application/octet-stream",
                                  [shared, limit, sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                    if (*sent >= limit) return false;  // closes the connection mid-body
                                    const std::size_t piece = std::min(length, limit - *sent);
                                    *sent += piece;
                                    return sink.write(shared->data() + offset, piece);
                                  });
    return;
  }
  response.set_content(*shared, "application/octet-stream");
}

bool ApiService::TakeFault(DownloadFault::Kind kind, const std::string& name, DownloadFault* taken) {
  std::lock_guard lock(m_lock);
  for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
    // Faults are tried in the order they were added, and an empty nameContains matches every name.
    if (it->kind != kind || name.find(it->nameContains) == std::string::npos) continue;
    *taken = *it;
    // Only a positive count runs down: a fault with times 2 serves two requests and is then
    // removed, while -1 stays. The erase invalidates the iterator, so the method must return right
    // after it.
    if (it->times > 0 && --it->times == 0) m_faults.erase(it);
    return true;
  }
  return false;
}

void ApiService::AddFile(std::string name, std::string content) {
  std::lock_guard lock(m_lock);
  m_files[std::move(name)] = std::move(content);
}

void ApiService::AddFault(DownloadFault fault) {
  std::lock_guard lock(m_lock);
  m_faults.push_back(std::move(fault));
}

std::vector<ApiCall> ApiService::calls() const {
  std::lock_guard lock(m_lock);
  return m_calls;
}

std::vector<DownloadRecord> ApiService::downloads() const {
  std::lock_guard lock(m_lock);
  return m_downloads;
}

bool ApiService::StartUdp(int port, std::string* error) {
  // A running endpoint is kept as it is, whatever port is asked for now.
  if (m_udpSocket >= 0) return true;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t length = sizeof address;
  // For port 0 the system picks one, and getsockname writes the real number back into address.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The message reads errno before close can change it.
    if (error) *error = "Failed to bind 'udp://127.0.0.1:" + std::to_string(port) + "': " + std::strerror(errno) + ".";
    if (fd >= 0) close(fd);
    return false;
  }
  m_udpSocket = fd;
  m_udpPort = ntohs(address.sin_port);
  // The flag and the socket must be set before the thread starts, since it reads both. Clearing
  // the flag allows a new start after Stopping.
  m_udpStop = false;
  m_udpThread = std::thread([this] { ServeUdp(); });
  return true;
}

void ApiService::Stopping() {
  if (m_udpSocket < 0) return;
  // The thread is joined before the socket is closed, so it never polls a descriptor number the
  // system may have given to something else. A second call, as from the destructor, returns at the
  // top.
  m_udpStop = true;
  if (m_udpThread.joinable()) m_udpThread.join();
  close(m_udpSocket);
  m_udpSocket = -1;
}

void ApiService::ServeUdp() {
  std::vector<char> buffer(65536);
  while (!m_udpStop) {
    pollfd polled{m_udpSocket, POLLIN, 0};
    // The 20 ms timeout is what lets the loop notice m_udpStop when no datagram arrives.
    if (poll(&polled, 1, 20) <= 0) continue;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const ssize_t bytes =
        recvfrom(m_udpSocket, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (bytes < 0) continue;
    {
      std::lock_guard lock(m_peerLock);
      const auto* raw = reinterpret_cast<const unsigned char*>(&peer);
      // Kept even when the datagram is then rejected, so PushDatagram writes to the latest sender,
      // accepted or not.
      m_lastPeer.assign(raw, raw + peerLength);
    }
    const std::string reply = AnswerDatagram(std::string(buffer.data(), static_cast<std::size_t>(bytes)));
    if (!reply.empty())
      sendto(m_udpSocket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerLength);
  }
}

std::string ApiService::AnswerDatagram(const std::string& datagram) {
  // This check also keeps the subtractions below from wrapping around. In a datagram of 37 bytes
  // the payload takes 37 - 16 = 21, the body 21 - 16 = 5 and the digest starts at offset 21; the
  // reply is 8 + 2 + 5 = 15 bytes long.
  if (datagram.size() < kDatagramHead + kDigestBytes) {
    ++m_rejectedDatagrams;
    return {};
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(datagram.data());
  const std::size_t payloadBytes = datagram.size() - kDigestBytes;
  const std::uint64_t userId = net::LoadMessageId(bytes + 8);
  const auto bodyLength = static_cast<std::int32_t>(payloadBytes - kDatagramHead);
  const auto digest = net::SignDatagram({bytes, payloadBytes}, userId, bodyLength, m_keys);
  const std::string id = datagram.substr(0, 8);
  if (CRYPTO_memcmp(digest.data(), bytes + payloadBytes, kDigestBytes) != 0) {
    ++m_rejectedDatagrams;
    return id + "BAD-DIGEST";
  }
  ++m_acceptedDatagrams;
  return id + "OK" + datagram.substr(kDatagramHead, payloadBytes - kDatagramHead);
}

bool ApiService::PushDatagram(const std::string& datagram) {
  std::lock_guard lock(m_peerLock);
  if (m_lastPeer.empty() || m_udpSocket < 0) return false;
  // True means that the system took the whole datagram for sending, not that the peer received it.
  return sendto(m_udpSocket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(m_lastPeer.data()),
                static_cast<socklen_t>(m_lastPeer.size())) == static_cast<ssize_t>(datagram.size());
}

}  // namespace harbor::devserver
