// The dev backend with its event service on a loopback port chosen at run time.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "devserver/dev_server.h"
#include "devserver/events_service.h"

namespace harbor::monitor {

class EventServer {
 public:
  EventServer() : service(m_server.Add(std::make_unique<devserver::EventService>())) {
    std::string error;
    if (!m_server.Start(0, &error)) throw std::runtime_error("Failed to start the dev backend: " + error);
  }
  EventServer(const EventServer&) = delete;
  EventServer& operator=(const EventServer&) = delete;

  std::string baseUrl() const { return m_server.baseUrl(); }
  devserver::DevServer& backend() { return m_server; }

 private:
  devserver::DevServer m_server;

 public:
  devserver::EventService& service;
};

}  // namespace harbor::monitor
