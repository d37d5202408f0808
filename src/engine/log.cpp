/*
 * Sends each message that passes the filter to stderr and the log file under one lock, then to the
 * hooks. The threaded hook is raised on whichever thread writes; the main hook only when that is
 * the main thread, and messages from other threads are not queued for it.
 */
#include "engine/log.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

namespace harbor::engine {
namespace {

struct LogState {
  std::atomic<LogType> filter{LogType::Log};
  std::atomic<LogType> consoleLevel{LogType::Log};
  // Until SetMainThread is called, the thread that first touches the state counts as the main
  // thread.
  std::atomic<std::thread::id> mainThread{std::this_thread::get_id()};
  std::mutex outputLock;  // serialises stderr and file writes of different threads
  std::ofstream file;
  Log::Hook mainHook;
  Log::Hook threadedHook;
};

LogState& State() {
  static LogState state;
  return state;
}

bool MoreOrEquallySevere(LogType type, LogType level) {
  // A smaller enumerator value counts as more severe; exceptions pass at every level.
  return type == LogType::Exception || static_cast<int>(type) <= static_cast<int>(level);
}

}  // namespace

std::string_view LogTypeName(LogType type) {
  switch (type) {
    case LogType::Error: return "Error";
    case LogType::Assert: return "Assert";
    case LogType::Warning: return "Warning";
    case LogType::Log: return "Log";
    case LogType::Exception: return "Exception";
  }
  return "Log";
}

void Log::Write(LogType type, std::string_view message, std::string_view stackTrace) {
  LogState& state = State();
  if (!Passes(type)) return;
  // A string view need not end in a zero, which the "%s" below requires.
  const std::string text(message);
  const std::string trace(stackTrace);
  {
    std::lock_guard lock(state.outputLock);
    // The console level is a second threshold for stderr alone; the file receives whatever passed
    // the filter.
    if (MoreOrEquallySevere(type, state.consoleLevel.load()))
      std::fprintf(stderr, "[%s] %s\n", std::string(LogTypeName(type)).c_str(), text.c_str());
    if (state.file.is_open()) {
      state.file << '[' << LogTypeName(type) << "] " << text << '\n';
      if (!trace.empty()) state.file << trace << '\n';
      // Flushing after each message keeps it in the file even if the process crashes right
      // afterwards.
      state.file.flush();
    }
  }
  // The lock is released by now, so a hook that logs does not deadlock on it.
  state.threadedHook.Raise(text, trace, type);
  if (std::this_thread::get_id() == state.mainThread.load()) state.mainHook.Raise(text, trace, type);
}

void Log::SetFilter(LogType filter) { State().filter = filter; }
LogType Log::filter() { return State().filter; }
bool Log::Passes(LogType type) { return MoreOrEquallySevere(type, State().filter.load()); }
Log::Hook& Log::mainThreadHook() { return State().mainHook; }
Log::Hook& Log::threadedHook() { return State().threadedHook; }
void Log::SetConsoleLevel(LogType level) { State().consoleLevel = level; }
void Log::SetMainThread() { State().mainThread = std::this_thread::get_id(); }

void Log::SetFile(const std::string& path) {
  LogState& state = State();
  std::lock_guard lock(state.outputLock);
  if (state.file.is_open()) state.file.close();
  // Appends to an existing file; an empty path ends file logging. If opening fails, Write skips
  // the file.
  if (!path.empty()) state.file.open(path, std::ios::app);
}

}  // namespace harbor::engine
