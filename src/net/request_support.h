// Small helpers shared by the request objects: URL and header text handling, the library's result
// codes, and the guard around owners' callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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

// A pooled request is lent to one owner at a time. `RefCount` counts the uses lent out: Init lends
// one, Retain inside the completion callback one more, and each completion ends one, claimed as its
// callback starts. A request without an unclaimed use is in its pool or on its way there: sending,
// aborting, discarding or releasing it throws std::logic_error naming `operation`.
void RequireLoan(bool onLoan, std::string_view operation, std::string_view url);
// Retain is for the completion callback that has not retained the request yet.
void RequireRetainable(bool completing, bool onLoan, std::string_view url);

// A response check that must run on the main thread (a Lua function may run nowhere else): the
// request runs it in the pump once an exchange has finished instead of in the library's task, and
// sends again while the owner's retries last. Library retries count against the same budget.
class PumpCheck {
 public:
  void Set(std::function<std::string()> check) { m_check = std::move(check); }
  explicit operator bool() const { return static_cast<bool>(m_check); }
  // At the owner's send: the retries it allows. A re-send of the check's own keeps the count.
  void Begin(std::uint32_t maxRetry);
  // At a finish: adds the library's retries of that attempt; the retries used so far.
  std::uint32_t Count(std::uint32_t libraryRetries);
  // The check's answer on a finished exchange; empty when it passes.
  std::string Run(std::string_view url) const;
  // One more retry for a re-send: the retries left after it, or none when the budget is spent.
  std::optional<std::uint32_t> TakeRetry();
  // Sends again (through `send`) as the check's own re-send.
  void Resend(const std::function<void()>& send);

 private:
  std::function<std::string()> m_check;
  std::uint32_t m_budget = 0;
  std::uint32_t m_used = 0;
  bool m_resending = false;
};

// The byte range of a 206 answer's "Content-Range: bytes first-last/total" (total -1 for "*");
// none for any other form.
struct ContentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t total = -1;
};
std::optional<ContentRange> ParseContentRange(std::string_view value);

// Runs an owner's completion callback; an exception it throws is logged, never passed on into the
// library's pump. Both are copies: the callback may replace itself or the request's URL.
void InvokeOwnerCallback(std::function<void()> callback, std::string url);

}  // namespace harbor::net
