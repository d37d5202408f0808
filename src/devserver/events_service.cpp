/*
 * Takes posted event batches, decides the answer to each and keeps the accepted ones in memory for
 * readers and control requests. A POST passes through Accept, which parses and judges it,
 * HoldWhileStalling, which may delay a 200, and CountAnswer. One mutex guards the switches, the
 * kept batches and the counters; one condition variable wakes both held answers and threads
 * waiting for a count. Each of those steps locks the non-recursive mutex itself, so none may be
 * called with it held.
 */
#include "devserver/events_service.h"

#include <httplib.h>

#include <charconv>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "engine/log.h"

namespace harbor::devserver {
namespace {

std::string JsonText(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return {buffer.GetString(), buffer.GetSize()};
}

// Throws std::invalid_argument naming what is malformed.
EventBatch ParseBatch(const std::string& body) {
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseValidateEncodingFlag>(body.data(), body.size());
  // Tested before the general parse error, which would otherwise hide the encoding message.
  if (doc.HasParseError() && doc.GetParseError() == rapidjson::kParseErrorStringInvalidEncoding)
    throw std::invalid_argument("the body is not valid UTF-8");
  if (doc.HasParseError() || !doc.IsObject()) throw std::invalid_argument("the body is not a JSON object");
  auto data = doc.FindMember("data");
  auto cTime = doc.FindMember("c_time");
  auto token = doc.FindMember("token");
  // A missing member yields MemberEnd, which must not be dereferenced, so each test compares the
  // iterator first.
  if (data == doc.MemberEnd() || !data->value.IsArray()) throw std::invalid_argument("'data' is not an array");
  if (cTime == doc.MemberEnd() || !cTime->value.IsInt64()) throw std::invalid_argument("'c_time' is not a number");
  if (token == doc.MemberEnd() || !token->value.IsString()) throw std::invalid_argument("'token' is not a string");
  EventBatch batch;
  batch.cTime = cTime->value.GetInt64();
  batch.token = token->value.GetString();
  for (const auto& record : data->value.GetArray()) {
    if (!record.IsObject()) throw std::invalid_argument("a record is not an object");
    auto& fields = batch.records.emplace_back();
    // Strings are stored without quotes and other values as JSON text: {"msg": "a", "n": 5}
    // becomes msg -> a, n -> 5. The number 5 and the string "5" therefore compare equal in Accept.
    for (const auto& member : record.GetObject())
      fields[member.name.GetString()] = member.value.IsString() ? member.value.GetString() : JsonText(member.value);
  }
  return batch;
}

}  // namespace

void EventService::Mount(httplib::Server& server) {
  server.Post(m_path, [this](const httplib::Request& request, httplib::Response& response) {
    const auto [status, text] = Accept(request.body, request.get_header_value("Message-Id"));
    // Accept has released the lock and already kept the batch, so a held client's records are
    // visible before its answer. Only a 200 is held; refusals go out at once.
    if (status == 200) HoldWhileStalling();
    CountAnswer();
    response.status = status;
    response.set_content(text, "application/json");
  });
  auto control = [this](const httplib::Request& request, httplib::Response& response) { Control(request, response); };
  const std::string controlPattern = std::string(kControlPrefix) + ".*";
  server.Post(controlPattern, control);
  server.Get(controlPattern, control);
}

void EventService::Control(const httplib::Request& request, httplib::Response& response) {
  // The route pattern guarantees the prefix, so substr stays in range: "/__devserver/events/fail"
  // leaves "fail".
  const std::string what = request.path.substr(kControlPrefix.size());
  if (what == "batches" && request.method == "GET") {
    response.set_content(BatchesJson(), "application/json");
    return;
  }
  if ((what == "fail" || what == "stall") && request.method == "POST") {
    rapidjson::Document doc;
    doc.Parse(request.body.c_str(), request.body.size());
    // The order matters: doc["on"] may be read only once the body is known to be an object with
    // that member.
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("on") || !doc["on"].IsBool()) {
      response.status = 400;
      response.set_content("expected {\"on\": true|false}", "text/plain");
      return;
    }
    if (what == "fail") SetFailing(doc["on"].GetBool());
    else SetStalling(doc["on"].GetBool());
    response.set_content("{}", "application/json");
    return;
  }
  response.status = 404;
  response.set_content("unknown control request", "text/plain");
}

std::string EventService::BatchesJson() const {
  rapidjson::Document doc(rapidjson::kObjectType);
  auto& alloc = doc.GetAllocator();
  rapidjson::Value list(rapidjson::kArrayType);
  std::lock_guard lock(m_lock);
  for (const EventBatch& batch : m_batches) {
    rapidjson::Value records(rapidjson::kArrayType);
    for (const auto& record : batch.records) {
      rapidjson::Value fields(rapidjson::kObjectType);
      // Keys and values are copied into the document's allocator. Every value comes out as a JSON
      // string, so a posted 5 is listed as "5".
      for (const auto& [key, value] : record)
        fields.AddMember(rapidjson::Value(key.c_str(), alloc), rapidjson::Value(value.c_str(), alloc), alloc);
      records.PushBack(fields, alloc);
    }
    rapidjson::Value entry(rapidjson::kObjectType);
    entry.AddMember("messageId", batch.messageId, alloc);
    // rapidjson takes int64_t and uint64_t, which need not be the same types as long long and
    // size_t, hence the casts here and below.
    entry.AddMember("c_time", static_cast<std::int64_t>(batch.cTime), alloc);
    entry.AddMember("token", rapidjson::Value(batch.token.c_str(), alloc), alloc);
    entry.AddMember("records", records, alloc);
    list.PushBack(entry, alloc);
  }
  doc.AddMember("batches", list, alloc);
  doc.AddMember("duplicates", static_cast<std::uint64_t>(m_duplicates), alloc);
  doc.AddMember("conflicts", static_cast<std::uint64_t>(m_conflicts), alloc);
  doc.AddMember("requests", static_cast<std::uint64_t>(m_requests), alloc);
  return JsonText(doc);
}

std::pair<int, std::string> EventService::Accept(const std::string& body, const std::string& messageIdHeader) {
  std::lock_guard lock(m_lock);
  ++m_requests;
  // Counted and announced before any check, so WaitForRequests also sees requests that are then
  // refused.
  m_changed.notify_all();
  if (m_failing) return {500, R"({"ok":false,"error":"told to fail"})"};
  std::uint64_t id = 0;
  if (!messageIdHeader.empty()) {
    const auto* end = messageIdHeader.data() + messageIdHeader.size();
    // The whole header must be digits: "12" gives 12, while "12x" stops at the x and is answered
    // 400.
    if (std::from_chars(messageIdHeader.data(), end, id).ptr != end) return {400, R"({"ok":false,"error":"bad Message-Id"})"};
  }
  EventBatch batch;
  try {
    batch = ParseBatch(body);
  } catch (const std::invalid_argument& e) {
    // The message goes into the JSON unescaped, so the texts thrown by ParseBatch must contain no
    // double quote or backslash.
    return {400, std::string(R"({"ok":false,"error":")") + e.what() + "\"}"};
  }
  batch.messageId = id;
  // The empty test is needed because find("") matches every string. This check precedes the
  // duplicate search, so even a re-sent batch that was kept earlier can get 422.
  if (!m_refusing.empty())
    for (const auto& record : batch.records)
      if (auto msg = record.find("msg"); msg != record.end() && msg->second.find(m_refusing) != std::string::npos)
        return {422, R"({"ok":false,"error":"a record is refused"})"};
  for (const auto& known : m_batches) {
    if (id == 0 || known.messageId != id) continue;
    // Only the records are compared; a re-send with a new c_time or token still counts as a
    // duplicate, and the first copy stays.
    if (known.records == batch.records) {
      ++m_duplicates;
      return {200, R"({"ok":true,"duplicate":true})"};
    }
    ++m_conflicts;
    engine::Log::Warning("[DevServer][Events] Refused the batch under message id " + std::to_string(id) +
                         ": that id already carries a different batch (" + std::to_string(known.records.size()) +
                         " records kept, " + std::to_string(batch.records.size()) + " sent).");
    return {409, R"({"ok":false,"error":"message id already carries a different batch"})"};
  }
  m_batches.push_back(std::move(batch));
  return {200, R"({"ok":true})"};
}

void EventService::HoldWhileStalling() {
  std::unique_lock lock(m_lock);
  // Waiting releases the mutex, so other requests and SetStalling can proceed. Without a stall the
  // condition already holds and this returns at once.
  m_changed.wait(lock, [this] { return !m_stalling; });
}

void EventService::CountAnswer() {
  std::lock_guard lock(m_lock);
  ++m_answers;
  m_changed.notify_all();
}

void EventService::SetRefusing(std::string msgPart) {
  std::lock_guard lock(m_lock);
  // Affects later requests only; batches already kept stay.
  m_refusing = std::move(msgPart);
}

void EventService::SetFailing(bool failing) {
  std::lock_guard lock(m_lock);
  m_failing = failing;
}

void EventService::SetStalling(bool stalling) {
  std::lock_guard lock(m_lock);
  m_stalling = stalling;
  // Wakes every held answer; each rechecks m_stalling and leaves only if it is now false.
  m_changed.notify_all();
}

std::vector<EventBatch> EventService::batches() const {
  std::lock_guard lock(m_lock);
  return m_batches;
}

std::size_t EventService::recordCount() const {
  std::lock_guard lock(m_lock);
  std::size_t count = 0;
  for (const auto& batch : m_batches) count += batch.records.size();
  return count;
}

std::size_t EventService::duplicateCount() const {
  std::lock_guard lock(m_lock);
  return m_duplicates;
}

std::size_t EventService::conflictCount() const {
  std::lock_guard lock(m_lock);
  return m_conflicts;
}

std::size_t EventService::requestCount() const {
  std::lock_guard lock(m_lock);
  return m_requests;
}

bool EventService::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_lock);
  // The count runs from construction and never falls, so a number already reached returns true
  // immediately. On time-out the result is the condition's final value.
  return m_changed.wait_for(lock, timeout, [&] { return m_requests >= count; });
}

bool EventService::WaitForAnswers(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_lock);
  // An answer is counted just before its text is handed to the library, so true does not prove
  // that the client has received it.
  return m_changed.wait_for(lock, timeout, [&] { return m_answers >= count; });
}

}  // namespace harbor::devserver
