// The outcome of every network request, shared by the request objects, their owners and Lua.
// The first values are the library's own results; the others are decided by the request objects.
#pragma once

#include <cstdint>

namespace harbor::net {

enum class ResultCode : std::int32_t {
  Succeeded = 0,
  Error = 1,
  Timeout = 2,
  Except = 3,
  Abort = 4,
  Unavailable = 100,
  Not2xx = 101,
  Unknown = 102,
};

// The library's result as a ResultCode; values outside its range give Unknown.
ResultCode ResultCodeFromLibrary(int libraryResult);

}  // namespace harbor::net
