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
#include "net/signing/request_signing.h"

namespace harbor::net {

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
