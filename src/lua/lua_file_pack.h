// LuaFilePack: the Lua code pack format (a count, then name/data entries, little-endian) that
// ships many Lua modules in one file; reading at boot and writing in the content build.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace harbor::lua {

// Module name to its code; lives as long as the `require` loader that serves it.
using LuaFiles = std::unordered_map<std::string, std::vector<std::uint8_t>>;

// A pack that cannot be read: truncated, a negative count or length, a length past the end.
class LuaPackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LuaFilePack {
 public:
  static constexpr std::string_view kSourceEnding = ".lua.bytes";

  // Adds every entry of a deciphered pack to `result`; a name already there is replaced. Throws
  // LuaPackError for a damaged pack, after adding nothing.
  static void Unpack(std::span<const std::uint8_t> packFile, LuaFiles& result);
  // Writes a pack of the files directly in `sourcePath` whose names end in ".lua.bytes", each
  // named by its file name without that ending, in name order. Throws std::runtime_error.
  static void Pack(const std::string& sourcePath, const std::string& destFilePath);
  // The bytes of a pack holding `files` in name order.
  static std::vector<std::uint8_t> Build(const LuaFiles& files);

  // Field helpers: least significant byte first; a string is a 16-bit byte length and UTF-8 bytes.
  static void WriteInt(std::vector<std::uint8_t>& out, std::int32_t value);
  static void WriteShort(std::vector<std::uint8_t>& out, std::int16_t value);
  static void WriteString(std::vector<std::uint8_t>& out, std::string_view value);
  // Each reads at `offset` and advances it; throws LuaPackError past the end.
  static std::int32_t ReadInt(std::span<const std::uint8_t> in, std::size_t& offset);
  static std::int16_t ReadShort(std::span<const std::uint8_t> in, std::size_t& offset);
  static std::string ReadString(std::span<const std::uint8_t> in, std::size_t& offset);
};

}  // namespace harbor::lua
