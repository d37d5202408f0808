// The log: levels, a filter, a main-thread hook and a threaded hook, output to stderr and a file.
// Usable from any thread and before an engine exists.
#pragma once

#include <string>
#include <string_view>

#include "engine/event.h"

namespace harbor::engine {

// Ordered by severity as the engine filters them: a message passes when its type is at most the
// filter type; exceptions always pass.
enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

std::string_view LogTypeName(LogType type);

class Log {
 public:
  // Hook handlers get (message, stack trace, type).
  using Hook = Event<const std::string&, const std::string&, LogType>;

  static void Info(std::string_view message) { Write(LogType::Log, message); }
  static void Warning(std::string_view message) { Write(LogType::Warning, message); }
  static void Error(std::string_view message) { Write(LogType::Error, message); }
  static void Assert(std::string_view message) { Write(LogType::Assert, message); }
  static void Exception(std::string_view message) { Write(LogType::Exception, message); }
  static void Write(LogType type, std::string_view message, std::string_view stackTrace = {});

  static void SetFilter(LogType filter);
  static LogType filter();
  static bool Passes(LogType type);

  // Raised for messages logged on the main thread only.
  static Hook& mainThreadHook();
  // Raised for every message, on the thread that logged it.
  static Hook& threadedHook();

  // Messages of these types and more severe go to stderr (default: all).
  static void SetConsoleLevel(LogType level);
  // Appends every passing message to this file; empty path closes it.
  static void SetFile(const std::string& path);
  // The thread whose messages reach the main-thread hook; the engine sets it.
  static void SetMainThread();
};

}  // namespace harbor::engine
