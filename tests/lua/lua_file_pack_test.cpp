/*
 * Checks the pack format that carries several Lua files in one byte buffer: a 4-byte entry count,
 * then for each entry a name behind a 2-byte length and its data behind a 4-byte length, low bytes
 * first. Build and Unpack are first run against each other in memory. Then single bytes are
 * damaged to upset the count and the lengths, and the last test goes through a real folder with
 * Pack.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lua/lua_file_pack.h"
#include "support/engine_fixture.h"

namespace harbor::lua {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(LuaFilePack, BuildThenUnpack_RoundTripsNamesAndBytes) {
  // The explicit length 2 keeps the zero byte, which would otherwise end the literal. The empty
  // file checks that a data length of 0 survives.
  const LuaFiles files{{"Game.Main", Bytes("return 1")}, {"Ü.Straße", Bytes(std::string("\0\xff", 2))}, {"empty", {}}};
  const std::vector<std::uint8_t> pack = LuaFilePack::Build(files);
  LuaFiles read;
  LuaFilePack::Unpack(pack, read);
  EXPECT_EQ(read, files);

  // Skips the 4-byte entry count, so the read starts at the first name's length.
  std::size_t offset = 4;
  EXPECT_EQ(LuaFilePack::ReadString(pack, offset), "Game.Main");  // entries are written in name order
  std::vector<std::uint8_t> name;
  LuaFilePack::WriteString(name, "Ü");
  EXPECT_EQ(name, (std::vector<std::uint8_t>{2, 0, 0xc3, 0x9c})) << "the length is the UTF-8 byte count";
}

TEST(LuaFilePack, Unpack_CountZeroAddsNothingAndLaterEntriesReplace) {
  LuaFiles files{{"kept", Bytes("base")}, {"shared", Bytes("base")}};
  LuaFilePack::Unpack(LuaFilePack::Build({}), files);
  EXPECT_EQ(files.size(), 2u);
  LuaFilePack::Unpack(LuaFilePack::Build({{"shared", Bytes("update")}}), files);
  EXPECT_EQ(files.at("shared"), Bytes("update"));
  EXPECT_EQ(files.at("kept"), Bytes("base"));
}

TEST(LuaFilePack, DamagedPacks_ThrowAndLeaveTheResultAlone) {
  // 26 bytes: the count at 0 to 3, entry a at 4 to 13, entry b at 14 to 25.
  const std::vector<std::uint8_t> good = LuaFilePack::Build({{"a", Bytes("xyz")}, {"b", Bytes("12345")}});
  std::vector<std::uint8_t> negativeCount = good;
  negativeCount[3] = 0x80;
  std::vector<std::uint8_t> negativeName = good;
  negativeName[5] = 0x80;  // high byte of the first name's length
  std::vector<std::uint8_t> negativeData = good;
  negativeData[10] = 0x80;  // high byte of the first data length (4 + 2 + 1 + 3)
  std::vector<std::uint8_t> hugeData = good;
  // Third byte of the same length: still positive, but 0x7f0003 bytes is far past the end of the
  // pack.
  hugeData[9] = 0x7f;
  std::vector<std::uint8_t> bigCount = good;
  // Claims three entries where two follow, so the read runs out at the third name.
  bigCount[0] = 3;
  const std::vector<std::vector<std::uint8_t>> cases = {
      {}, {1, 0}, negativeCount, negativeName, negativeData, hugeData, bigCount,
      std::vector<std::uint8_t>(good.begin(), good.end() - 1)};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    LuaFiles files{{"kept", Bytes("x")}};
    EXPECT_THROW(LuaFilePack::Unpack(cases[i], files), LuaPackError) << "case " << i;
    // In the last two cases entry a is intact and reads well before the failure, yet it must not
    // show up in the result.
    EXPECT_EQ(files.size(), 1u) << "case " << i;
  }
}

TEST(LuaFilePack, Pack_TakesTheFolderLuaBytesFilesByName) {
  const std::string folder = harbor::testing::MakeTempFolder("harbor-pack");
  const auto write = [&](const std::string& name, std::string_view content) {
    std::ofstream(folder + "/" + name, std::ios::binary) << content;
  };
  write("Main.lua.bytes", "return 'main'");
  write("UI.Window.lua.bytes", "return 'window'");
  write("notes.txt", "not code");
  write(".lua.bytes", "no name");
  std::filesystem::create_directories(folder + "/Sub");
  write("Sub/Inner.lua.bytes", "nested files are not packed");
  // The pack is written into the folder it is made from.
  LuaFilePack::Pack(folder, folder + "/out.pack");

  std::ifstream in(folder + "/out.pack", std::ios::binary);
  const std::vector<std::uint8_t> pack(std::istreambuf_iterator<char>(in), {});
  LuaFiles files;
  LuaFilePack::Unpack(pack, files);
  EXPECT_EQ(files, (LuaFiles{{"Main", Bytes("return 'main'")}, {"UI.Window", Bytes("return 'window'")}}));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace harbor::lua
