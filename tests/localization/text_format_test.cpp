/*
 * Checks the text formatter with tables of patterns, arguments and results: what good patterns
 * produce, which ones throw, and how the error is worded. The formatter takes its arguments as
 * typed values, and the same specification can succeed or fail depending on that type.
 */
#include <gtest/gtest.h>

#include "localization/text_format.h"

namespace harbor::localization {
namespace {

using Args = std::vector<FormatArgument>;

// A positive width pads on the left, a negative one on the right. The sign is not counted as a
// digit, so -7 with D3 gives -007, and P0 turns 0.25 into 25 %. Strings ignore a specification.
TEST(FormatText, PlaceholdersAlignmentsAndSpecifications_FormatAsCompositeFormatting) {
  const std::int64_t i = 42;
  const std::tuple<const char*, Args, const char*> cases[] = {
      {"You have {0} coins", {i}, "You have 42 coins"},
      {"{1} and {0} and {1}", {std::string("a"), std::string("b")}, "b and a and b"},
      {"{{0}} is {0}", {std::string("x")}, "{0} is x"},
      {"}}{{", {std::string("x")}, "}{"},
      {"[{0,5}]", {std::string("ab")}, "[   ab]"},
      {"[{0,-5}]", {std::string("ab")}, "[ab   ]"},
      {"{0:D4}", {std::int64_t{7}}, "0007"},
      {"{0:D3}", {std::int64_t{-7}}, "-007"},
      {"{0:X}", {std::int64_t{255}}, "FF"},
      {"{0:x4}", {std::int64_t{255}}, "00ff"},
      {"{0:N0}", {std::int64_t{1234567}}, "1,234,567"},
      {"{0:N2}", {1234.5}, "1,234.50"},
      {"{0:F1}", {2.26}, "2.3"},
      {"{0:F}", {std::int64_t{3}}, "3.00"},
      {"{0:P0}", {0.25}, "25 %"},
      {"{0}", {0.1}, "0.1"},
      {"{0:00}:{1:00}", {std::int64_t{5}, std::int64_t{7}}, "05:07"},
      {"{0:#,##0.##}", {1234.5}, "1,234.5"},
      {"{0:0.00}", {std::int64_t{3}}, "3.00"},
      {"{0:whatever}", {std::string("text")}, "text"},
      {"plain", {}, "plain"},
  };
  for (const auto& [format, args, expected] : cases) EXPECT_EQ(FormatText(format, args), expected) << format;
}

// D2 takes whole numbers only, so 2.5 fails. "abc" fails for a number, although a string would
// ignore it.
TEST(FormatText, MalformedFormatsAndMissingArguments_AreErrors) {
  const std::pair<const char*, Args> cases[] = {
      {"{1}", {std::string("only one")}},
      {"{0}", {}},
      {"open {0", {std::string("x")}},
      {"close } alone", {std::string("x")}},
      {"{x}", {std::string("x")}},
      {"{-1}", {std::string("x")}},
      {"{0:D2}", {2.5}},
      {"{0:abc}", {std::int64_t{1}}},
      {"{0,x}", {std::string("x")}},
  };
  for (const auto& [format, args] : cases) EXPECT_THROW(FormatText(format, args), TextFormatError) << format;
}

TEST(FormatText, AnError_NamesTheFormatAndTheReason) {
  try {
    FormatText("Need {2}", {std::string("a")});
    FAIL() << "no error";
  } catch (const TextFormatError& e) {
    // The message gives the index as written and the number of arguments passed.
    EXPECT_STREQ(e.what(), "Failed to format text 'Need {2}': placeholder {2} has no argument (1 given).");
  }
}

}  // namespace
}  // namespace harbor::localization
