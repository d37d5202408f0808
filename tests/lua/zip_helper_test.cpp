// ZipHelper against the real libzip: a folder round trip with the top-folder filter, archives
// that are missing or damaged, and entries that try to climb out of the target folder.
#include "lua/zip_helper.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/engine_fixture.h"

namespace harbor::lua {
namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::set<std::string> FilesUnder(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.is_regular_file()) files.insert(fs::relative(item.path(), folder).generic_string());
  return files;
}

// An archive written with libzip directly, with entry names as given.
void WriteArchive(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, data] : entries) {
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0) << name;
  }
  ASSERT_EQ(zip_close(archive), 0);
}

class ZipHelperTest : public ::testing::Test {
 protected:
  void SetUp() override { m_root = harbor::testing::MakeTempFolder("harbor-zip"); }
  void TearDown() override { fs::remove_all(m_root); }
  fs::path root() const { return m_root; }

 private:
  fs::path m_root;
};

TEST_F(ZipHelperTest, CreateZipThenUnZip_FilterAppliesToTheTopFolderOnly) {
  const fs::path source = root() / "LuaRaw";
  WriteText(source / "main.lua", "print('main')");
  WriteText(source / "notes.txt", "not code");
  WriteText(source / "Game" / "board.lua", std::string(20000, 'x'));
  WriteText(source / "Game" / "readme.md", "kept: sub-folders take every file");
  const fs::path archive = root() / "Lua.zip";

  ZipHelper::CreateZip(source.string(), archive.string(), ".lua");
  ASSERT_TRUE(ZipHelper::UnZip(archive.string(), ""));

  const fs::path unpacked = root() / "Lua";
  EXPECT_EQ(FilesUnder(unpacked), (std::set<std::string>{"main.lua", "Game/board.lua", "Game/readme.md"}));
  EXPECT_EQ(ReadText(unpacked / "Game" / "board.lua"), std::string(20000, 'x'));
  EXPECT_EQ(ReadText(unpacked / "main.lua"), "print('main')");
}

TEST_F(ZipHelperTest, CreateZip_ReplacesAnOldArchiveAndTakesEverythingWithoutFilter) {
  const fs::path source = root() / "src";
  WriteText(source / "a.txt", "A");
  const fs::path archive = root() / "out.zip";
  WriteText(archive, "an old archive that is not a zip at all");

  ZipHelper::CreateZip(source.string() + "/", archive.string(), "");
  ASSERT_TRUE(ZipHelper::UnZip(archive.string(), (root() / "into").string()));
  EXPECT_EQ(FilesUnder(root() / "into"), (std::set<std::string>{"a.txt"}));
  EXPECT_THROW(ZipHelper::CreateZip((root() / "missing").string(), archive.string(), ""), std::runtime_error);
}

TEST_F(ZipHelperTest, UnZip_MissingOrDamagedArchives_GiveFalse) {
  EXPECT_FALSE(ZipHelper::UnZip("", ""));
  EXPECT_FALSE(ZipHelper::UnZip((root() / "none.zip").string(), ""));
  WriteText(root() / "garbage.zip", "PK\x03\x04 truncated header and nothing more");
  EXPECT_FALSE(ZipHelper::UnZip((root() / "garbage.zip").string(), ""));

  // A whole archive cut in half: its central directory is gone.
  WriteArchive(root() / "whole.zip", {{"a.txt", std::string(5000, 'a')}});
  const std::string whole = ReadText(root() / "whole.zip");
  WriteText(root() / "half.zip", whole.substr(0, whole.size() / 2));
  EXPECT_FALSE(ZipHelper::UnZip((root() / "half.zip").string(), (root() / "half").string()));
}

TEST_F(ZipHelperTest, UnZip_EntriesClimbingOutOfTheTarget_AreSkipped) {
  WriteArchive(root() / "evil.zip", {{"../escaped.txt", "out"},
                                     {"dir/../../escaped2.txt", "out"},
                                     {"folder/", ""},
                                     {"folder/inside.txt", "in"},
                                     {"/rooted.txt", "kept inside"}});
  const fs::path target = root() / "target";
  ASSERT_TRUE(ZipHelper::UnZip((root() / "evil.zip").string(), target.string()));
  EXPECT_FALSE(fs::exists(root() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(root() / "escaped2.txt"));
  EXPECT_EQ(FilesUnder(target), (std::set<std::string>{"folder/inside.txt", "rooted.txt"}));
}

TEST_F(ZipHelperTest, UnZip_ThroughASymlinkLeavingTheTarget_IsSkipped) {
  const fs::path target = root() / "target";
  const fs::path outside = root() / "outside";
  fs::create_directories(target);
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, target / "link");
  WriteArchive(root() / "link.zip", {{"link/planted.txt", "out"}, {"ok.txt", "in"}});
  ASSERT_TRUE(ZipHelper::UnZip((root() / "link.zip").string(), target.string()));
  EXPECT_FALSE(fs::exists(outside / "planted.txt"));
  EXPECT_EQ(ReadText(target / "ok.txt"), "in");
}

}  // namespace
}  // namespace harbor::lua
