// Fuzzes the response header-line parser with arbitrary lines, as a hostile server could send them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wirekit/header_parser.h"

namespace {

// An empty part passes whatever its pointer, since a default string_view points at nothing;
// otherwise both ends must lie inside the whole.
bool within(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // One parser takes all the lines of an input, so any state it keeps carries from line to line.
  harbor::wirekit::ResponseHeaderParser parser;
  std::size_t start = 0;
  while (start < input.size()) {
    const std::size_t end = input.find('\n', start);
    // The line keeps its newline, and the last may lack one: "a\nb" is fed as "a\n" and then "b".
    const std::string_view line = input.substr(start, end == std::string_view::npos ? end : end + 1 - start);
    const auto event = parser.feed(line);
    using Kind = harbor::wirekit::ResponseHeaderParser::Kind;
    if (event.kind == Kind::Status && (event.status < 200 || event.status > 999)) std::abort();
    if (event.kind == Kind::Header && (event.text.empty() || event.text.back() == '\n')) std::abort();
    if (!within(event.text, line)) std::abort();
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return 0;
}
