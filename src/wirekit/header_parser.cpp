/*
 * Turns raw header lines into status and header events by means of a small state machine. A final
 * status line opens the header block, a blank line closes it, and 1xx blocks are swallowed whole.
 * The state carries over between feed() calls, so lines must arrive in order.
 */
#include "wirekit/header_parser.h"

#include <optional>

namespace harbor::wirekit {
namespace {

std::string_view withoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct StatusLine {
  int status;
  std::string_view text;
};

// "HTTP/<version> <3 digits>[ <reason>]".
std::optional<StatusLine> parseStatusLine(std::string_view line) {
  constexpr std::string_view prefix = "HTTP/";
  if (line.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::size_t i = prefix.size();
  const std::size_t versionStart = i;
  while (i < line.size() && (isDigit(line[i]) || line[i] == '.')) ++i;
  // The version may lack a dot, as in "HTTP/2 200", but must not be empty.
  if (i == versionStart || i >= line.size() || line[i] != ' ') return std::nullopt;
  ++i;
  if (i + 3 > line.size() || !isDigit(line[i]) || !isDigit(line[i + 1]) || !isDigit(line[i + 2]))
    return std::nullopt;
  const int status = (line[i] - '0') * 100 + (line[i + 1] - '0') * 10 + (line[i + 2] - '0');
  i += 3;
  if (status < 100) return std::nullopt;
  if (i == line.size()) return StatusLine{status, {}};
  // A fourth digit, as in "HTTP/1.1 2000", ends up here and is refused.
  if (line[i] != ' ') return std::nullopt;
  return StatusLine{status, trimmed(line.substr(i + 1))};
}

}  // namespace

ResponseHeaderParser::Event ResponseHeaderParser::feed(std::string_view rawLine) {
  const std::string_view line = withoutLineEnd(rawLine);
  if (m_state == State::ExpectStatus || m_state == State::Trailers) {
    // A status line after a finished header block starts a new response on the same transfer.
    if (const auto status = parseStatusLine(line)) {
      // "HTTP/1.1 100 Continue", its headers and its blank line produce only ignored events; the
      // next status line is then awaited afresh.
      if (status->status < 200) {
        m_state = State::Informational;
        return {};
      }
      m_state = State::Headers;
      return {Kind::Status, status->status, status->text};
    }
    // Before a status line, unrecognised text is dropped; after the header block, it is passed on
    // as a trailer.
    if (m_state == State::ExpectStatus || line.empty()) return {};
    return {Kind::Header, 0, line};
  }
  if (line.empty()) {
    m_state = m_state == State::Informational ? State::ExpectStatus : State::Trailers;
    return {};
  }
  if (m_state == State::Informational) return {};
  return {Kind::Header, 0, line};
}

}  // namespace harbor::wirekit
