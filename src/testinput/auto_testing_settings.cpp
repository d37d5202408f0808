/*
 * Builds the test server's settings from the run's settings. FromSettings starts from the struct's
 * defaults and replaces them one key at a time, so a number outside its range costs only that key;
 * it does not touch the object that Current hands out.
 */
#include "testinput/auto_testing_settings.h"

#include "engine/log.h"
#include "engine/settings.h"

namespace harbor::testinput {
namespace {

void Ignored(const char* key) {
  engine::Log::Error(std::string("[WebServer] Failed to read setting '") + key + "': out of range.");
}

}  // namespace

AutoTestingSettings& AutoTestingSettings::Current() {
  static AutoTestingSettings settings;
  return settings;
}

AutoTestingSettings AutoTestingSettings::FromSettings(const engine::Settings& settings) {
  AutoTestingSettings result;
  result.host = settings.GetString("testServer.host", result.host);
  const long long port = settings.GetInt("testServer.port", result.port);
  if (port >= 0 && port <= 65535) {
    result.port = static_cast<int>(port);
  } else {
    Ignored("testServer.port");
  }
  // The default list stays when the key is missing; a present key replaces the whole list.
  if (settings.Find("testServer.allowedOrigins")) result.allowedOrigins = settings.GetStrings("testServer.allowedOrigins");
  const long long capacity = settings.GetInt("testServer.queueCapacity", static_cast<long long>(result.queueCapacity));
  // Checked before the cast, since a negative number would wrap to a huge size_t; 0 or 4097 leaves
  // 64.
  if (capacity >= 1 && capacity <= 4096) {
    result.queueCapacity = static_cast<std::size_t>(capacity);
  } else {
    Ignored("testServer.queueCapacity");
  }
  const long long timeoutMs = settings.GetInt("testServer.answerTimeoutMs", result.answerTimeout.count());
  if (timeoutMs >= 1) {
    result.answerTimeout = std::chrono::milliseconds(timeoutMs);
  } else {
    Ignored("testServer.answerTimeoutMs");
  }
  return result;
}

}  // namespace harbor::testinput
