// The local development CDN: a loopback HTTP server that serves content release folders by path,
// honours Range requests and fails on purpose (refused hosts, error answers, stalls, short bodies).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace harbor::devserver {

// A planned failure for requests whose path contains `pathContains` (empty: every path).
struct Fault {
  enum class Kind {
    Status,       // answer `status` with a short text body
    Stall,        // pause `seconds` after `afterBytes` body bytes, then go on
    CutShort,     // announce the whole length but close after `afterBytes` body bytes
    IgnoreRange,  // answer 200 with the whole file, whatever Range asks
  };
  Kind kind = Kind::Status;
  std::string pathContains;
  int status = 500;
  double seconds = 0;
  std::uint64_t afterBytes = 0;
  int times = -1;  // requests it still applies to; -1: every one
};

// One request as the server saw it.
struct RequestRecord {
  std::string method;
  std::string path;
  std::string host;  // the Host header without the port
  std::map<std::string, std::string> headers;  // lower-case names
  int status = 0;
};

// Thread-safe: the server answers on its own threads while tests change faults from theirs.
class DevServer {
 public:
  // Serves GET /<relative path> from below `root`.
  explicit DevServer(std::string root);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Binds 127.0.0.1 on `port` (0: a free port chosen by the system) and serves on a background
  // thread. False, with `error` set, when the port cannot be bound.
  bool Start(int port = 0, std::string* error = nullptr);
  void Stop();
  int port() const { return m_port; }
  // "http://127.0.0.1:<port>"
  std::string baseUrl() const;

  // Requests whose Host is `host` get 503 Service Unavailable.
  void RefuseHost(std::string host);
  void AddFault(Fault fault);
  // Removes every fault and refused host.
  void ClearFaults();

  std::vector<RequestRecord> requests() const;
  std::size_t CountRequests(std::string_view pathContains) const;
  void ClearRequests();

  // Control over HTTP, so another process can plan failures of a running server:
  // POST /__devserver/faults with {"kind": "status"|"stall"|"cut"|"ignoreRange", "path": "...",
  // "status": 500, "seconds": 2, "afterBytes": 100, "times": 2}; POST /__devserver/refuse with
  // {"host": "localhost"}; DELETE /__devserver/faults; GET /__devserver/requests.
  static constexpr std::string_view kControlPrefix = "/__devserver/";

 private:
  void Serve(const httplib::Request& request, httplib::Response& response);
  void ServeFile(const httplib::Request& request, httplib::Response& response, const std::string& path);
  void Control(const httplib::Request& request, httplib::Response& response);
  // Takes the first fault of that kind that applies to `path`, counting it down.
  bool TakeFault(Fault::Kind kind, const std::string& path, Fault* taken);
  bool IsRefused(const std::string& host) const;
  void Record(const httplib::Request& request, int status);

  std::string m_root;
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  int m_port = 0;
  std::shared_ptr<std::atomic<bool>> m_stopping;  // seen by stalled answers still being sent

  mutable std::mutex m_lock;
  std::vector<Fault> m_faults;
  std::vector<std::string> m_refusedHosts;
  std::vector<RequestRecord> m_requests;
};

}  // namespace harbor::devserver
