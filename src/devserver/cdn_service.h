// The content CDN of the development backend: serves release folders by path below a URL prefix,
// honours Range requests and fails on purpose (refused hosts, error answers, stalls, short bodies).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/dev_server.h"

namespace httplib {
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

// Thread-safe: faults may be planned from any thread while the server answers.
class CdnService : public DevService {
 public:
  // GET <prefix>/<relative path> serves the file below `root`. The prefix starts with "/" and has
  // no trailing "/" ("/cdn"); empty serves from the server's root.
  CdnService(std::string root, std::string prefix = "/cdn");

  std::string_view name() const override { return "cdn"; }
  void Mount(httplib::Server& server) override;
  void Stopping() override;

  const std::string& prefix() const { return m_prefix; }
  // Requests whose Host is `host` get 503 Service Unavailable and a closed connection.
  void RefuseHost(std::string host);
  void AddFault(Fault fault);
  // Removes every fault and refused host.
  void ClearFaults();

  // Control over HTTP, so another process can plan failures of a running server:
  // POST /__devserver/cdn/faults with {"kind": "status"|"stall"|"cut"|"ignoreRange", "path": "...",
  // "status": 500, "seconds": 2, "afterBytes": 100, "times": 2}; POST /__devserver/cdn/refuse with
  // {"host": "localhost"}; DELETE /__devserver/cdn/faults.
  static constexpr std::string_view kControlPrefix = "/__devserver/cdn/";

 private:
  void Serve(const httplib::Request& request, httplib::Response& response);
  void ServeFile(const httplib::Request& request, httplib::Response& response, const std::string& path);
  void Control(const httplib::Request& request, httplib::Response& response);
  // Takes the first fault of that kind that applies to `path`, counting it down.
  bool TakeFault(Fault::Kind kind, const std::string& path, Fault* taken);
  bool IsRefused(const std::string& host) const;

  std::string m_root;
  std::string m_prefix;
  std::shared_ptr<std::atomic<bool>> m_stopping;  // seen by stalled answers still being sent

  mutable std::mutex m_lock;
  std::vector<Fault> m_faults;
  std::vector<std::string> m_refusedHosts;
};

}  // namespace harbor::devserver
