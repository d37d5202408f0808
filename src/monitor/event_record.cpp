#include "monitor/event_record.h"

#include <cstdio>
#include <utility>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace harbor::monitor {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the UTF-8 sequence at `at` that starts with a byte of 0x80 or above, and whether it
// is well formed; an ill-formed one is its maximal part that could start a well-formed sequence
// (at least one byte).
std::pair<std::size_t, bool> Utf8Sequence(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t trailing = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the first trailing byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailing = 2;
    if (lead == 0xE0) low = 0xA0;        // no overlong forms
    else if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailing = 3;
    if (lead == 0xF0) low = 0x90;
    else if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false};
  }
  std::size_t length = 1;
  for (std::size_t i = 0; i < trailing; ++i, ++length) {
    if (at + length >= text.size()) return {length, false};
    const auto byte = static_cast<unsigned char>(text[at + length]);
    if (byte < low || byte > high) return {length, false};
    low = 0x80;
    high = 0xBF;
  }
  return {length, true};
}

// Appends the text with every ill-formed UTF-8 part replaced by U+FFFD; `special(c)` tells which
// ASCII bytes `replace(out, c)` writes instead of the byte itself. Runs of bytes kept as they are
// are appended at once.
template <typename Special, typename Replace>
void AppendValidUtf8(std::string& out, std::string_view text, Special special, Replace replace) {
  std::size_t kept = 0;  // start of the run not yet appended
  std::size_t at = 0;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      if (special(c)) {
        out.append(text.data() + kept, at - kept);
        replace(out, static_cast<char>(c));
        kept = at + 1;
      }
      ++at;
      continue;
    }
    const auto [length, wellFormed] = Utf8Sequence(text, at);
    if (!wellFormed) {
      out.append(text.data() + kept, at - kept);
      out.append(kReplacement);
      kept = at + length;
    }
    at += length;
  }
  out.append(text.data() + kept, at - kept);
}

bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void AppendEscape(std::string& out, char c) {
  switch (c) {
    case '\\': out += "\\\\"; break;
    case '"': out += "\\\""; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\f': out += "\\f"; break;
    default: {
      // Other control characters too, so that every record stays valid JSON.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    }
  }
}

}  // namespace

std::string ToValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendValidUtf8(out, text, [](unsigned char) { return false; }, [](std::string&, char) {});
  return out;
}

void AppendEscaped(std::string& out, std::string_view text) { AppendValidUtf8(out, text, NeedsEscape, AppendEscape); }

void RecordWriter::Add(std::string_view key, std::string_view value) {
  if (!m_first) m_text += ", ";
  m_first = false;
  m_text.push_back('"');
  AppendEscaped(m_text, key);
  m_text += "\":\"";
  AppendEscaped(m_text, value);
  m_text.push_back('"');
}

void RecordWriter::AddWritten(std::string_view entries) {
  if (entries.empty()) return;
  if (!m_first) m_text += ", ";
  m_first = false;
  m_text += entries;
}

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
  if (batches.empty()) return {};
  std::string text = "[";
  for (const ReqData& batch : batches) {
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
    if (!batch) return std::nullopt;
    batches.push_back(std::move(*batch));
  }
  return batches;
}

std::string BuildRequestBody(const ReqData& data, long long cTime, std::string_view token) {
  if (data.messageList.empty()) return {};
  std::size_t size = 48 + token.size();
  for (const auto& record : data.messageList) size += record.size() + 1;
  std::string body;
  body.reserve(size);
  body += "{\"data\":[";
  for (std::size_t i = 0; i < data.messageList.size(); ++i) {
    if (i > 0) body.push_back(',');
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
