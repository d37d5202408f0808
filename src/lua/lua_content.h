// The content the Lua host reads: packs as text assets of the content catalog, the file cipher
// and the local cache of server files. A seam the content layer fills; a folder stand-in serves
// the script runner and the tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/task.h"

namespace harbor::lua {

class LuaContent {
 public:
  virtual ~LuaContent() = default;

  // The bytes of the text asset at `address`, released by the content system once copied; none
  // when it is missing. Completes on the main thread.
  virtual engine::Task<std::optional<std::vector<std::uint8_t>>> LoadTextAsset(std::string address) = 0;
  // The locations of `address`; empty when the catalogs do not have it.
  virtual engine::Task<std::vector<std::string>> Locate(std::string address) = 0;
  // The file cipher, in place: once as parallel jobs, once on the calling thread.
  virtual engine::Task<void> DecipherParallel(std::vector<std::uint8_t>& bytes) = 0;
  virtual void Decipher(std::span<std::uint8_t> bytes) const = 0;
  // The `require` loader of the local cache of server files: the deciphered code, or none.
  virtual std::optional<std::vector<std::uint8_t>> LoadCachedLuaFile(std::string_view moduleName) = 0;

  // The content the Lua host uses; a FolderLuaContent over an empty folder until one is set.
  static LuaContent& Get();
  static void Set(std::shared_ptr<LuaContent> content);
};

// The repeating-key XOR of the file cipher (its own inverse); `firstIndex` is the position of
// bytes[0] in the whole file, so that a part can be done apart.
void XorWithKey(std::span<std::uint8_t> bytes, std::string_view key, std::size_t firstIndex = 0);

// Text assets are files below `folder` named by their address; no local cache of server files
// unless `cacheFolder` is given (module a.b is the file a/b.lua.bytes there, enciphered).
class FolderLuaContent final : public LuaContent {
 public:
  FolderLuaContent(std::string folder, std::string cipherKey, std::string cacheFolder = {});

  engine::Task<std::optional<std::vector<std::uint8_t>>> LoadTextAsset(std::string address) override;
  engine::Task<std::vector<std::string>> Locate(std::string address) override;
  engine::Task<void> DecipherParallel(std::vector<std::uint8_t>& bytes) override;
  void Decipher(std::span<std::uint8_t> bytes) const override;
  std::optional<std::vector<std::uint8_t>> LoadCachedLuaFile(std::string_view moduleName) override;

 private:
  std::optional<std::string> PathOf(const std::string& folder, std::string_view relative) const;

  std::string m_folder;
  std::string m_key;
  std::string m_cacheFolder;
};

}  // namespace harbor::lua
