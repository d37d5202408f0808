#include "net/api_server_requests.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <ctime>
#include <set>
#include <tuple>

#include "net/network_settings.h"
#include "net/request_support.h"
#include "net/wirekit_manager.h"

namespace harbor::WireKit {

namespace {

constexpr std::string_view kAlgorithm = "HMAC-SHA256";
constexpr std::string_view kPayloadTag = "SIGNED-PAYLOAD";

std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Adds "name:value\n" lines of the headers not signed yet, in map order.
void AddSignedHeaders(const HeaderMap& headers, std::set<std::string>& excluded, HttpSignatureInput& input) {
  for (const auto& [name, value] : headers) {
    std::string lower = LowerAscii(name);
    if (!excluded.insert(lower).second) continue;
    input.CanonicalHeaders += lower;
    input.CanonicalHeaders += ':';
    if (value) input.CanonicalHeaders += *value;
    input.CanonicalHeaders += '\n';
    if (!input.SignedHeaders.empty()) input.SignedHeaders += ',';
    input.SignedHeaders += lower;
  }
}

}  // namespace

std::array<std::uint8_t, 32> Sha256(const void* data, std::size_t length) {
  std::array<std::uint8_t, 32> digest{};
  static const std::uint8_t kNothing = 0;
  SHA256(length == 0 ? &kNothing : static_cast<const unsigned char*>(data), length, digest.data());
  return digest;
}

std::array<std::uint8_t, 32> HmacSha256(std::span<const std::uint8_t> key, std::string_view data) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  static const std::uint8_t kNothing = 0;
  HMAC(EVP_sha256(), key.empty() ? &kNothing : key.data(), static_cast<int>(key.size()),
       data.empty() ? &kNothing : reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data(),
       &length);
  return digest;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return text;
}

std::string SignatureDate(std::int64_t unixSeconds) {
  const std::time_t time = static_cast<std::time_t>(unixSeconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

std::pair<std::string_view, std::string_view> SignedPathAndQuery(std::string_view url) {
  const std::size_t fragment = url.find('#');
  if (fragment != std::string_view::npos) url = url.substr(0, fragment);
  const std::size_t scheme = url.find("://");
  std::string_view rest = url;
  if (scheme != std::string_view::npos) {
    const std::size_t pathStart = url.find_first_of("/?", scheme + 3);
    rest = pathStart == std::string_view::npos ? std::string_view() : url.substr(pathStart);
  }
  const std::size_t question = rest.find('?');
  std::string_view path = rest.substr(0, question);
  const std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return {path, query};
}

std::string SignHttp(const HttpSignatureInput& input, const SigningKeys& keys) {
  std::string canonical;
  canonical.reserve(input.Method.size() + input.Path.size() + input.Query.size() + input.CanonicalHeaders.size() + 80);
  canonical.append(input.Method).append("\n");
  canonical.append(input.Path).append("\n");
  canonical.append(input.Query).append("\n");
  canonical.append(input.CanonicalHeaders);
  canonical.append(Hex(Sha256(input.Body.data(), input.Body.size())));

  const std::string date = SignatureDate(input.ServerTime);
  std::string toSign;
  toSign.reserve(200 + input.SignedHeaders.size() + input.Addition.size());
  toSign.append(kAlgorithm).append("\n").append(date).append("\n").append(input.SignedHeaders).append("\n");
  toSign.append(kPayloadTag).append("\n").append(input.Addition).append("\n");
  toSign.append(Hex(Sha256(canonical.data(), canonical.size())));

  const auto k1 = HmacSha256(BytesOf(keys.Secret), std::to_string(input.UserId));
  const auto k2 = HmacSha256(k1, std::to_string(input.Body.size()));
  const auto k3 = HmacSha256(k2, keys.HttpSchemeLabel);
  const std::string signature = Hex(HmacSha256(k3, toSign));

  std::string value;
  value.reserve(120 + input.SignedHeaders.size() + input.Addition.size());
  value.append(kAlgorithm).append(";").append(date).append(";").append(input.SignedHeaders).append(";");
  value.append(kPayloadTag).append(";").append(signature);
  if (!input.Addition.empty()) value.append(";").append(input.Addition);
  return value;
}

std::array<std::uint8_t, 16> SignDatagram(std::span<const std::uint8_t> payload, std::uint64_t userId,
                                          std::int32_t bodyLength, const SigningKeys& keys) {
  std::array<std::uint8_t, 16> digest{};
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const std::string user = std::to_string(userId);
  const std::string length = std::to_string(bodyLength);
  EVP_DigestInit_ex(context, EVP_md5(), nullptr);
  EVP_DigestUpdate(context, payload.data(), payload.size());
  for (const std::string* part : {&keys.Secret, &user, &length, &keys.UdpSchemeLabel})
    EVP_DigestUpdate(context, part->data(), part->size());
  unsigned int bytes = 0;
  EVP_DigestFinal_ex(context, digest.data(), &bytes);
  EVP_MD_CTX_free(context);
  return digest;
}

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
  std::set<std::string> excluded = {"content-length", "transfer-encoding", "accept-encoding", LowerAscii(header)};
  if (retry) AddSignedHeaders(RetryHeaders, excluded, input);
  AddSignedHeaders(Headers, excluded, input);
  input.Body = ReqBody.Valid();
  input.UserId = UserId;
  input.ServerTime = ServerTime;
  input.Addition = Addition ? std::string_view(*Addition) : std::string_view();
  return SignHttp(input, keys);
}

void ApiServerHttpRequest::PrepareRequest() {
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
  if (!Hash) Signature(net::NetworkSettings::Global().Keys);
  GeneralUdpRequest::PrepareRequest();
}

bool ApiServerUdpRequest::Recycle() {
  net::WireKitManager* manager = net::WireKitManager::Instance.get();
  if (manager == nullptr) return false;
  manager->ApiServerUdpRequestPool.PushTail(this);
  return true;
}

}  // namespace harbor::WireKit
