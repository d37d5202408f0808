// The Lua host's content in a running client: packs are text assets of the content catalog, the
// file cipher is the content cipher, and cached server files come from the local CDN cache.
#pragma once

#include "lua/lua_content.h"

namespace harbor::content {

class CatalogLuaContent final : public lua::LuaContent {
 public:
  engine::Task<std::optional<std::vector<std::uint8_t>>> LoadTextAsset(std::string address) override;
  engine::Task<std::vector<std::string>> Locate(std::string address) override;
  engine::Task<void> DecipherParallel(std::vector<std::uint8_t>& bytes) override;
  void Decipher(std::span<std::uint8_t> bytes) const override;
  std::optional<std::vector<std::uint8_t>> LoadCachedLuaFile(std::string_view moduleName) override;
};

}  // namespace harbor::content
