// String helpers shared by the subsystems and Lua: the MD5 digest in hexadecimal, download sizes
// for display.
#pragma once

#include <string>
#include <string_view>

namespace harbor::util {

class StringHelper {
 public:
  // MD5 of the UTF-8 bytes, as 32 lower-case hexadecimal digits.
  static std::string GetMD5(std::string_view msg);
  // Kept for the scripts: returns the message unchanged.
  static std::string ReplaceTraceBack(std::string_view msg) { return std::string(msg); }
};

// A download size for display: kilobytes, or megabytes above 1024 KB, rounded to one decimal.
double GetFormatedDownloadSize(double bytes, std::string& unit);

}  // namespace harbor::util
