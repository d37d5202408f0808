// Event records and batches of the event reporter: the record text, the stored form of a batch
// and the request body that carries a batch to the event server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harbor::monitor {

// One batch: its message id (0 until a request was made for it) and its records, each one JSON
// object text.
struct ReqData {
  std::uint64_t messageId = 0;
  std::vector<std::string> messageList;
};

// {"messageId":N,"messageList":["...",...]}
std::string ToStoredForm(const ReqData& data);
// None when the text is not that form.
std::optional<ReqData> FromStoredForm(std::string_view text);
// The stored queue: every batch not yet acknowledged, oldest first, as a JSON array of stored
// forms ("" when there is none); a batch that never went out has message id 0.
std::string ToStoredQueue(const std::vector<ReqData>& batches);
// Reads the array, and the single stored form that earlier versions kept; none for other texts.
std::optional<std::vector<ReqData>> FromStoredQueue(std::string_view text);

// {"data":[record,...],"c_time":N,"token":"T"}; empty for a batch without records.
std::string BuildRequestBody(const ReqData& data, long long cTime, std::string_view token);

// Writes a record: "{", entries `"key":"value"` separated by ", ", "}"; values are always strings.
class RecordWriter {
 public:
  RecordWriter() { m_text.reserve(384); m_text.push_back('{'); }
  void Add(std::string_view key, std::string_view value);
  // Appends entries already written as `"key":"value"` pairs separated by ", ".
  void AddWritten(std::string_view entries);
  std::string Finish() &&;

 private:
  std::string m_text;
  bool m_first = true;
};

// Escapes backslash, double quote and control characters for a JSON string; bytes that are not
// UTF-8 become U+FFFD (one for each malformed sequence), so every record is valid UTF-8 JSON.
void AppendEscaped(std::string& out, std::string_view text);
// The text with every ill-formed UTF-8 part replaced by U+FFFD, as AppendEscaped does.
std::string ToValidUtf8(std::string_view text);

}  // namespace harbor::monitor
