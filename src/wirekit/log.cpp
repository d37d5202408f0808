#include "wirekit/log.h"

#include <chrono>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <utf8.h>

namespace harbor::wirekit {
namespace {

// The text as a JSON string: malformed UTF-8 replaced by the tree's one rule (utfcpp's), then
// escaped by rapidjson's writer, which leaves no tab or line feed.
void appendJsonString(std::string& out, std::string_view text) {
  const std::string valid = utf8::replace_invalid(text);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
  out.append(buffer.GetString(), buffer.GetSize());
}

}  // namespace

std::string formatLogLine(wirekit_log_level level, wirekit_log_type type, std::int64_t timeMs,
                          std::string_view message) {
  const std::string levelText = std::to_string(static_cast<int>(level));
  const std::string typeText = std::to_string(static_cast<int>(type));
  const std::string timeText = std::to_string(timeMs);
  std::string line;
  line.reserve(message.size() + 96);
  line += levelText + '\t' + typeText + '\t' + timeText + '\t';
  line += "{\"level\":" + levelText + ",\"type\":" + typeText + ",\"time\":" + timeText + ",\"message\":";
  appendJsonString(line, message);
  line += "}";
  return line;
}

void Logger::setOutput(void* ctx, wirekit_log_output_fn fn) {
  std::lock_guard lock(m_mutex);
  m_ctx = ctx;
  m_fn = fn;
}

void Logger::write(wirekit_log_level level, wirekit_log_type type, std::string_view message) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  const std::string line = formatLogLine(level, type, timeMs, message);
  // Called under the lock, so that once setOutput() returns the old output is no longer in use.
  std::lock_guard lock(m_mutex);
  if (m_fn != nullptr) m_fn(m_ctx, line.c_str());
}

Logger& logger() {
  static Logger instance;
  return instance;
}

}  // namespace harbor::wirekit
