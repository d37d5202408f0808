// Log records of the library, written as four tab-separated fields through the host's log callback.
// Any thread may log; calls to the host are serialised, and a replaced output is never called again.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "wirekit/wirekit.h"

namespace harbor::wirekit {

// "<level>\t<type>\t<timeMs>\t<json record>", see the header of the library.
std::string formatLogLine(wirekit_log_level level, wirekit_log_type type, std::int64_t timeMs,
                          std::string_view message);

class Logger {
 public:
  void setOutput(void* ctx, wirekit_log_output_fn fn);
  // Drops the record when no output is set. The host's output must not call back into the library.
  void write(wirekit_log_level level, wirekit_log_type type, std::string_view message);

 private:
  std::mutex m_mutex;
  void* m_ctx = nullptr;
  wirekit_log_output_fn m_fn = nullptr;
};

Logger& logger();

inline void logLine(wirekit_log_level level, wirekit_log_type type, std::string_view message) {
  logger().write(level, type, message);
}

}  // namespace harbor::wirekit
