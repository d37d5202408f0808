/*
 * Expands placeholders of the form {index,alignment:code} in a text, with doubled braces standing
 * for literal ones. FormatText scans the text once, splits each placeholder, and passes its code
 * through ParseFormatCode and its argument through FormatArgumentText, which chooses the integer
 * or the number formatter; Align then pads the result. Fixed does the rounding, grouping and sign
 * for the F, N, P and custom codes. Malformed input ends in Fail, which throws TextFormatError
 * with the whole format text, so no partial result is returned.
 */
#include "localization/text_format.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace harbor::localization {
namespace {

[[noreturn]] void Fail(std::string_view format, const std::string& reason) {
  throw TextFormatError("Failed to format text '" + std::string(format) + "': " + reason + ".");
}

// The pattern keeps the code as written, because the case of its first letter later selects upper
// or lower case output for X and E.
struct FormatCode {
  char kind = 0;       // upper-case standard letter, 'C' for a custom pattern, 0 for none
  int precision = -1;  // -1: the specifier's default
  std::string pattern;
};

// Expects bare digits without a sign. A comma goes in where the number of digits left is a
// multiple of three: "1234567" has 7, so commas fall before indexes 1 and 4, giving "1,234,567".
std::string GroupThousands(const std::string& digits) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// Fixed notation with `decimals` places, the integer part optionally grouped.
std::string Fixed(double value, int decimals, bool group, int minIntegerDigits = 1) {
  char buffer[400];
  // Formats the magnitude only, so that zero padding and grouping below never meet a minus sign;
  // the sign is put back at the end.
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::fabs(value));
  std::string text = buffer;
  const std::size_t dot = text.find('.');
  std::string integer = text.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : text.substr(dot);
  // Lets a custom pattern without an integer zero drop it: 0.5 with "#.0" becomes ".5".
  if (integer == "0" && minIntegerDigits == 0) integer.clear();
  while (static_cast<int>(integer.size()) < minIntegerDigits) integer.insert(0, "0");
  if (group) integer = GroupThousands(integer);
  // The sign depends on the rounded digits: -0.004 with two places prints "0.00", not "-0.00".
  const bool negative = value < 0 && text.find_first_not_of("0.") != std::string::npos;
  return (negative ? "-" : "") + integer + fraction;
}

std::string Shortest(double value) {
  char buffer[64];
  // Raises the precision until the text reads back as the same double: 1234.5 stops at five
  // digits. Seventeen digits are enough for every finite double, which bounds the loop.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  return buffer;
}

// Zeros in the pattern are required digits and # marks optional ones. For 1234.5 with "#,##0.0#",
// one integer digit and one decimal are required and two decimals allowed: Fixed gives "1,234.50"
// and the trimming leaves "1,234.5".
std::string Custom(double value, const std::string& pattern, std::string_view format) {
  const std::size_t dot = pattern.find('.');
  const std::string integerPart = pattern.substr(0, dot);
  const std::string fractionPart = dot == std::string::npos ? "" : pattern.substr(dot + 1);
  if (pattern.find_first_not_of("0#,.") != std::string::npos || fractionPart.find_first_of(",.") != std::string::npos)
    Fail(format, "unsupported format code '" + pattern + "'");
  int minInteger = 0;
  for (char c : integerPart) minInteger += c == '0';
  int required = 0;
  for (char c : fractionPart) required += c == '0';
  const int decimals = static_cast<int>(fractionPart.size());
  std::string text = Fixed(value, decimals, integerPart.find(',') != std::string::npos, minInteger);
  // Trimming runs only when the pattern has optional decimals, so a point is present and integer
  // zeros are kept: 10 with "0.#" goes from "10.0" to "10." and then "10".
  while (decimals > required && !text.empty() && text.back() == '0' &&
         static_cast<int>(text.size() - text.find('.') - 1) > required)
    text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text.empty() || text == "-" ? "0" : text;
}

std::string FormatInteger(std::int64_t value, const FormatCode& code) {
  const int p = code.precision;
  switch (code.kind) {
    case 0:
    case 'G': return std::to_string(value);
    case 'D': {
      // Negating as unsigned keeps the smallest 64-bit value defined, where a signed negation
      // would overflow. The sign is added after padding, so -5 with D3 gives "-005".
      std::string digits = std::to_string(value < 0 ? -static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value));
      while (static_cast<int>(digits.size()) < p) digits.insert(0, "0");
      return (value < 0 ? "-" : "") + digits;
    }
    case 'X': {
      char buffer[32];
      // Negative values print as their 64-bit two's complement, so -1 becomes sixteen F digits.
      std::snprintf(buffer, sizeof buffer, code.pattern[0] == 'x' ? "%llx" : "%llX",
                    static_cast<unsigned long long>(value));
      std::string digits = buffer;
      while (static_cast<int>(digits.size()) < p) digits.insert(0, "0");
      return digits;
    }
    // Not reached from FormatArgumentText, which sends only the kinds handled above and routes the
    // rest to FormatNumber.
    default: return {};
  }
}

std::string FormatNumber(double value, const FormatCode& code, std::string_view format) {
  const int p = code.precision;
  switch (code.kind) {
    case 0:
    case 'G': return Shortest(value);
    case 'F': return Fixed(value, p < 0 ? 2 : p, false);
    case 'N': return Fixed(value, p < 0 ? 2 : p, true);
    // The value is a fraction: 0.256 prints as "25.60 %".
    case 'P': return Fixed(value * 100, p < 0 ? 2 : p, true) + " %";
    case 'E': {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, code.pattern[0] == 'e' ? "%.*e" : "%.*E", p < 0 ? 6 : p, value);
      return buffer;
    }
    case 'C': return Custom(value, code.pattern, format);
    default: Fail(format, "format code '" + code.pattern + "' does not apply to a number");
  }
}

FormatCode ParseFormatCode(std::string_view text, std::string_view format) {
  FormatCode code;
  code.pattern = std::string(text);
  if (text.empty()) return code;
  // Clearing this bit folds ASCII lower case to upper case, so "n2" and "N2" select the same kind.
  const char letter = static_cast<char>(text[0] & ~0x20);
  if (std::string_view("DXFNPEG").find(letter) != std::string_view::npos && (text.size() == 1 || std::isdigit(static_cast<unsigned char>(text[1])))) {
    code.kind = letter;
    if (text.size() > 1) {
      // At most two precision digits are accepted: "F12" passes and "F100" throws.
      if (text.size() > 3 || text.substr(1).find_first_not_of("0123456789") != std::string_view::npos)
        Fail(format, "bad precision in '" + code.pattern + "'");
      code.precision = std::atoi(std::string(text.substr(1)).c_str());
    }
    return code;
  }
  // Anything else is kept as a custom pattern and checked later by Custom. C is no standard code
  // here, so "C2" lands here too and is refused for a numeric argument.
  code.kind = 'C';
  return code;
}

std::string FormatArgumentText(const FormatArgument& argument, const FormatCode& code, std::string_view format) {
  // A string ignores its format code, though ParseFormatCode has already run and may have thrown
  // on a bad precision.
  if (const auto* text = std::get_if<std::string>(&argument)) return *text;
  if (const auto* integer = std::get_if<std::int64_t>(&argument)) {
    if (code.kind == 0 || code.kind == 'G' || code.kind == 'D' || code.kind == 'X') return FormatInteger(*integer, code);
    return FormatNumber(static_cast<double>(*integer), code, format);
  }
  if (code.kind == 'D' || code.kind == 'X') Fail(format, "'" + code.pattern + "' needs an integer argument");
  return FormatNumber(std::get<double>(argument), code, format);
}

// Positive alignment pads on the left, negative on the right; text already as wide as asked is
// returned whole, never cut.
std::string Align(std::string text, int alignment) {
  const std::size_t width = static_cast<std::size_t>(std::abs(alignment));
  if (text.size() >= width) return text;
  const std::string pad(width - text.size(), ' ');
  return alignment < 0 ? text + pad : pad + text;
}

int ParseInt(std::string_view text, std::string_view format, const char* what) {
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  // The six-digit limit keeps the value well inside int, so neither atoi nor the negation can
  // overflow.
  if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    Fail(format, std::string("bad ") + what + " '" + std::string(text) + "'");
  const int value = std::atoi(std::string(digits).c_str());
  return negative ? -value : value;
}

}  // namespace

std::string FormatText(std::string_view format, const std::vector<FormatArgument>& arguments) {
  std::string out;
  out.reserve(format.size() + 16);
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '}') {
      if (i + 1 < format.size() && format[i + 1] == '}') {
        out.push_back('}');
        ++i;
        continue;
      }
      Fail(format, "unmatched '}'");
    }
    if (c != '{') {
      out.push_back(c);
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '{') {
      out.push_back('{');
      ++i;
      continue;
    }
    const std::size_t close = format.find('}', i);
    if (close == std::string_view::npos) Fail(format, "unclosed '{'");
    // The item ends at the first closing brace, so a format code cannot contain one.
    const std::string_view item = format.substr(i + 1, close - i - 1);
    const std::size_t colon = item.find(':');
    // The colon is split off before the comma is looked for, so the comma in {0:#,##0} is not
    // taken for an alignment. With {0,8:N1} and 1234.5, the head is "0,8", the code gives
    // "1,234.5", and one space is added in front.
    const std::string_view head = item.substr(0, colon);
    const std::size_t comma = head.find(',');
    const int index = ParseInt(head.substr(0, comma), format, "placeholder");
    // Arguments may go unused or be repeated, but an index beyond the list throws.
    if (index < 0 || static_cast<std::size_t>(index) >= arguments.size())
      Fail(format, "placeholder {" + std::to_string(index) + "} has no argument (" + std::to_string(arguments.size()) + " given)");
    const int alignment = comma == std::string_view::npos ? 0 : ParseInt(head.substr(comma + 1), format, "alignment");
    const FormatCode code = ParseFormatCode(colon == std::string_view::npos ? std::string_view() : item.substr(colon + 1), format);
    out += Align(FormatArgumentText(arguments[static_cast<std::size_t>(index)], code, format), alignment);
    // Moves to the closing brace; the loop's increment then steps past it.
    i = close;
  }
  return out;
}

}  // namespace harbor::localization
