// Request signing shared by the client and the dev backend: the HMAC-SHA256 "Signature" header of
// API requests, the MD5 digest of datagrams, and the datagram head's message id.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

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

// Little-endian 8-byte message ids, the layout of every datagram's head.
void StoreMessageId(std::uint8_t* out, std::uint64_t id);
std::uint64_t LoadMessageId(const std::uint8_t* in);

}  // namespace harbor::net
