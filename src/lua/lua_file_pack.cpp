/*
 * Writes and reads the pack that holds Lua modules: an entry count, then for each module a 16-bit
 * name length, the name, a 32-bit data length and the data, with integers in little-endian order.
 * Pack collects the source files of a folder and hands them to Build, which serialises them;
 * Unpack does the reverse into a map. The readers share one offset that Take checks and advances,
 * so input that ends early or has a negative length raises LuaPackError.
 */
#include "lua/lua_file_pack.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace harbor::lua {
namespace {

std::span<const std::uint8_t> Take(std::span<const std::uint8_t> in, std::size_t& offset, std::size_t length,
                                   const char* what) {
  // Compared by subtraction because offset + length could overflow. It relies on offset not
  // exceeding the size, which holds when reading starts at 0 and advances only through here. With
  // 10 bytes and offset 8, a length of 4 exceeds the 2 left and throws.
  if (length > in.size() - offset)
    throw LuaPackError("Failed to read '" + std::string(what) + "' at offset " + std::to_string(offset) + ": " +
                       std::to_string(length) + " bytes past the end of the pack.");
  const auto bytes = in.subspan(offset, length);
  offset += length;
  return bytes;
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("Failed to read '" + path.string() + "': it cannot be opened.");
  // Stream-buffer iterators copy raw bytes without skipping white space.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

void LuaFilePack::WriteInt(std::vector<std::uint8_t>& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  // The lowest byte goes first: 258 is written as 2, 1, 0, 0. Shifting the unsigned copy keeps
  // negative values well defined.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

void LuaFilePack::WriteShort(std::vector<std::uint8_t>& out, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  out.push_back(static_cast<std::uint8_t>(bits));
  out.push_back(static_cast<std::uint8_t>(bits >> 8));
}

void LuaFilePack::WriteString(std::vector<std::uint8_t>& out, std::string_view value) {
  // The length is stored as a signed short, so a longer name would read back as negative or cut
  // short. Checked before anything is appended.
  if (value.size() > 0x7fff)
    throw std::length_error("Failed to write name '" + std::string(value.substr(0, 64)) + "...': longer than 32767 bytes.");
  WriteShort(out, static_cast<std::int16_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
}

std::int32_t LuaFilePack::ReadInt(std::span<const std::uint8_t> in, std::size_t& offset) {
  const auto bytes = Take(in, offset, 4, "int");
  // The top byte is widened to unsigned before its shift, since a value of 128 or more would
  // otherwise reach the sign bit of an int.
  return static_cast<std::int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::int16_t LuaFilePack::ReadShort(std::span<const std::uint8_t> in, std::size_t& offset) {
  const auto bytes = Take(in, offset, 2, "short");
  return static_cast<std::int16_t>(bytes[0] | bytes[1] << 8);
}

std::string LuaFilePack::ReadString(std::span<const std::uint8_t> in, std::size_t& offset) {
  const std::size_t at = offset;
  const std::int16_t length = ReadShort(in, offset);
  if (length < 0)
    throw LuaPackError("Failed to read a name at offset " + std::to_string(at) + ": its length " +
                       std::to_string(length) + " is negative.");
  const auto bytes = Take(in, offset, static_cast<std::size_t>(length), "name");
  return std::string(bytes.begin(), bytes.end());
}

void LuaFilePack::Unpack(std::span<const std::uint8_t> packFile, LuaFiles& result) {
  std::size_t offset = 0;
  const std::int32_t count = ReadInt(packFile, offset);
  if (count < 0) throw LuaPackError("Failed to unpack the Lua pack: its entry count " + std::to_string(count) + " is negative.");
  // Read whole first, so that a damaged pack leaves `result` as it was.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries;
  // An entry takes at least 6 bytes, 2 for the name length and 4 for the data length, so the
  // pack's size caps the reservation. A 600-byte pack claiming two billion entries reserves 100
  // and then fails in the loop.
  entries.reserve(std::min<std::size_t>(static_cast<std::size_t>(count), packFile.size() / 6));
  for (std::int32_t i = 0; i < count; ++i) {
    std::string name = ReadString(packFile, offset);
    const std::size_t at = offset;
    const std::int32_t length = ReadInt(packFile, offset);
    if (length < 0)
      throw LuaPackError("Failed to read module '" + name + "' at offset " + std::to_string(at) + ": its length " +
                         std::to_string(length) + " is negative.");
    const auto data = Take(packFile, offset, static_cast<std::size_t>(length), name.c_str());
    entries.emplace_back(std::move(name), std::vector<std::uint8_t>(data.begin(), data.end()));
  }
  // A later entry replaces an earlier one of the same name, within a pack as well as across calls;
  // this is what lets an update pack override the base pack.
  for (auto& [name, data] : entries) result.insert_or_assign(std::move(name), std::move(data));
}

std::vector<std::uint8_t> LuaFilePack::Build(const LuaFiles& files) {
  // Sorted by name so that equal files give identical bytes whatever order the map iterates in.
  // The views and pointers refer into files, so no module data is copied here.
  const std::map<std::string_view, const std::vector<std::uint8_t>*> ordered = [&] {
    std::map<std::string_view, const std::vector<std::uint8_t>*> byName;
    for (const auto& [name, data] : files) byName.emplace(name, &data);
    return byName;
  }();
  std::vector<std::uint8_t> out;
  WriteInt(out, static_cast<std::int32_t>(ordered.size()));
  for (const auto& [name, data] : ordered) {
    WriteString(out, name);
    // The length field is a signed 32-bit integer, and a larger size would not survive the cast.
    if (data->size() > 0x7fffffff) throw std::length_error("Failed to pack module '" + std::string(name) + "': over 2 GiB.");
    WriteInt(out, static_cast<std::int32_t>(data->size()));
    out.insert(out.end(), data->begin(), data->end());
  }
  return out;
}

void LuaFilePack::Pack(const std::string& sourcePath, const std::string& destFilePath) {
  namespace fs = std::filesystem;
  LuaFiles files;
  // Takes only regular files directly in the folder; subfolders are not entered.
  for (const fs::directory_entry& entry : fs::directory_iterator(sourcePath)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    // The size test also skips a file named exactly like the ending, which would give an empty
    // module name.
    if (name.size() <= kSourceEnding.size() || !name.ends_with(kSourceEnding)) continue;
    files.emplace(name.substr(0, name.size() - kSourceEnding.size()), ReadFileBytes(entry.path()));
  }
  // Built before the destination is opened, so a name or module that is too long leaves an
  // existing pack untouched.
  const std::vector<std::uint8_t> pack = Build(files);
  std::ofstream out(destFilePath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
  // One check covers the open, the write and the flush, because a stream that has failed stays
  // failed.
  if (!out.flush()) throw std::runtime_error("Failed to write '" + destFilePath + "': the write did not complete.");
}

}  // namespace harbor::lua
