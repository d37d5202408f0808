// The API side of the local development backend: a signed HTTP API that checks every signature the
// way the game's servers do, a UDP endpoint that checks datagram digests and echoes message ids, and
// a file endpoint with byte ranges and planned faults for download tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devserver/dev_server.h"
#include "net/signing/request_signing.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace harbor::devserver {

// What the HTTP API decided about one request.
struct ApiCall {
  std::string method;
  std::string path;
  int status = 0;
  std::string reason;  // why it was refused, empty when accepted
};

// One request of the file endpoint.
struct DownloadRecord {
  std::string name;
  std::string range;  // the Range header as it arrived, empty when none
  int status = 0;
};

// A planned failure of the file endpoint for files whose name contains `nameContains`.
struct DownloadFault {
  enum class Kind {
    IgnoreRange,  // answer 200 with the whole file, whatever Range asks
    CutShort,     // announce the whole answer but close after `afterBytes` body bytes
  };
  Kind kind = Kind::IgnoreRange;
  std::string nameContains;
  std::uint64_t afterBytes = 0;
  int times = -1;  // requests it still applies to; -1: every one
};

// Thread-safe: the routes run on the HTTP server's threads and the UDP endpoint on its own thread,
// while tests change the clock, files and faults from theirs.
//
// Routes (Mount; add it after services with their own "/api/" routes, which its catch-all would hide):
//   POST|GET /api/<anything>  signed API calls. The user id is read from the "User-Id" header (0 when
//       absent). A date more than `allowedSkewSeconds` from the server clock gets 400 with a
//       "server-time" header; a missing, malformed or wrong signature gets 401. An accepted call gets
//       200, the request body echoed, and "server-time".
//   GET /download/<name>  a registered file, with single byte ranges (206, 416) and the faults above.
//   GET /avatars/<name>.png  a player's picture: a 16 x 16 PNG whose colours follow the name
//       (letters, digits, '-' and '_'), for the client's URL images.
// UDP: a datagram is <8-byte message id><8-byte user id, little-endian><body><16-byte digest>, the body
//   length counted in the digest being the body's size. The reply is the message id followed by "OK"
//   and the body, or by "BAD-DIGEST"; datagrams shorter than 32 bytes get no reply.
// The picture that GET /avatars/<name>.png answers.
inline constexpr int kAvatarSize = 16;
std::string AvatarPng(const std::string& name);

class ApiService : public DevService {
 public:
  ApiService(net::SigningKeys keys, std::int64_t allowedSkewSeconds = 300);
  ~ApiService() override;
  ApiService(const ApiService&) = delete;
  ApiService& operator=(const ApiService&) = delete;

  std::string_view name() const override { return "api"; }
  // Adds the HTTP routes; called once before the server starts.
  void Mount(httplib::Server& server) override;
  // Ends the UDP endpoint.
  void Stopping() override;

  // Binds the UDP endpoint on 127.0.0.1:`port` (0: chosen by the system) and serves it on a thread.
  bool StartUdp(int port = 0, std::string* error = nullptr);
  int udpPort() const { return m_udpPort; }
  // Sends `datagram` unasked to the peer that sent the last datagram; false when none did yet.
  bool PushDatagram(const std::string& datagram);
  int acceptedDatagrams() const { return m_acceptedDatagrams.load(); }
  int rejectedDatagrams() const { return m_rejectedDatagrams.load(); }

  // The server clock in Unix seconds: the system clock plus this offset.
  void SetClockOffset(std::int64_t seconds) { m_clockOffset.store(seconds); }
  std::int64_t Now() const;

  void AddFile(std::string name, std::string content);
  void AddFault(DownloadFault fault);
  std::vector<ApiCall> calls() const;
  std::vector<DownloadRecord> downloads() const;

 private:
  void ServeApi(const httplib::Request& request, httplib::Response& response);
  void ServeDownload(const httplib::Request& request, httplib::Response& response);
  bool TakeFault(DownloadFault::Kind kind, const std::string& name, DownloadFault* taken);
  void ServeUdp();
  std::string AnswerDatagram(const std::string& datagram);

  const net::SigningKeys m_keys;
  const std::int64_t m_allowedSkew;
  std::atomic<std::int64_t> m_clockOffset{0};

  mutable std::mutex m_lock;
  std::vector<ApiCall> m_calls;
  std::map<std::string, std::string, std::less<>> m_files;
  std::vector<DownloadFault> m_faults;
  std::vector<DownloadRecord> m_downloads;

  int m_udpSocket = -1;
  int m_udpPort = 0;
  std::atomic<bool> m_udpStop{false};
  std::thread m_udpThread;
  std::mutex m_peerLock;
  std::vector<unsigned char> m_lastPeer;  // sockaddr bytes of the last sender
  std::atomic<int> m_acceptedDatagrams{0};
  std::atomic<int> m_rejectedDatagrams{0};
};

}  // namespace harbor::devserver
