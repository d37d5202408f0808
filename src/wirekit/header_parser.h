// Sorts the raw response header lines libcurl hands over into the final status line and its headers.
// Informational (1xx) responses are skipped; lines after the header block are trailers.
#pragma once

#include <string_view>

namespace harbor::wirekit {

class ResponseHeaderParser {
 public:
  enum class Kind { Status, Header, Ignored };
  struct Event {
    Kind kind = Kind::Ignored;
    int status = 0;         // Status only: 100..999
    std::string_view text;  // Status: reason text; Header: the line; both without line end, views into the input
  };

  // One raw line, with or without its CR LF. Any bytes are accepted.
  Event feed(std::string_view rawLine);
  // Ready for the next attempt's response.
  void reset() { m_state = State::ExpectStatus; }

 private:
  enum class State { ExpectStatus, Informational, Headers, Trailers };
  State m_state = State::ExpectStatus;
};

}  // namespace harbor::wirekit
