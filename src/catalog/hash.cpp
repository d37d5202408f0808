/*
 * Computes SHA-256 with OpenSSL's EVP interface and writes it as lower-case hex. In-memory, file
 * and piecewise hashing share one path: StartDigest makes an initialised context, EVP_DigestUpdate
 * feeds it, and FinishDigest finalises it and formats the bytes. A null context means the digest
 * could not be started, so callers test for it before feeding data. Contexts belong to one call or
 * one Sha256Stream; no mutable state is shared.
 */
#include "catalog/hash.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace harbor::catalog {
namespace {

struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string Hex(const unsigned char* bytes, unsigned length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(length * 2, '0');
  for (unsigned i = 0; i < length; ++i) {
    // The high four bits come first: byte 0x3f at index 1 puts '3' at position 2 and 'f' at
    // position 3.
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return out;
}

std::unique_ptr<EVP_MD_CTX, DigestDeleter> StartDigest() {
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return nullptr;
  return context;
}

std::string FinishDigest(EVP_MD_CTX* context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  return Hex(digest, length);
}

}  // namespace

std::string Sha256Hex(std::string_view data) {
  auto context = StartDigest();
  if (!context) return {};
  EVP_DigestUpdate(context.get(), data.data(), data.size());
  return FinishDigest(context.get());
}

std::optional<std::string> Sha256FileHex(const std::string& path, std::string* error) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  auto context = StartDigest();
  if (!context) {
    *error = "no SHA-256 digest available";
    return std::nullopt;
  }
  std::vector<char> buffer(1 << 20);
  while (true) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (got > 0) EVP_DigestUpdate(context.get(), buffer.data(), got);
    // A short read means end of file or an error, and ferror below tells them apart. A file of
    // exactly 1 MiB fills the buffer once, then ends on a second read of 0 bytes.
    if (got < buffer.size()) break;
  }
  if (std::ferror(file.get())) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  return FinishDigest(context.get());
}

struct Sha256Stream::Context {
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest;
};

Sha256Stream::Sha256Stream() : m_context(std::make_unique<Context>()) { Restart(); }
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Restart() { m_context->digest = StartDigest(); }

void Sha256Stream::Add(std::string_view data) {
  if (m_context->digest) EVP_DigestUpdate(m_context->digest.get(), data.data(), data.size());
}

std::optional<std::string> Sha256Stream::Finish() {
  if (!m_context->digest) return std::nullopt;
  std::string hex = FinishDigest(m_context->digest.get());
  // A finalised context takes no more data. Once it is dropped, Add ignores its input and Finish
  // returns none until Restart makes a new one.
  m_context->digest = nullptr;
  return hex;
}

bool IsHex(std::string_view text, std::size_t maxLength) {
  if (text.empty() || text.size() > maxLength) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace harbor::catalog
