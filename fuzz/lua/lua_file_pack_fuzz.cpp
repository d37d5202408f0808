// Reads arbitrary bytes as a deciphered Lua code pack: a damaged pack throws LuaPackError and
// adds nothing; a readable one adds entries that the writer gives back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "lua/lua_file_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using harbor::lua::LuaFilePack;
  harbor::lua::LuaFiles files;
  try {
    LuaFilePack::Unpack(std::span(data, size), files);
  } catch (const harbor::lua::LuaPackError&) {
    if (!files.empty()) std::abort();
    return 0;
  }
  harbor::lua::LuaFiles again;
  LuaFilePack::Unpack(LuaFilePack::Build(files), again);
  if (again != files) std::abort();
  return 0;
}
