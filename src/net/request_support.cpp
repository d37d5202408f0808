/*
 * Converts library results, URLs and header values into the forms the request objects use, and
 * guards who may use a request when. PumpCheck carries the retry count across calls: Begin sets
 * the budget at the owner's send, Count adds the library's retries at a finish, Run asks the
 * check, and TakeRetry followed by Resend starts another attempt. The loan guards throw on misuse,
 * while a failing check becomes error text and a failing owner callback a log line.
 */
#include "net/request_support.h"

#include <charconv>
#include <exception>
#include <stdexcept>

#include "engine/log.h"

namespace harbor::net {

ResultCode ResultCodeFromLibrary(int libraryResult) {
  // Only 0 to 4 pass; a library result of 100 gives Unknown, not Unavailable, because that code is
  // reserved for the request objects.
  if (libraryResult >= 0 && libraryResult <= static_cast<int>(ResultCode::Abort))
    return static_cast<ResultCode>(libraryResult);
  return ResultCode::Unknown;
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string ReplaceSchemeAndAuthority(std::string_view url, std::string_view channel) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(channel) + std::string(url);
  const std::size_t pathStart = url.find_first_of("/?#", scheme + 3);
  return std::string(channel) + std::string(pathStart == std::string_view::npos ? std::string_view() : url.substr(pathStart));
}

std::string UrlForMessages(std::string_view url) { return std::string(url.substr(0, url.find_first_of("?#"))); }

void RequireLoan(bool onLoan, std::string_view operation, std::string_view url) {
  if (onLoan) return;
  throw std::logic_error("Failed to " + std::string(operation) + " '" + UrlForMessages(url) +
                         "': the request has finished; to send it again, Retain it in its completion callback.");
}

void RequireRetainable(bool completing, bool onLoan, std::string_view url) {
  // With one callback running, RefCount 1 passes; after a Retain raised it to 2 the request is on
  // loan again and a second call throws.
  if (completing && !onLoan) return;
  throw std::logic_error("Failed to retain '" + UrlForMessages(url) + "': only its completion callback may, once.");
}

void PumpCheck::Begin(std::uint32_t maxRetry) {
  // A re-send passes through the same Send as the owner's; resetting here would give it a fresh
  // budget each time, and a check that keeps failing would never stop.
  if (m_resending) return;
  m_budget = maxRetry;
  m_used = 0;
}

std::uint32_t PumpCheck::Count(std::uint32_t libraryRetries) {
  m_used += libraryRetries;
  return m_used;
}

std::string PumpCheck::Run(std::string_view url) const {
  if (!m_check) return {};
  try {
    return m_check();
  } catch (const std::exception& error) {
    return "Failed to check the response of '" + UrlForMessages(url) + "': " + error.what() + ".";
  }
}

std::optional<std::uint32_t> PumpCheck::TakeRetry() {
  // With a budget of 3 and 1 retry used by the library, this counts the second and returns 1.
  if (m_used >= m_budget) return std::nullopt;
  ++m_used;
  return m_budget - m_used;
}

void PumpCheck::Resend(const std::function<void()>& send) {
  m_resending = true;
  try {
    send();
  } catch (...) {
    // Left set, the flag would make the next owner's Begin keep the old budget and count.
    m_resending = false;
    throw;
  }
  m_resending = false;
}

namespace {

// A decimal number at the front of `text`, which then starts after it.
std::optional<std::int64_t> TakeNumber(std::string_view& text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts a minus sign, hence the test for negative values; a number too large for 64
  // bits fails through `ec`.
  if (ec != std::errc() || value < 0) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<ContentRange> ParseContentRange(std::string_view value) {
  value = Trim(value);
  if (LowerAscii(value.substr(0, 6)) != "bytes ") return std::nullopt;
  value = Trim(value.substr(6));
  ContentRange range;
  const auto first = TakeNumber(value);
  if (!first || !TakeChar(value, '-')) return std::nullopt;
  const auto last = TakeNumber(value);
  if (!last || *last < *first || !TakeChar(value, '/')) return std::nullopt;
  range.first = *first;
  range.last = *last;
  if (value == "*") return range;
  const auto total = TakeNumber(value);
  // `last` is an offset counted from zero, so "bytes 0-99/100" passes and "bytes 0-99/99" does
  // not. Text left after the total also rejects the value.
  if (!total || !value.empty() || *total <= *last) return std::nullopt;
  range.total = *total;
  return range;
}

void InvokeOwnerCallback(std::function<void()> callback, std::string url) {
  try {
    callback();
  } catch (const std::exception& error) {
    engine::Log::Error("Failed to run the completion callback of '" + UrlForMessages(url) + "': " + error.what() + ".");
  } catch (...) {
    engine::Log::Error("Failed to run the completion callback of '" + UrlForMessages(url) + "': unknown exception.");
  }
}

}  // namespace harbor::net
