// Loads arbitrary bytes as a stored preferences file: any content gives defined values.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/file_io.h"
#include "engine/log.h"
#include "engine/preferences.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace harbor::engine;
  // Built on the first input only, so the log level is set once; the process id in the name keeps
  // parallel fuzzing processes off each other's file.
  static const std::string path = [] {
    Log::SetConsoleLevel(LogType::Exception);
    return "/tmp/harbor-prefs-fuzz-" + std::to_string(::getpid()) + ".json";
  }();
  WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data), size));
  // Constructed after the write, since it is given only the path and not the bytes.
  Preferences prefs(path);
  (void)prefs.GetInt("a");
  (void)prefs.GetString("b");
  (void)prefs.GetFloat("c");
  ::unlink(path.c_str());
  ::unlink((path + ".corrupt").c_str());
  return 0;
}
