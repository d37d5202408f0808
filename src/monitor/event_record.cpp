#include "monitor/event_record.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <utf8.h>

namespace harbor::monitor {

void AppendEscaped(std::string& out, std::string_view text) {
  const std::string valid = utf8::replace_invalid(text);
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

std::optional<ReqData> FromStoredForm(std::string_view text) {
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) return std::nullopt;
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
