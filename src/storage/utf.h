// Conversions between UTF-8 and UTF-16 for the storage utilities that work on UTF-16 code
// units. Malformed input never fails: each malformed sequence becomes one U+FFFD (the tree's one
// rule, utfcpp's; see docs/architecture.md).
#pragma once

#include <string>
#include <string_view>

namespace harbor::storage {

std::u16string Utf8ToUtf16(std::string_view text);
// A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// The text with every malformed sequence replaced, so that it can be shown or logged.
std::string SanitizeUtf8(std::string_view text);

}  // namespace harbor::storage
