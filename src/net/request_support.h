// Small helpers shared by the request objects: URL and header text handling, the library's result
// codes, and the guard around owners' callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/result_code.h"

namespace harbor::WireKit {

std::string LowerAscii(std::string_view text);
std::string_view Trim(std::string_view text);
// The URL with its "scheme://authority" replaced by `channel`, path and query kept.
std::string ReplaceSchemeAndAuthority(std::string_view url, std::string_view channel);
// The URL without query or fragment, the form log lines may show.
std::string UrlForMessages(std::string_view url);

// The byte range of a 206 answer's "Content-Range: bytes first-last/total" (total -1 for "*");
// none for any other form.
struct ContentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t total = -1;
};
std::optional<ContentRange> ParseContentRange(std::string_view value);

// Runs an owner's completion callback; an exception it throws is logged, never passed on into the
// library's pump.
void InvokeOwnerCallback(const std::function<void()>& callback, std::string_view url);

}  // namespace harbor::WireKit
