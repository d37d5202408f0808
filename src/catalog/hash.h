// SHA-256 digests in lower-case hexadecimal: the hashes of catalogs and bundles.
// Safe from any thread (bundles are hashed on worker threads).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace harbor::catalog {

std::string Sha256Hex(std::string_view data);
// Streams the file; none with `error` set when it cannot be read.
std::optional<std::string> Sha256FileHex(const std::string& path, std::string* error);
// True for 1 to `maxLength` characters 0-9, a-f, A-F.
bool IsHex(std::string_view text, std::size_t maxLength);

}  // namespace harbor::catalog
