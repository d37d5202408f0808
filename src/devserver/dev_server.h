// The local development backend: one loopback HTTP server on a port chosen at run time, to which
// services (the content CDN, later the API and event services) add their routes under their paths.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}  // namespace httplib

namespace harbor::devserver {

// One service of the backend. Mount runs once, before the server starts; the routes it adds run
// on the server's threads, so a service guards its own state.
class DevService {
 public:
  virtual ~DevService() = default;
  virtual std::string_view name() const = 0;
  virtual void Mount(httplib::Server& server) = 0;
  // Called before the server stops, so long answers (stalls) can end early.
  virtual void Stopping() {}
};

// One request as the server saw it.
struct RequestRecord {
  std::string method;
  std::string path;
  std::string host;                            // the Host header without the port, lower case
  std::map<std::string, std::string> headers;  // lower-case names
  int status = 0;
};

// Thread-safe: the server answers on its own threads while tests read its records from theirs.
class DevServer {
 public:
  DevServer();
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Services are added before Start; the server owns them. Returns the service.
  template <typename T>
  T& Add(std::unique_ptr<T> service) {
    T& added = *service;
    m_services.push_back(std::move(service));
    return added;
  }

  // Binds 127.0.0.1 on `port` (0: a free port chosen by the system) and serves on a background
  // thread. False, with `error` set, when the port cannot be bound.
  bool Start(int port = 0, std::string* error = nullptr);
  void Stop();
  bool running() const { return m_server != nullptr; }
  int port() const { return m_port; }
  // "http://127.0.0.1:<port>"
  std::string baseUrl() const;

  // Requests in the order their answers began; one is recorded before its answer is sent.
  std::vector<RequestRecord> requests() const;
  std::size_t CountRequests(std::string_view pathContains) const;
  void ClearRequests();

  // GET /__devserver/requests lists the records as JSON, for tools in other processes.
  static constexpr std::string_view kRequestsPath = "/__devserver/requests";

 private:
  std::vector<std::unique_ptr<DevService>> m_services;
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  std::shared_ptr<std::atomic<bool>> m_listenEnded;  // set by the server thread as it ends
  int m_port = 0;

  mutable std::mutex m_lock;
  std::vector<RequestRecord> m_requests;
};

// "localhost:8080" -> "localhost"; lower case.
std::string HostWithoutPort(std::string_view host);

}  // namespace harbor::devserver
