// Settings of the automated-testing server, read from the run's settings ("testServer.*"): where
// it listens, which browser origins may read its answers, and how many requests may wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace harbor::engine {
class Settings;
}

namespace harbor::testinput {

struct AutoTestingSettings {
  std::string host = "0.0.0.0";  // all interfaces, so a test tool reaches the device
  int port = 9001;                // 0: any free port (tests)
  // Origins echoed in "Access-Control-Allow-Origin"; none by default, so only tools that send no
  // "origin" (not browsers) read the answers until a deployment lists its tool's origin.
  std::vector<std::string> allowedOrigins;
  std::size_t queueCapacity = 64;  // requests waiting for the main thread; more are answered 503
  std::chrono::milliseconds answerTimeout{30000};

  // The values in force; the client applies its settings at start-up, tests set them directly.
  static AutoTestingSettings& Current();
  // Missing keys keep their defaults; out-of-range values are logged and ignored.
  static AutoTestingSettings FromSettings(const engine::Settings& settings);
};

}  // namespace harbor::testinput
