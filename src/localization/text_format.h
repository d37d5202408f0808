// Composite formatting of game texts: "{0}" takes argument 0, "{0,-6}" aligns it in six places,
// "{0:D3}" or "{1:N2}" formats a number, "{{" and "}}" are literal braces.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace harbor::localization {

using FormatArgument = std::variant<std::string, std::int64_t, double>;

// A malformed format, or a placeholder without an argument.
class TextFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Numbers take the standard specifiers D, X, F, N, P, E, G (with an optional precision) or a
// pattern of "0", "#", "," and "."; a text argument ignores its specifier. Throws TextFormatError.
std::string FormatText(std::string_view format, const std::vector<FormatArgument>& arguments);

}  // namespace harbor::localization
