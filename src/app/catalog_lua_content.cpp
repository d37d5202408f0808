/*
 * Turns the Lua host's requests for code into catalog, cipher and CDN cache calls and hands the
 * answers back as plain bytes or keys. The catalog system is looked up at each call, and without
 * one the answer is empty. Handles are released only after their results have been copied out.
 */
#include "app/catalog_lua_content.h"

#include "catalog/catalog_system.h"
#include "content/cdn_loader.h"
#include "content/crypt.h"

namespace harbor::content {

engine::Task<std::optional<std::vector<std::uint8_t>>> CatalogLuaContent::LoadTextAsset(std::string address) {
  catalog::CatalogSystem* system = catalog::CatalogSystem::Current();
  if (!system) co_return std::nullopt;
  auto load = system->LoadAssetAsync<catalog::TextAsset>(address);
  co_await load;
  // An empty asset yields an engaged, zero-length vector; nullopt is left for a failed load or a
  // missing result.
  std::optional<std::vector<std::uint8_t>> bytes;
  if (load.succeeded() && load.result()) {
    const std::string& data = load.result()->bytes();
    bytes.emplace(data.begin(), data.end());
  }
  load.Release();
  co_return bytes;
}

engine::Task<std::vector<std::string>> CatalogLuaContent::Locate(std::string address) {
  std::vector<std::string> keys;
  catalog::CatalogSystem* system = catalog::CatalogSystem::Current();
  if (!system) co_return keys;
  auto found = system->LoadResourceLocationsAsync(address);
  co_await found;
  for (const auto& location : found.result()) keys.push_back(location->primaryKey());
  found.Release();
  co_return keys;
}

// The caller's vector is held by reference across the wait, so it must outlive the task. The
// cipher works on a string, hence the copy in and the copy back.
engine::Task<void> CatalogLuaContent::DecipherParallel(std::vector<std::uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  auto decipher = Crypt::CryptBytesParallel(text);
  co_await decipher;
  bytes.assign(text.begin(), text.end());
}

void CatalogLuaContent::Decipher(std::span<std::uint8_t> bytes) const {
  Crypt::CryptBytes(reinterpret_cast<char*>(bytes.data()), bytes.size());
}

std::optional<std::vector<std::uint8_t>> CatalogLuaContent::LoadCachedLuaFile(std::string_view moduleName) {
  auto code = CDNLoader::LoadLuaFile(std::string(moduleName));
  if (!code) return std::nullopt;
  return std::vector<std::uint8_t>(code->begin(), code->end());
}

}  // namespace harbor::content
