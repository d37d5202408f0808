/*
 * Checks folder derivation, extension parsing, file removal and string digests against fixed
 * expected results. The tests that need the engine's paths or a scratch folder run on the engine
 * fixture, while the extension and string tests work on their arguments alone and need no engine.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/engine_fixture.h"
#include "util/path_helper.h"
#include "util/string_helper.h"

namespace harbor::util {
namespace {

using PathHelperTest = testing::EngineFixture;

TEST_F(PathHelperTest, PathHelper_AfterInit_DerivesFoldersFromTheEngine) {
  PathHelper::Init();
  // The writable and CDN paths end in a slash and the data path does not, so code that appends a
  // file name has to add a separator only to the last.
  EXPECT_EQ(PathHelper::GetWritablePath(), eng().app().writablePath + "/");
  EXPECT_EQ(PathHelper::GetCdnPath(), eng().app().writablePath + "/cdn/");
  EXPECT_EQ(PathHelper::GetDataPath(), eng().app().dataPath + "/DataRaw/IslandConfig");
}

TEST(PathHelper, GetExtension_FollowsStandardPathRules) {
  struct Case {
    const char* input;
    const char* extension;
  } cases[] = {
      {"file.txt", ".txt"},         {"archive.tar.gz", ".gz"}, {"folder.v2/file", ""},
      {"no_extension", ""},         {"trailing.", ""},         {".bashrc", ".bashrc"},
      {"a/b.c/d.lua.bytes", ".bytes"}, {"win\\dir.x\\name", ""},  {"", ""},
  };
  // Only a dot in the last path component counts, with both slash kinds as separators:
  // "folder.v2/file" gives "", "archive.tar.gz" gives ".gz", and a trailing dot gives no
  // extension.
  for (const auto& c : cases) EXPECT_EQ(PathHelper::GetExtension(c.input), c.extension) << c.input;
}

TEST_F(PathHelperTest, FileHelper_RemoveFile_DeletesOnlyExistingFiles) {
  const std::string path = folder() + "/victim.txt";
  std::ofstream(path) << "x";
  EXPECT_FALSE(FileHelper::RemoveFile(""));
  EXPECT_FALSE(FileHelper::RemoveFile(folder() + "/missing.txt"));
  EXPECT_FALSE(FileHelper::RemoveFile(folder()));  // a folder is not a file
  EXPECT_TRUE(std::filesystem::exists(folder()));
  EXPECT_TRUE(FileHelper::RemoveFile(path));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(StringHelper, GetMD5_IsLowerCaseHexOfUtf8Bytes) {
  EXPECT_EQ(StringHelper::GetMD5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(StringHelper::GetMD5("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
  // The digest covers the raw bytes of the literal, so this value holds only while the compiler
  // stores it as UTF-8.
  EXPECT_EQ(StringHelper::GetMD5("本地"), "8e7eca1f7079c6a7861b3dcaa2dc8c05");
  EXPECT_EQ(StringHelper::ReplaceTraceBack("stack\ntrace"), "stack\ntrace");
}

}  // namespace
}  // namespace harbor::util
