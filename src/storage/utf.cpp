/*
 * Converts between UTF-8 and UTF-16, putting U+FFFD in place of malformed input.
 */
#include "storage/utf.h"

#include <utf8.h>

namespace harbor::storage {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

// Replacement comes first because utf8to16 throws on malformed input.
std::u16string Utf8ToUtf16(std::string_view text) { return utf8::utf8to16(utf8::replace_invalid(text)); }

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      const char32_t code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      utf8::append(code, out);
      // Skips the low half, which would otherwise be read again as a lone surrogate.
      ++i;
    } else {
      utf8::append(IsHighSurrogate(unit) || IsLowSurrogate(unit) ? kReplacement : char32_t{unit}, out);
    }
  }
  return out;
}

std::string SanitizeUtf8(std::string_view text) { return utf8::replace_invalid(text); }

}  // namespace harbor::storage
