/*
 * Builds the JSON text of event records and turns batches of them into stored text and request
 * bodies. RecordWriter assembles a record entry by entry and passes each key and value through
 * AppendEscaped; after Finish the record is an opaque string. The stored forms keep it as a JSON
 * string, escaped a second time, so reading back yields the same text, while the request body
 * splices it in raw as an object. The readers accept a text completely or return nothing, so a
 * caller never receives half a queue.
 */
#include "monitor/event_record.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <utf8.h>

#include <array>

namespace harbor::monitor {

// Also the slow path of AppendEscaped, which needs valid UTF-8 before it hands the text to the
// JSON writer.
std::string ToValidUtf8(std::string_view text) { return utf8::replace_invalid(text); }

namespace {

// ASCII, the common case of keys and log texts, needs no UTF-8 check: escaped in one pass as the
// JSON writer does, runs without escapes appended at once. False, with `out` as it was, at the
// first byte outside ASCII.
enum ByteKind : unsigned char { kPlain, kEscaped, kBeyondAscii };

constexpr std::array<ByteKind, 256> kByteKinds = [] {
  std::array<ByteKind, 256> kinds{};
  for (int b = 0; b < 256; ++b)
    kinds[b] = b >= 0x80 ? kBeyondAscii : b < 0x20 || b == '"' || b == '\\' ? kEscaped : kPlain;
  return kinds;
}();

bool AppendEscapedAscii(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::size_t start = out.size();
  std::size_t plain = 0;  // the first byte not yet appended
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    const ByteKind kind = kByteKinds[byte];
    if (kind == kPlain) continue;
    if (kind == kBeyondAscii) {
      // Takes back the runs already appended, because AppendEscaped then writes the whole text
      // again from its start.
      out.resize(start);
      return false;
    }
    // Flushes the run before this byte. For a"b the quote is at i = 1: "a" is appended, plain
    // becomes 2, then the backslash and quote follow; "b" goes out after the loop.
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    out.push_back('\\');
    switch (c) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '\b': out.push_back('b'); break;
      case '\f': out.push_back('f'); break;
      case '\n': out.push_back('n'); break;
      case '\r': out.push_back('r'); break;
      case '\t': out.push_back('t'); break;
      default:
        out.append("u00");
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 15]);
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  return true;
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text) {
  if (AppendEscapedAscii(out, text)) return;
  const std::string valid = ToValidUtf8(text);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
  // Without the writer's quotes: callers write their own.
  out.append(buffer.GetString() + 1, buffer.GetSize() - 2);
}

void RecordWriter::Add(std::string_view key, std::string_view value) {
  if (!m_first) m_text += ", ";
  m_first = false;
  m_text.push_back('"');
  AppendEscaped(m_text, key);
  m_text += "\":\"";
  AppendEscaped(m_text, value);
  m_text.push_back('"');
}

// The entries are trusted to be escaped already. Empty input must return before the comma logic,
// or the next Add would start the object with a separator.
void RecordWriter::AddWritten(std::string_view entries) {
  if (entries.empty()) return;
  if (!m_first) m_text += ", ";
  m_first = false;
  m_text += entries;
}

// Callable only on an rvalue, since it moves the text out and leaves the writer spent.
std::string RecordWriter::Finish() && {
  m_text.push_back('}');
  return std::move(m_text);
}

std::string ToStoredForm(const ReqData& data) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("messageId");
  writer.Uint64(data.messageId);
  writer.Key("messageList");
  writer.StartArray();
  for (const auto& record : data.messageList) writer.String(record.data(), static_cast<rapidjson::SizeType>(record.size()));
  writer.EndArray();
  writer.EndObject();
  return {buffer.GetString(), buffer.GetSize()};
}

namespace {

// Rejects the whole batch if a field is missing or has the wrong type: an id of -1 or 1.5 is not a
// Uint64, and one record that is not a string discards the others too. An empty list is accepted.
std::optional<ReqData> BatchOf(const rapidjson::Value& doc) {
  if (!doc.IsObject()) return std::nullopt;
  auto id = doc.FindMember("messageId");
  auto list = doc.FindMember("messageList");
  if (id == doc.MemberEnd() || !id->value.IsUint64() || list == doc.MemberEnd() || !list->value.IsArray())
    return std::nullopt;
  ReqData data;
  data.messageId = id->value.GetUint64();
  for (const auto& record : list->value.GetArray()) {
    if (!record.IsString()) return std::nullopt;
    data.messageList.emplace_back(record.GetString(), record.GetStringLength());
  }
  return data;
}

}  // namespace

std::optional<ReqData> FromStoredForm(std::string_view text) {
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError()) return std::nullopt;
  return BatchOf(doc);
}

std::string ToStoredQueue(const std::vector<ReqData>& batches) {
  // An empty queue is "" and not "[]". FromStoredQueue reads "" as a parse error and returns none,
  // but reads "[]" as a valid queue without batches.
  if (batches.empty()) return {};
  std::string text = "[";
  for (const ReqData& batch : batches) {
    // A size above 1 means a batch already follows the opening bracket.
    if (text.size() > 1) text.push_back(',');
    text += ToStoredForm(batch);
  }
  text.push_back(']');
  return text;
}

std::optional<std::vector<ReqData>> FromStoredQueue(std::string_view text) {
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError()) return std::nullopt;
  std::vector<ReqData> batches;
  if (doc.IsObject()) {
    std::optional<ReqData> single = BatchOf(doc);
    if (!single) return std::nullopt;
    batches.push_back(std::move(*single));
    return batches;
  }
  if (!doc.IsArray()) return std::nullopt;
  for (const auto& item : doc.GetArray()) {
    std::optional<ReqData> batch = BatchOf(item);
    // One malformed batch voids the whole queue, including the batches read before it.
    if (!batch) return std::nullopt;
    batches.push_back(std::move(*batch));
  }
  return batches;
}

std::string BuildRequestBody(const ReqData& data, long long cTime, std::string_view token) {
  if (data.messageList.empty()) return {};
  // The fixed text takes 32 characters, which leaves 16 of the 48 for the time; each record adds
  // one for its comma. A longer number only costs a reallocation.
  std::size_t size = 48 + token.size();
  for (const auto& record : data.messageList) size += record.size() + 1;
  std::string body;
  body.reserve(size);
  body += "{\"data\":[";
  for (std::size_t i = 0; i < data.messageList.size(); ++i) {
    if (i > 0) body.push_back(',');
    // Records and token are copied without escaping, so each record must be complete JSON and the
    // token must already fit inside a JSON string.
    body += data.messageList[i];
  }
  body += "],\"c_time\":";
  body += std::to_string(cTime);
  body += ",\"token\":\"";
  body += token;
  body += "\"}";
  return body;
}

}  // namespace harbor::monitor
