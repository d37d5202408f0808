// Small helpers shared by the request objects: URL and header text handling, the library's result
// codes, and the guard around owners' callbacks.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "net/result_code.h"

namespace harbor::net {

std::string LowerAscii(std::string_view text);
std::string_view Trim(std::string_view text);
// The URL with its "scheme://authority" replaced by `channel`, path and query kept.
std::string ReplaceSchemeAndAuthority(std::string_view url, std::string_view channel);
// The URL without query or fragment, the form log lines may show.
std::string UrlForMessages(std::string_view url);

// Runs an owner's completion callback; an exception it throws is logged, never passed on into the
// library's pump.
void InvokeOwnerCallback(const std::function<void()>& callback, std::string_view url);

}  // namespace harbor::net
