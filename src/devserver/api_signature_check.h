// Checks the "Signature" header of a signed API request the way the game's API servers do: it
// rebuilds the canonical request from what arrived and compares the HMAC chain's result.
#pragma once

#include <cstdint>
#include <string>

#include "net/signing/request_signing.h"

namespace httplib {
struct Request;
}  // namespace httplib

namespace harbor::devserver {

// Status 200 with an empty reason when the signature holds; 400 when its date is more than the
// allowed skew from the server clock (the caller adds "server-time"); 401 for a missing, malformed
// or wrong signature.
struct SignatureCheck {
  int status = 401;
  std::string reason;
  bool ok() const { return status == 200; }
};

// The user id of the key chain comes from the "User-Id" header, 0 when absent (requests sent before
// login, such as the content folder check, are signed for user 0).
SignatureCheck CheckSignature(const httplib::Request& request, const net::SigningKeys& keys,
                              std::int64_t serverNow, std::int64_t allowedSkewSeconds);

}  // namespace harbor::devserver
