#include "wirekit/log.h"

#include <chrono>
#include <cstdio>

namespace harbor::wirekit {
namespace {

// Length of the valid UTF-8 sequence starting at text[i], 0 when it is malformed.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  unsigned minimum = 0;
  unsigned codePoint = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, codePoint = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, codePoint = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  return codePoint < minimum || codePoint > 0x10FFFF || surrogate ? 0 : length;
}

// JSON string body: quotes, backslashes and control characters escaped, malformed UTF-8 replaced.
void appendJsonEscaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      ++i;
    } else if (const std::size_t length = utf8SequenceLength(text, i); length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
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
  line += "{\"level\":" + levelText + ",\"type\":" + typeText + ",\"time\":" + timeText + ",\"message\":\"";
  appendJsonEscaped(line, message);
  line += "\"}";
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
