/*
 * Serves the Lua host from plain folders: an address or module name is mapped to a path below a
 * root, and the file there is read whole. LoadTextAsset hands back the bytes as stored, so its
 * caller follows it with DecipherParallel, while LoadCachedLuaFile deciphers before returning. One
 * process-wide content object, replaced through Set, is shared by all users of Get.
 */
#include "lua/lua_content.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/engine.h"

namespace harbor::lua {
namespace {

std::shared_ptr<LuaContent>& Installed() {
  static std::shared_ptr<LuaContent> content;
  return content;
}

// Opening at the end makes tellg() the file's size, hence the seek back before reading. An empty
// file gives an empty vector; none means the open or the read failed.
std::optional<std::vector<std::uint8_t>> ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.tellg()));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  return bytes;
}

constexpr std::size_t kCipherBatch = 1 << 20;

}  // namespace

LuaContent& LuaContent::Get() {
  if (!Installed()) Installed() = std::make_shared<FolderLuaContent>("", "");
  return *Installed();
}

// Replacing the content drops this holder's share of the old one, so a reference from Get() lasts
// only while its object is installed or owned elsewhere.
void LuaContent::Set(std::shared_ptr<LuaContent> content) { Installed() = std::move(content); }

void XorWithKey(std::span<std::uint8_t> bytes, std::string_view key, std::size_t firstIndex) {
  if (key.empty()) return;
  const std::size_t length = key.size();
  // k wraps by comparison, which spares a division per byte. With a 3-byte key and firstIndex 4, k
  // runs 1, 2, 0, 1.
  for (std::size_t i = 0, k = firstIndex % length; i < bytes.size(); ++i, k = k + 1 == length ? 0 : k + 1)
    bytes[i] ^= static_cast<std::uint8_t>(key[k]);
}

FolderLuaContent::FolderLuaContent(std::string folder, std::string cipherKey, std::string cacheFolder)
    : m_folder(std::move(folder)), m_key(std::move(cipherKey)), m_cacheFolder(std::move(cacheFolder)) {}

// Addresses and module names come from content and Lua: a path that climbs out of the folder is none.
std::optional<std::string> FolderLuaContent::PathOf(const std::string& folder, std::string_view relative) const {
  namespace fs = std::filesystem;
  if (folder.empty()) return std::nullopt;
  const fs::path root = fs::weakly_canonical(folder);
  const fs::path path = (root / fs::path(relative)).lexically_normal();
  // The whole root must be a prefix of the normalised path. With root /data/lua, "../x" becomes
  // /data/x, the mismatch stops at "lua", and the result is none.
  const auto [end, _] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  if (end != root.end()) return std::nullopt;
  return path.string();
}

engine::Task<std::optional<std::vector<std::uint8_t>>> FolderLuaContent::LoadTextAsset(std::string address) {
  const auto path = PathOf(m_folder, address);
  co_return path ? ReadAll(*path) : std::nullopt;
}

engine::Task<std::vector<std::string>> FolderLuaContent::Locate(std::string address) {
  const auto path = PathOf(m_folder, address);
  std::vector<std::string> locations;
  if (path && std::filesystem::is_regular_file(*path)) locations.push_back(address);
  co_return locations;
}

engine::Task<void> FolderLuaContent::DecipherParallel(std::vector<std::uint8_t>& bytes) {
  if (m_key.empty()) co_return;
  const std::span<std::uint8_t> all(bytes);
  engine::Engine::Get().workers().ParallelFor(bytes.size(), kCipherBatch, [&](std::size_t begin, std::size_t end) {
    // Passing begin as the file position keeps the key in step in each batch: with a 3-byte key, a
    // range starting at 1048576 starts at key index 1.
    XorWithKey(all.subspan(begin, end - begin), m_key, begin);
  });
  co_return;
}

void FolderLuaContent::Decipher(std::span<std::uint8_t> bytes) const { XorWithKey(bytes, m_key); }

std::optional<std::vector<std::uint8_t>> FolderLuaContent::LoadCachedLuaFile(std::string_view moduleName) {
  std::string relative(moduleName);
  // Done before the ending is appended, so that the dots of ".lua.bytes" survive.
  std::replace(relative.begin(), relative.end(), '.', '/');
  const auto path = PathOf(m_cacheFolder, relative + ".lua.bytes");
  if (!path) return std::nullopt;
  auto bytes = ReadAll(*path);
  if (bytes) Decipher(*bytes);
  return bytes;
}

}  // namespace harbor::lua
