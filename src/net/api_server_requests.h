// Requests to the game's API servers: ApiServerHttpRequest signs each HTTP request in a "Signature"
// header (HMAC-SHA256 over a canonical request); ApiServerUdpRequest appends an MD5 digest to its datagram.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "net/general_requests.h"

namespace harbor::net {

// The signing material shared with the API servers; deployment settings, never logged.
struct SigningKeys {
  std::string Secret;           // 61 printable ASCII characters
  std::string HttpSchemeLabel;  // 14 printable ASCII characters
  std::string UdpSchemeLabel;   // 13 printable ASCII characters
};

// Digest helpers on OpenSSL.
std::array<std::uint8_t, 32> Sha256(const void* data, std::size_t length);
std::array<std::uint8_t, 32> HmacSha256(std::span<const std::uint8_t> key, std::string_view data);
std::string Hex(std::span<const std::uint8_t> bytes);
// "yyyyMMddTHHmmssZ" of a Unix time in UTC.
std::string SignatureDate(std::int64_t unixSeconds);

// The parts of an HTTP signature, so that the API servers can rebuild it from what arrived.
struct HttpSignatureInput {
  std::string_view Method;
  std::string_view Path;   // encoded form, trailing "/" removed by the signer
  std::string_view Query;  // without "?"
  std::string CanonicalHeaders;  // "name:value\n" per signed header
  std::string SignedHeaders;     // names joined by ","
  std::span<const std::uint8_t> Body;
  std::uint64_t UserId = 0;
  std::int64_t ServerTime = 0;
  std::string_view Addition;
};
// The "Signature" header value of these parts.
std::string SignHttp(const HttpSignatureInput& input, const SigningKeys& keys);
// The 16-byte digest appended to a datagram payload.
std::array<std::uint8_t, 16> SignDatagram(std::span<const std::uint8_t> payload, std::uint64_t userId,
                                          std::int32_t bodyLength, const SigningKeys& keys);
// Path (encoded, trailing "/" removed) and query of a URL.
std::pair<std::string_view, std::string_view> SignedPathAndQuery(std::string_view url);

class ApiServerHttpRequest : public GeneralHttpRequest {
 public:
  static constexpr std::string_view SignatureHeader = "Signature";

  static ApiServerHttpRequest* New() { return Own(new ApiServerHttpRequest()); }

  void Init(std::uint64_t userid, std::int64_t serverTime, std::uint64_t messageId, std::string url,
            std::uint32_t timeout_ms, std::uint32_t retry);
  // The header value for the current state; `retry` signs the retry headers first.
  std::string Signature(std::string_view header, const SigningKeys& keys, bool retry) const;

  std::uint64_t UserId = 0;
  std::optional<std::string> Addition;
  std::int64_t ServerTime = 0;

 protected:
  ApiServerHttpRequest() = default;
  void PrepareRequest() override;
  void ResetRequest() override;
  bool Recycle() override;
};

class ApiServerUdpRequest : public GeneralUdpRequest {
 public:
  static ApiServerUdpRequest* New() { return Own(new ApiServerUdpRequest()); }

  void Init(std::uint64_t userid, std::uint64_t messageId, std::string url, std::uint32_t timeout_ms,
            std::uint32_t retry);
  // Appends the digest of the datagram to it, once.
  void Signature(const SigningKeys& keys);

  std::uint64_t UserId = 0;
  std::int32_t BodyLength = 0;
  std::optional<std::array<std::uint8_t, 16>> Hash;

 protected:
  ApiServerUdpRequest() = default;
  void PrepareRequest() override;
  bool Recycle() override;
};

}  // namespace harbor::net
