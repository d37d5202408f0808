/*
 * Decides whether a request's "Signature" header matches the request it came with. CheckSignature
 * splits the header into its fields, compares the date with the server's clock, then fills a
 * signing input from the request and signs it with the same keys. The result must equal the
 * arrived header byte for byte. The checks run from cheap to costly, and the first one that fails
 * sets the status and reason.
 */
#include "devserver/api_signature_check.h"

#include <httplib.h>
#include <openssl/crypto.h>

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace harbor::devserver {
namespace {

constexpr std::string_view kAlgorithm = "HMAC-SHA256";
constexpr std::string_view kPayloadTag = "SIGNED-PAYLOAD";

struct SignatureParts {
  std::string date;
  std::string signedHeaders;
  std::string signature;
  std::string addition;
};

// "HMAC-SHA256;<date>;<signed headers>;SIGNED-PAYLOAD;<signature>[;<addition>]"
std::optional<SignatureParts> ParseSignature(std::string_view value) {
  std::vector<std::string_view> parts;
  // The first four fields must each end in a semicolon, while the fifth may end the text. Whatever
  // is left in value becomes the addition, further semicolons included: after "...;S;A;B" the
  // signature is "S" and the addition "A;B".
  for (int i = 0; i < 5; ++i) {
    const std::size_t semicolon = value.find(';');
    if (i < 4 && semicolon == std::string_view::npos) return std::nullopt;
    parts.push_back(value.substr(0, semicolon));
    value = semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon + 1);
    if (semicolon == std::string_view::npos) break;
  }
  if (parts.size() < 5 || parts[0] != kAlgorithm || parts[3] != kPayloadTag) return std::nullopt;
  return SignatureParts{std::string(parts[1]), std::string(parts[2]), std::string(parts[4]), std::string(value)};
}

// "yyyyMMddTHHmmssZ" to Unix seconds.
std::optional<std::int64_t> ParseDate(const std::string& date) {
  // strptime alone would also accept fields with fewer digits, so the length and the two fixed
  // letters are checked first.
  if (date.size() != 16 || date[8] != 'T' || date[15] != 'Z') return std::nullopt;
  std::tm utc{};
  const char* end = strptime(date.c_str(), "%Y%m%dT%H%M%SZ", &utc);
  if (end == nullptr || *end != '\0') return std::nullopt;
  // timegm reads the fields as UTC; mktime would shift them by the machine's time zone.
  return static_cast<std::int64_t>(timegm(&utc));
}

std::uint64_t ParseUnsigned(const std::string& text) {
  std::uint64_t value = 0;
  // The value stays 0 for empty text, for text that does not start with a digit and for a number
  // beyond 64 bits. Reading stops at the first other character, so "12ab" gives 12.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// "name:value\n" for each listed name, with the value as it arrived.
std::string CanonicalHeaders(const httplib::Request& request, std::string_view names) {
  std::string lines;
  while (!names.empty()) {
    const std::size_t comma = names.find(',');
    const std::string name(names.substr(0, comma));
    // Lines follow the order of the list, not that of the request, and a listed header that did
    // not arrive still adds "name:" with an empty value. httplib finds the header whatever its
    // case, but the line keeps the spelling of the list.
    lines += name + ":" + request.get_header_value(name.c_str()) + "\n";
    names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
  }
  return lines;
}

}  // namespace

SignatureCheck CheckSignature(const httplib::Request& request, const net::SigningKeys& keys,
                              std::int64_t serverNow, std::int64_t allowedSkewSeconds) {
  if (!request.has_header("Signature")) return {401, "no signature"};
  const std::string arrived = request.get_header_value("Signature");
  const auto parts = ParseSignature(arrived);
  if (!parts) return {401, "malformed signature"};
  const auto date = ParseDate(parts->date);
  if (!date) return {401, "malformed signature date"};
  // A date exactly allowedSkewSeconds away, in either direction, still passes.
  if (std::llabs(*date - serverNow) > allowedSkewSeconds) return {400, "signature date is off"};

  // The canonical request exactly as it arrived: raw target, the listed headers' values, the body.
  const std::string_view target = request.target;
  // For "/api/shop/?id=3" the path becomes "/api/shop" and the query "id=3". Without a question
  // mark the whole target is the path and the query is empty.
  const std::size_t question = target.find('?');
  std::string_view path = target.substr(0, question);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  net::HttpSignatureInput input;
  input.Method = request.method;
  input.Path = path;
  input.Query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  input.SignedHeaders = parts->signedHeaders;
  input.CanonicalHeaders = CanonicalHeaders(request, parts->signedHeaders);
  input.Body = BytesOf(request.body);
  input.UserId = ParseUnsigned(request.get_header_value("User-Id"));
  // The client signed with its own date, so that date goes in here; serverNow would give another
  // signature.
  input.ServerTime = *date;
  input.Addition = parts->addition;
  const std::string expected = net::SignHttp(input, keys);
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the lengths must be equal
  // first. Its running time does not depend on where the texts differ.
  if (expected.size() != arrived.size() || CRYPTO_memcmp(expected.data(), arrived.data(), expected.size()) != 0)
    return {401, "wrong signature"};
  return {200, {}};
}

}  // namespace harbor::devserver
