/*
 * Signs API server traffic just before it is sent. The HTTP request builds a canonical input from
 * method, URL, headers, body, user id and time, and puts the result in a header when prepared and,
 * if there are retry headers, again on reset. The UDP request appends a digest to its datagram
 * instead. Both sign the state found at that moment, so body, headers and ids must be final before
 * preparation.
 */
#include "net/api_server_requests.h"

#include <algorithm>
#include <iterator>
#include <tuple>

#include "net/network_settings.h"
#include "net/request_support.h"
#include "net/wirekit_manager.h"

namespace harbor::net {

namespace {

// Whether the comma-separated `list` holds `name`.
bool ListHolds(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (list.substr(0, comma) == name) return true;
    // Cutting off the entry with its comma leaves whole names to compare: for "host,x-a" the
    // second pass sees just "x-a".
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return false;
}

// Adds "name:value\n" lines of the headers not signed yet, in map order. A name is signed once;
// `excluded` (lower case) and the transport's own headers never are.
void AddSignedHeaders(const HeaderMap& headers, std::string_view excluded, HttpSignatureInput& input) {
  static constexpr std::string_view kTransportHeaders[] = {"content-length", "transfer-encoding", "accept-encoding"};
  std::string lower;
  for (const auto& [name, value] : headers) {
    lower.assign(name);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // SignedHeaders doubles as the record of names already taken, so a second call for another map
    // skips names the first one signed.
    if (lower == excluded || ListHolds(input.SignedHeaders, lower) ||
        std::find(std::begin(kTransportHeaders), std::end(kTransportHeaders), lower) != std::end(kTransportHeaders))
      continue;
    input.CanonicalHeaders.append(lower).append(":");
    // A header without a value still gets its "name:" line.
    if (value) input.CanonicalHeaders.append(*value);
    input.CanonicalHeaders.append("\n");
    if (!input.SignedHeaders.empty()) input.SignedHeaders += ',';
    input.SignedHeaders.append(lower);
  }
}

}  // namespace

void ApiServerHttpRequest::Init(std::uint64_t userid, std::int64_t serverTime, std::uint64_t messageId,
                                std::string url, std::uint32_t timeout_ms, std::uint32_t retry) {
  GeneralHttpRequest::Init(messageId, std::move(url), "POST", timeout_ms, retry);
  UserId = userid;
  Addition.reset();
  ServerTime = serverTime;
}

std::string ApiServerHttpRequest::Signature(std::string_view header, const SigningKeys& keys, bool retry) const {
  HttpSignatureInput input;
  input.Method = Method;
  std::tie(input.Path, input.Query) = SignedPathAndQuery(Url);
  const std::string excluded = LowerAscii(header);
  // Retry headers go first so that their value is the one signed when Headers has the same name.
  if (retry) AddSignedHeaders(RetryHeaders, excluded, input);
  AddSignedHeaders(Headers, excluded, input);
  input.Body = ReqBody.Valid();
  input.UserId = UserId;
  input.ServerTime = ServerTime;
  input.Addition = Addition ? std::string_view(*Addition) : std::string_view();
  return SignHttp(input, keys);
}

void ApiServerHttpRequest::PrepareRequest() {
  // The signature header itself is left out of the input, so a value set earlier does not change
  // the result.
  SetHeader(SignatureHeader, Signature(SignatureHeader, net::NetworkSettings::Global().Keys, false));
  GeneralHttpRequest::PrepareRequest();
}

void ApiServerHttpRequest::ResetRequest() {
  if (!RetryHeaders.empty())
    SetRetryHeader(SignatureHeader, Signature(SignatureHeader, net::NetworkSettings::Global().Keys, true));
  GeneralHttpRequest::ResetRequest();
}

bool ApiServerHttpRequest::Recycle() {
  net::WireKitManager* manager = net::WireKitManager::Instance.get();
  if (manager == nullptr) return false;
  manager->ApiServerHttpRequestPool.PushTail(this);
  return true;
}

void ApiServerUdpRequest::Init(std::uint64_t userid, std::uint64_t messageId, std::string url,
                               std::uint32_t timeout_ms, std::uint32_t retry) {
  UdpRequest::Init(messageId, std::move(url), timeout_ms, retry);
  UserId = userid;
  // The digest covers this number, so a caller's value must be set after Init and before signing.
  BodyLength = 0;
  Hash.reset();
}

void ApiServerUdpRequest::Signature(const SigningKeys& keys) {
  // The digest of payload + secret + user id + body length + label, without the secret ever entering
  // the datagram's storage.
  Hash = SignDatagram(ReqDatagram.Valid(), UserId, BodyLength, keys);
  ReqDatagram.AppendData(std::span<const std::uint8_t>(*Hash));
}

void ApiServerUdpRequest::PrepareRequest() {
  // Hash marks the datagram as signed: an earlier call of Signature is not followed by a second
  // digest here.
  if (!Hash) Signature(net::NetworkSettings::Global().Keys);
  GeneralUdpRequest::PrepareRequest();
}

bool ApiServerUdpRequest::Recycle() {
  net::WireKitManager* manager = net::WireKitManager::Instance.get();
  if (manager == nullptr) return false;
  manager->ApiServerUdpRequestPool.PushTail(this);
  return true;
}

}  // namespace harbor::net
