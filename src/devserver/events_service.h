// The local dev backend's event endpoint: parses every posted batch of event records, keeps its
// records, answers success, and can be told to fail or to stall. A batch re-sent under the same
// message id (the "Message-Id" header) with the same records is counted once; a different batch
// under a message id already kept is refused (409), so a client that reuses ids shows.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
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

struct EventBatch {
  std::uint64_t messageId = 0;  // 0: the request named none
  long long cTime = 0;
  std::string token;
  // Each record's members; values that are not strings keep their JSON text.
  std::vector<std::map<std::string, std::string>> records;
};

// Thread-safe: handlers run on the server's threads, the controls and readers on any thread.
class EventService : public DevService {
 public:
  explicit EventService(std::string path = "/dotJSON") : m_path(std::move(path)) {}
  ~EventService() override { ReleaseStalled(); }
  EventService(const EventService&) = delete;
  EventService& operator=(const EventService&) = delete;

  std::string_view name() const override { return "events"; }
  // Adds the endpoint (POST at the path) and the controls below.
  void Mount(httplib::Server& server) override;
  // Stalled answers end so the server can stop.
  void Stopping() override { ReleaseStalled(); }
  const std::string& path() const { return m_path; }

  // A failing service answers 500 and keeps nothing.
  void SetFailing(bool failing);
  // A stalling service keeps what arrives but holds every answer until stalling ends.
  void SetStalling(bool stalling);
  void ReleaseStalled() { SetStalling(false); }
  // A batch with a record whose "msg" holds the text is refused (422) and nothing of it kept, as
  // a validating server refuses what it cannot take; empty: none.
  void SetRefusing(std::string msgPart);

  std::vector<EventBatch> batches() const;  // accepted batches in arrival order, duplicates once
  std::size_t recordCount() const;
  std::size_t duplicateCount() const;
  std::size_t conflictCount() const;  // batches refused for a message id that carries another batch
  std::size_t requestCount() const;  // every POST, also failed, malformed and duplicate ones
  // Waits until at least `count` POSTs arrived; false on time-out.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  // Waits until at least `count` POSTs were answered (a stalled one once released); false on time-out.
  bool WaitForAnswers(std::size_t count, std::chrono::milliseconds timeout) const;

  // Control over HTTP, for tools in other processes: POST /__devserver/events/fail and
  // POST /__devserver/events/stall with {"on": true|false}; GET /__devserver/events/batches
  // answers {"batches": [{"messageId", "c_time", "token", "records"}], "duplicates", "conflicts",
  // "requests"}.
  static constexpr std::string_view kControlPrefix = "/__devserver/events/";

 private:
  void Control(const httplib::Request& request, httplib::Response& response);
  std::string BatchesJson() const;
  // Status code and text of the answer.
  std::pair<int, std::string> Accept(const std::string& body, const std::string& messageIdHeader);
  void HoldWhileStalling();
  void CountAnswer();

  std::string m_path;
  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  bool m_failing = false;
  bool m_stalling = false;
  std::string m_refusing;
  std::vector<EventBatch> m_batches;
  std::size_t m_duplicates = 0;
  std::size_t m_conflicts = 0;
  std::size_t m_requests = 0;
  std::size_t m_answers = 0;
};

}  // namespace harbor::devserver
