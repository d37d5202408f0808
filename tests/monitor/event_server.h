// The dev backend's event service on a loopback port chosen at run time, served on its own thread.
#pragma once

#include <httplib.h>

#include <string>
#include <thread>

#include "devserver/events_service.h"

namespace harbor::monitor {

class EventServer {
 public:
  EventServer() {
    service.Register(m_server);
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
  }
  ~EventServer() {
    service.ReleaseStalled();
    m_server.stop();
    m_thread.join();
  }
  EventServer(const EventServer&) = delete;
  EventServer& operator=(const EventServer&) = delete;

  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

  devserver::EventService service;

 private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
};

}  // namespace harbor::monitor
