// SHA-256 digests in lower-case hexadecimal: the hashes of catalogs and bundles.
// Safe from any thread (bundles are hashed on worker threads).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace harbor::catalog {

std::string Sha256Hex(std::string_view data);

// A digest fed in pieces, for data that arrives in parts.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void Restart();
  void Add(std::string_view data);
  // The digest of everything added since the last restart; none when no digest is available.
  std::optional<std::string> Finish();

 private:
  struct Context;
  std::unique_ptr<Context> m_context;
};

// Streams the file; none with `error` set when it cannot be read.
std::optional<std::string> Sha256FileHex(const std::string& path, std::string* error);
// True for 1 to `maxLength` characters 0-9, a-f, A-F.
bool IsHex(std::string_view text, std::size_t maxLength);

}  // namespace harbor::catalog
