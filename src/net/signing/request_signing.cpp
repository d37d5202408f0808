/*
 * Computes the signatures of API requests and datagrams, with the hashing, date and id encoding
 * around them. SignHttp hashes method, path, query, headers and body into one digest, sets that
 * into a second text with the date and the signed header names, and signs the text with a key
 * derived from the secret in three HMAC steps. SignDatagram takes a single MD5 over the payload,
 * the secret and a few values instead. Whoever verifies must feed the same bytes in the same
 * order. The SHA-256 helpers reuse OpenSSL contexts per thread and fall back to one-shot calls
 * when these fail.
 */
#include "net/signing/request_signing.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <openssl/sha.h>

namespace harbor::net {

namespace {

constexpr std::string_view kAlgorithm = "HMAC-SHA256";
constexpr std::string_view kPayloadTag = "SIGNED-PAYLOAD";

std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// OpenSSL's one-shot calls look their algorithm up on every call; signing keeps the fetched
// algorithms and one context of each kind per thread (the dev backend signs on its server threads).
struct DigestContexts {
  // Members are initialized in declaration order, so `hmac` has to stay above `mac`, which is
  // created from it. A failed fetch leaves a null pointer that the hashing functions test for.
  EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* mac = hmac != nullptr ? EVP_MAC_CTX_new(hmac) : nullptr;

  DigestContexts() {
    char digestName[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                                 OSSL_PARAM_construct_end()};
    // A context without its digest is of no use for HMAC; dropping it makes HmacSha256 see null
    // and take the one-shot call.
    if (mac != nullptr && EVP_MAC_CTX_set_params(mac, params) != 1) {
      EVP_MAC_CTX_free(mac);
      mac = nullptr;
    }
  }
  ~DigestContexts() {
    EVP_MAC_CTX_free(mac);
    EVP_MAC_free(hmac);
    EVP_MD_CTX_free(digest);
    EVP_MD_free(sha256);
  }
  DigestContexts(const DigestContexts&) = delete;
  DigestContexts& operator=(const DigestContexts&) = delete;

  static DigestContexts& ForThisThread() {
    thread_local DigestContexts contexts;
    return contexts;
  }
};

// Two decimal digits of `value` (0..99) at `out`.
void PutTwoDigits(char* out, unsigned value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

std::array<std::uint8_t, 32> Sha256(const void* data, std::size_t length) {
  std::array<std::uint8_t, 32> digest{};
  static const std::uint8_t kNothing = 0;
  // Empty input may come with a null pointer, so OpenSSL gets a valid address with length zero.
  const auto* bytes = length == 0 ? &kNothing : static_cast<const unsigned char*>(data);
  DigestContexts& contexts = DigestContexts::ForThisThread();
  unsigned int written = 0;
  // The init call starts the reused context afresh, whatever an earlier call left in it. If any
  // step fails, the one-shot call hashes the whole input again and overwrites the digest.
  if (contexts.sha256 == nullptr || contexts.digest == nullptr ||
      EVP_DigestInit_ex(contexts.digest, contexts.sha256, nullptr) != 1 ||
      EVP_DigestUpdate(contexts.digest, bytes, length) != 1 ||
      EVP_DigestFinal_ex(contexts.digest, digest.data(), &written) != 1)
    SHA256(bytes, length, digest.data());
  return digest;
}

std::array<std::uint8_t, 32> HmacSha256(std::span<const std::uint8_t> key, std::string_view data) {
  std::array<std::uint8_t, 32> digest{};
  static const std::uint8_t kNothing = 0;
  const auto* text = data.empty() ? &kNothing : reinterpret_cast<const unsigned char*>(data.data());
  DigestContexts& contexts = DigestContexts::ForThisThread();
  std::size_t written = 0;
  // An empty key would tell OpenSSL to keep the context's previous one: the one-shot call takes it.
  if (key.empty() || contexts.mac == nullptr || EVP_MAC_init(contexts.mac, key.data(), key.size(), nullptr) != 1 ||
      EVP_MAC_update(contexts.mac, text, data.size()) != 1 ||
      EVP_MAC_final(contexts.mac, digest.data(), &written, digest.size()) != 1) {
    unsigned int length = 0;
    // Starts over from the key and the full text, so nothing depends on how far the context got.
    HMAC(EVP_sha256(), key.empty() ? &kNothing : key.data(), static_cast<int>(key.size()), text, data.size(),
         digest.data(), &length);
  }
  return digest;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // High half first: the byte 0xAF becomes "af".
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return text;
}

std::string SignatureDate(std::int64_t unixSeconds) {
  // The civil date of a day count (proleptic Gregorian calendar), without the C library's locks.
  const std::int64_t days = unixSeconds >= 0 ? unixSeconds / 86400 : (unixSeconds - 86399) / 86400;
  // The day count rounds down, not toward zero, which keeps this within 0..86399 before 1970 too:
  // -1 gives day -1 and second 86399, so 23:59:59 on 1969-12-31.
  const std::int64_t secondOfDay = unixSeconds - days * 86400;
  // Days are counted from 1 March of year 0, which puts the leap day at the end of a counting
  // year. An era is 400 years, or 146097 days. Unix time 0 gives 719468 here, era 4 and day 135080
  // of that era.
  const std::int64_t shifted = days + 719468;
  const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(shifted - era * 146097);
  // Takes the leap days out before dividing by 365. For day 135080 that is (135080 - 92 + 3 - 0) /
  // 365 = 369, and the day of the year becomes 306.
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March as 0, and any five in a row from there span 153 days. Day 306 gives
  // index 10, so January, and day 1.
  const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  // January and February belong to the counting year that began the March before, hence the extra
  // 1: 369 + 1600 + 1 = 1970.
  const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 0 || year > 9999) return "00000000T000000Z";  // outside the format's four digits
  std::string text = "00000000T000000Z";
  // The digits overwrite the zeros of the template, leaving its "T" and "Z" in place.
  PutTwoDigits(&text[0], static_cast<unsigned>(year / 100));
  PutTwoDigits(&text[2], static_cast<unsigned>(year % 100));
  PutTwoDigits(&text[4], month);
  PutTwoDigits(&text[6], day);
  PutTwoDigits(&text[9], static_cast<unsigned>(secondOfDay / 3600));
  PutTwoDigits(&text[11], static_cast<unsigned>(secondOfDay / 60 % 60));
  PutTwoDigits(&text[13], static_cast<unsigned>(secondOfDay % 60));
  return text;
}

std::pair<std::string_view, std::string_view> SignedPathAndQuery(std::string_view url) {
  // The fragment goes first, so that a "/" or "?" inside it is not taken for the path or query.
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
  // Each header line brings its own newline, so the body hash follows without a separator.
  canonical.append(input.CanonicalHeaders);
  canonical.append(Hex(Sha256(input.Body.data(), input.Body.size())));

  const std::string date = SignatureDate(input.ServerTime);
  std::string toSign;
  toSign.reserve(200 + input.SignedHeaders.size() + input.Addition.size());
  toSign.append(kAlgorithm).append("\n").append(date).append("\n").append(input.SignedHeaders).append("\n");
  toSign.append(kPayloadTag).append("\n").append(input.Addition).append("\n");
  toSign.append(Hex(Sha256(canonical.data(), canonical.size())));

  // Each result is the key of the next step, which ties the signature to the user id, the body
  // size in decimal and the scheme label, in this order.
  const auto k1 = HmacSha256(BytesOf(keys.Secret), std::to_string(input.UserId));
  const auto k2 = HmacSha256(k1, std::to_string(input.Body.size()));
  const auto k3 = HmacSha256(k2, keys.HttpSchemeLabel);
  const std::string signature = Hex(HmacSha256(k3, toSign));

  std::string value;
  value.reserve(120 + input.SignedHeaders.size() + input.Addition.size());
  value.append(kAlgorithm).append(";").append(date).append(";").append(input.SignedHeaders).append(";");
  value.append(kPayloadTag).append(";").append(signature);
  // An empty addition leaves no trailing ";" in the header value, though the signed text above
  // keeps its line for it.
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
  // Order matters, and the numbers go in as decimal text, not as binary. `bodyLength` comes from
  // the caller and is not derived from the payload size.
  for (const std::string* part : {&keys.Secret, &user, &length, &keys.UdpSchemeLabel})
    EVP_DigestUpdate(context, part->data(), part->size());
  unsigned int bytes = 0;
  EVP_DigestFinal_ex(context, digest.data(), &bytes);
  EVP_MD_CTX_free(context);
  return digest;
}

void StoreMessageId(std::uint8_t* out, std::uint64_t id) {
  // Shifting instead of copying memory keeps the layout the same on any host: 0x0102 is stored as
  // 02 01 and six zero bytes. `out` needs room for 8 bytes.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(id >> (8 * i));
}

std::uint64_t LoadMessageId(const std::uint8_t* in) {
  std::uint64_t id = 0;
  // Runs from the last byte to the first, because the highest one is stored last.
  for (int i = 7; i >= 0; --i) id = (id << 8) | in[i];
  return id;
}

}  // namespace harbor::net
