/*
 * Covers both sides of the CDN cache folder: CDNLoader, which reads Lua modules, data files and
 * images from it, and CDNWriter, which writes a temporary file next to the target and then moves
 * it into place. The tests put files on disk directly, call one side and compare the returned
 * content, the log lines and what is left in the folder. Loader calls answer before they return,
 * whereas the asynchronous write needs frames to be stepped until its callback has run. The last
 * test boots the content subsystem to see leftover temporary files removed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "content/content_boot.h"
#include "content/content_fixture.h"
#include "content/cdn_loader.h"
#include "content/cdn_writer.h"
#include "content/crypt.h"
#include "engine/file_io.h"
#include "engine/log.h"
#include "support/engine_fixture.h"
#include "support/wait.h"
#include "util/path_helper.h"

namespace harbor::content {
namespace {
namespace fs = std::filesystem;

using testing::LogLines;

class CdnCacheTest : public testing::EngineFixture {
 protected:
  // The cipher key, the paths and the loader's file list are all reached through static calls, so
  // each test sets them afresh. Put() enciphers with the same key the loader deciphers with.
  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_TRUE(Crypt::SetKey(testing::kTestCipherKey));
    util::PathHelper::Init();
    CDNLoader::Clear();
  }
  void TearDown() override {
    CDNLoader::Clear();
    EngineFixture::TearDown();
  }
  std::string Cdn() const { return util::PathHelper::GetCdnPath(); }
  // Takes the bytes by value because CryptBytes() changes them in place.
  void Put(const std::string& path, std::string bytes, bool encipher) {
    if (encipher) Crypt::CryptBytes(bytes);
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(engine::WriteFileAtomically(path, bytes));
  }
  // Runs frames until the writer called back; the write itself happens on a worker.
  std::optional<bool> Write(const std::string& path, std::string bytes) {
    // Stays empty if the callback never comes. An empty optional equals neither true nor false, so
    // the caller's comparison fails as well.
    std::optional<bool> outcome;
    CDNWriter::WriteFileBytesAsync(path, std::move(bytes), [&outcome](bool ok) { outcome = ok; });
    EXPECT_TRUE(harbor::testing::WaitUntil("the writer's callback", [&] { return outcome.has_value(); }, [&] {
      Step();
      usleep(1000);
    }));
    return outcome;
  }
};

TEST_F(CdnCacheTest, LoadLuaFile_ReadsOnlyListedModulesAndDeciphersThem) {
  // The module name maps to a path by turning dots into slashes and adding ".lua.bytes":
  // "game.rules.merge" is read from "game/rules/merge.lua.bytes". A module loads only if it is
  // both listed through AddFile() and present on disk.
  Put(Cdn() + "game/rules/merge.lua.bytes", "return 'merge'", true);
  EXPECT_EQ(CDNLoader::LoadLuaFile("game.rules.merge"), std::nullopt) << "on disk but not listed";
  CDNLoader::AddFile("game/rules/merge.lua.bytes", "3");
  EXPECT_EQ(CDNLoader::LoadLuaFile("game.rules.merge").value_or(""), "return 'merge'");
  CDNLoader::AddFile("game/missing.lua.bytes", "1");
  EXPECT_EQ(CDNLoader::LoadLuaFile("game.missing"), std::nullopt) << "listed but not on disk";
  // Listing a file a second time replaces its version, here 3 by 4.
  CDNLoader::AddFile("game/rules/merge.lua.bytes", "4");
  EXPECT_EQ(CDNLoader::fileVersions().at("game/rules/merge.lua.bytes"), "4");
  // Only the list is emptied. The file is still on disk, yet the module can no longer be found.
  CDNLoader::Clear();
  EXPECT_EQ(CDNLoader::LoadLuaFile("game.rules.merge"), std::nullopt);
}

TEST_F(CdnCacheTest, LoadText_DeciphersDataFilesUnlessTheyStartLikeJson) {
  struct Case {
    std::string relative;
    std::string plain;
    bool storedEnciphered;
    std::string expected;
  };
  // Table.bytes is stored plain and has a newline and two spaces before its "[". The loader has to
  // look past the blanks to see that it is JSON, and still return them with the text.
  const Case cases[] = {
      {"Data/Items.bytes", "apple,pear", true, "apple,pear"},
      {"Data/Table.bytes", "\n  [1, 2]", false, "\n  [1, 2]"},
      {"Data/Empty.bytes", "", false, ""},
      // Outside a Data folder, or not ".bytes": returned as stored.
      {"Other/Items.bytes", "apple,pear", true, ""},
      {"Data/Items.txt", "plain words", false, "plain words"},
  };
  for (const Case& c : cases) {
    Put(Cdn() + c.relative, c.plain, c.storedEnciphered);
    auto text = CDNLoader::LoadText(Cdn() + c.relative);
    // Tests that the optional holds a value, not that the text has characters: the empty file must
    // give an empty string, not nullopt.
    ASSERT_TRUE(text) << c.relative;
    // For this row `expected` is not used. Enciphering the plain text again gives the bytes Put()
    // stored, and the loader must return them undeciphered.
    if (c.relative.starts_with("Other/")) {
      std::string stored = c.plain;
      Crypt::CryptBytes(stored);
      EXPECT_EQ(*text, stored) << c.relative;
    } else {
      EXPECT_EQ(*text, c.expected) << c.relative;
    }
  }
  LogLines log;
  EXPECT_EQ(CDNLoader::LoadText(Cdn() + "Data/none.bytes"), std::nullopt);
  EXPECT_TRUE(log.Has("CDNLoader LoadText " + Cdn() + "Data/none.bytes not exist"));
}

TEST_F(CdnCacheTest, CheckPngImage_WantsThePngStartAndTheEndChunkEnd) {
  const std::string png = testing::ReleaseFixture::MakePng(3, 2);
  EXPECT_TRUE(CDNLoader::CheckPngImage(png));
  EXPECT_FALSE(CDNLoader::CheckPngImage(png + "x")) << "trailing bytes";
  // The start and end bytes are right here, so the length alone makes it fail.
  EXPECT_FALSE(CDNLoader::CheckPngImage(std::string("\x89P`\x82", 4))) << "4 bytes or fewer";
  // Five bytes are the shortest input accepted. The "?" in the middle shows that the check looks
  // at the two ends and does not decode, so passing it does not prove that an image is readable.
  EXPECT_TRUE(CDNLoader::CheckPngImage(std::string("\x89P?`\x82", 5)));
  std::string wrongStart = png;
  wrongStart[1] = 'Q';
  EXPECT_FALSE(CDNLoader::CheckPngImage(wrongStart));
}

TEST_F(CdnCacheTest, LoadImage_CallsBackOnceWithASpriteOrNull) {
  Put(Cdn() + "img/a.png", testing::ReleaseFixture::MakePng(5, 7), false);
  Put(Cdn() + "img/b.png", testing::ReleaseFixture::MakePng(5, 7) + "junk", false);
  // Starts and ends like a PNG, but its chunks are damaged: logged, null.
  std::string damaged = testing::ReleaseFixture::MakePng(5, 7);
  // A PNG has its 8-byte signature, then the header chunk's length and type, then the width at
  // bytes 16 to 19 and the height at 20 to 23. Changing byte 20 turns the height 7 into 0x33000007
  // and breaks the chunk's checksum, while both ends stay intact. The file thus gets past
  // CheckPngImage() and fails in decoding.
  damaged[20] ^= 0x33;
  Put(Cdn() + "img/c.png", damaged, false);
  struct Case {
    const char* file;
    bool sprite;
  };
  LogLines log;
  for (const Case& c : {Case{"img/a.png", true}, Case{"img/b.png", false}, Case{"img/c.png", false}, Case{"img/none.png", false}}) {
    int calls = 0;
    std::shared_ptr<engine::Sprite> got;
    CDNLoader::LoadImage(Cdn() + c.file, [&](std::shared_ptr<engine::Sprite> s) {
      ++calls;
      got = std::move(s);
    });
    // No frame was stepped in between, so the callback must have run inside LoadImage(), also for
    // a file that is missing or broken.
    EXPECT_EQ(calls, 1) << c.file;
    EXPECT_EQ(got != nullptr, c.sprite) << c.file;
    if (got) {
      EXPECT_EQ(got->rect.width, 5);
      EXPECT_EQ(got->rect.height, 7);
      EXPECT_FLOAT_EQ(got->pivot.x, 0.5f);
    }
  }
  EXPECT_TRUE(log.Has("CDNLoader LoadImage exception "));
  EXPECT_TRUE(log.Has("CDNLoader LoadImage " + Cdn() + "img/none.png not exist"));
}

TEST_F(CdnCacheTest, WriteFileBytesAsync_ReplacesTheTargetWhole) {
  const std::string target = Cdn() + "deep/folder/file.bytes";
  EXPECT_EQ(Write(target, "first"), true);
  EXPECT_EQ(Write(target, "second version"), true);
  EXPECT_EQ(engine::ReadWholeFile(target).value_or(""), "second version");
  for (const auto& entry : fs::directory_iterator(fs::path(target).parent_path()))
    EXPECT_EQ(entry.path().filename(), "file.bytes") << "no temporary file is left";
}

TEST_F(CdnCacheTest, WriteFileBytesAsync_FailuresKeepTheTargetAndSayWhy) {
  LogLines log;
  EXPECT_EQ(Write("", "x"), false);
  EXPECT_TRUE(log.Has("[File][CDNWriter]write file error: content or path is null"));
  EXPECT_EQ(Write("file.bytes", "x"), false);
  EXPECT_TRUE(log.Has("[File][CDNWriter]write file error: directory is null"));

  // A folder where the file should go: the replace fails, the folder and the temporary file go.
  const std::string blocked = Cdn() + "blocked/file.bytes";
  // Writing inside.txt turns file.bytes itself into a folder, which a plain file cannot replace.
  // The folder's content must survive the attempt.
  Put(blocked + "/inside.txt", "kept", false);
  EXPECT_EQ(Write(blocked, "new content"), false);
  EXPECT_EQ(engine::ReadWholeFile(blocked + "/inside.txt").value_or(""), "kept");
  EXPECT_TRUE(log.Has("[File][CDNWriter]ReplaceFile file " + blocked + " exception: "));
  for (const auto& entry : fs::directory_iterator(Cdn() + "blocked"))
    EXPECT_EQ(entry.path().filename(), "file.bytes") << "the temporary file is removed";
}

TEST_F(CdnCacheTest, WriteIntoAReadOnlyFolder_KeepsTheTarget) {
  LogLines log;
  // Root ignores the permission bits, so the write would succeed and the test would prove nothing.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const std::string folderPath = Cdn() + "locked";
  const std::string target = folderPath + "/kept.bytes";
  Put(target, "old content", false);
  // Without write permission on the folder no temporary file can be created in it. The write
  // therefore fails before the replace step, which is why the expected log line differs from the
  // blocked-folder case.
  ASSERT_EQ(chmod(folderPath.c_str(), 0555), 0);
  EXPECT_EQ(Write(target, "new content"), false);
  // Restored before the checks, so that the folder can be cleaned up even when one of them fails.
  chmod(folderPath.c_str(), 0755);
  EXPECT_EQ(engine::ReadWholeFile(target).value_or(""), "old content");
  EXPECT_TRUE(log.Has("[File][CDNWriter]write file " + target + " exception: "));
}

TEST_F(CdnCacheTest, TempFilePaths_AreFreshEachTimeAndReplaceMovesThemIntoPlace) {
  const std::string target = Cdn() + "t/file.txt";
  const std::string a = CDNWriter::GetTempFilePath(target);
  const std::string b = CDNWriter::GetTempFilePath(target);
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::path(a).parent_path(), fs::path(target).parent_path());
  EXPECT_TRUE(fs::path(a).filename().string().starts_with("temp_"));
  // Nothing else in this test creates the folder, so GetTempFilePath() must have done it.
  EXPECT_TRUE(fs::is_directory(Cdn() + "t"));
  EXPECT_EQ(CDNWriter::GetTempFilePath("nofolder.txt"), "");

  ASSERT_TRUE(engine::WriteFileAtomically(a, "moved"));
  std::pair<bool, std::string> outcome;
  // `outcome` is read right after the call, which relies on ReplaceFile() calling back before it
  // returns.
  CDNWriter::ReplaceFile(target, a, [&](bool ok, const std::string& message) { outcome = {ok, message}; });
  EXPECT_TRUE(outcome.first);
  EXPECT_EQ(engine::ReadWholeFile(target).value_or(""), "moved");
  // The first replace moved `a` away, so now the source is missing and the call must fail with a
  // message.
  CDNWriter::ReplaceFile(target, a, [&](bool ok, const std::string& message) { outcome = {ok, message}; });
  EXPECT_FALSE(outcome.first);
  EXPECT_FALSE(outcome.second.empty());
  EXPECT_EQ(engine::ReadWholeFile(target).value_or(""), "moved") << "a failed replace keeps the target";
}

TEST_F(CdnCacheTest, BootStart_RemovesTheTemporaryFilesOfWritesAKillCutOff) {
  const std::vector<std::string> stale = {
      "URLImage/0cc175b9c0f1b6a831c399e269772661.png.tmp31337",  // the URL image cache's write
      "Lua/game/temp_3_rules.lua.bytes",                          // the writer's
      "temp_0_version.txt",
  };
  // Near misses of the two stale patterns, "<name>.tmp<digits>" and "temp_<number>_<name>":
  // "temp_notes" and "temp_x_y" have no number after "temp_", and "tmp42" is not a suffix after a
  // full file name.
  const std::vector<std::string> kept = {
      "URLImage/0cc175b9c0f1b6a831c399e269772661.png", "Lua/game/rules.lua.bytes", "Data/temp_notes.bytes",
      "Data/tmp42.bytes", "temp_x_y.txt",
  };
  for (const auto& file : stale) Put(Cdn() + file, "partial", false);
  for (const auto& file : kept) Put(Cdn() + file, "whole", false);
  bool done = false;
  // The flag is passed as a parameter because a coroutine copies its parameters into its own
  // frame, whereas a lambda's captures stay in the lambda object and are lost with it.
  auto boot = [](bool* finished) -> engine::Task<void> {
    auto initialize = InitializeContent();
    co_await initialize;
    *finished = true;
  };
  eng().StartTask(boot(&done));
  // Bounded, so a boot that never finishes fails the ASSERT below instead of hanging the run.
  for (int i = 0; i < 100 && !done; ++i) Step();
  ASSERT_TRUE(done) << "waited for the boot's content initialisation";
  for (const auto& file : stale) EXPECT_FALSE(fs::exists(Cdn() + file)) << file;
  for (const auto& file : kept) EXPECT_EQ(engine::ReadWholeFile(Cdn() + file).value_or(""), "whole") << file;
}

}  // namespace
}  // namespace harbor::content
