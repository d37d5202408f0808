// JSON text from scripts, servers and downloaded files, parsed without recursion and with a bound
// on nesting, so that no text can exhaust the stack (here or in code that walks the value later).
#pragma once

#include <rapidjson/document.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace harbor::engine {

inline constexpr int kMaxJsonDepth = 1000;
inline constexpr std::string_view kJsonTooDeep = "Nesting deeper than 1000 levels.";

struct JsonTextError {
  std::string reason;  // RapidJSON's English reason, or kJsonTooDeep
  std::size_t offset = 0;
};

// Parses `text` into `doc`; false, with `doc` null and `error` filled when given, on a syntax
// error or nesting deeper than kMaxJsonDepth.
bool ParseJsonText(rapidjson::Document& doc, std::string_view text, JsonTextError* error = nullptr);

}  // namespace harbor::engine
