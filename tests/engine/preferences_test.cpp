// Stored preferences: the round trip through Save and a fresh load, a damaged file kept aside,
// and a failed save that leaves the previous file as it was.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "engine/preferences.h"
#include "engine_test_support.h"

namespace harbor::engine {
namespace {

using testing::LogCapture;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

TEST(Preferences, SaveThenLoad_KeepsEveryTypeAndDeletions) {
  TempFolder folder;
  const std::string path = folder / "prefs/prefs.json";  // the folder is made on save
  {
    // Ends its life before the second object is made, so everything checked below has come through
    // the file.
    Preferences prefs(path);
    prefs.SetInt("level", 12);
    prefs.SetInt("debt", -3);
    prefs.SetFloat("volume", 0.75f);
    // Holds a letter outside ASCII, quotes and a line break, which must survive the escaping in
    // the file.
    prefs.SetString("name", "Zoë \"quoted\"\n");
    prefs.SetString("empty", "");
    prefs.SetInt("retyped", 1);
    // A key holds one value of one type: the text replaces the number stored under the same name.
    prefs.SetString("retyped", "now text");
    prefs.SetInt("gone", 5);
    prefs.DeleteKey("gone");
    ASSERT_TRUE(prefs.Save());
  }
  Preferences loaded(path);
  EXPECT_EQ(loaded.GetInt("level"), 12);
  EXPECT_EQ(loaded.GetInt("debt"), -3);
  EXPECT_FLOAT_EQ(loaded.GetFloat("volume"), 0.75f);
  EXPECT_EQ(loaded.GetString("name"), "Zoë \"quoted\"\n");
  EXPECT_TRUE(loaded.HasKey("empty"));
  EXPECT_EQ(loaded.GetString("retyped"), "now text");
  EXPECT_EQ(loaded.GetInt("retyped", -1), -1);  // a value of another type reads as the fallback
  EXPECT_FALSE(loaded.HasKey("gone"));
  EXPECT_EQ(loaded.GetInt("missing", 9), 9);
  // Save writes to a temporary file with the process id in its name; after a successful save it
  // must be gone.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp" + std::to_string(::getpid())));
}

TEST(Preferences, CorruptFile_KeptAsideAsCorruptAndStartsEmpty) {
  // The inputs include an object that is cut off, valid JSON that is not an object, and bytes that
  // are not JSON.
  for (std::string_view damaged : {R"({"level": {"i": 3)", "[1, 2]", "", "\x89PNG"}) {
    SCOPED_TRACE(std::string(damaged));
    TempFolder folder;
    const std::string path = folder / "prefs.json";
    WriteFile(path, damaged);
    // Set up before the preferences, because loading happens in their constructor and the error is
    // logged there.
    LogCapture log;
    Preferences prefs(path);
    EXPECT_FALSE(prefs.HasKey("level"));
    EXPECT_FALSE(std::filesystem::exists(path));
    // The damaged content is moved aside byte for byte, which frees the path for the save that
    // follows.
    EXPECT_EQ(ReadFile(path + ".corrupt"), damaged);
    EXPECT_TRUE(log.Contains(LogType::Error, "Failed to load preferences"));
    prefs.SetInt("level", 1);
    EXPECT_TRUE(prefs.Save());
    EXPECT_EQ(Preferences(path).GetInt("level"), 1);
  }
}

TEST(Preferences, MistypedEntries_SkippedOthersLoaded) {
  TempFolder folder;
  const std::string path = folder / "prefs.json";
  // Each entry is an object with one type letter and a fitting value. Skipped are "a" (text as an
  // int), "c" (no object), "d" (two types at once) and "e" (1.5 as an int), while "f" loads
  // because a whole number is a valid float.
  WriteFile(path, R"({"a": {"i": "x"}, "b": {"s": "ok"}, "c": 5, "d": {"i": 1, "f": 2}, "e": {"i": 1.5}, "f": {"f": 2}})");
  Preferences prefs(path);
  EXPECT_FALSE(prefs.HasKey("a"));
  EXPECT_EQ(prefs.GetString("b"), "ok");
  EXPECT_FALSE(prefs.HasKey("c"));
  EXPECT_FALSE(prefs.HasKey("d"));
  EXPECT_FALSE(prefs.HasKey("e"));
  EXPECT_FLOAT_EQ(prefs.GetFloat("f"), 2);
}

// Returns 0 when the file cannot be examined, so a file that has vanished compares as different
// from one that was there.
ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A save rewrites the file (a new file renamed over it) only when a value changed since the last
// save; each case starts from a saved {"level": 3, "name": "Ann"}.
TEST(Preferences, Save_RewritesTheFileOnlyAfterAChange) {
  // The lambdas capture nothing, so they convert to plain function pointers and the table needs no
  // std::function.
  const struct {
    const char* what;
    void (*change)(Preferences&);
    bool rewrites;
  } cases[] = {
      {"nothing", [](Preferences&) {}, false},
      {"the same values again", [](Preferences& p) { p.SetInt("level", 3); p.SetString("name", "Ann"); }, false},
      {"a missing key deleted", [](Preferences& p) { p.DeleteKey("absent"); }, false},
      {"a value changed and changed back", [](Preferences& p) { p.SetInt("level", 4); p.SetInt("level", 3); }, true},
      {"a new key", [](Preferences& p) { p.SetInt("coins", 1); }, true},
      {"the same number as another type", [](Preferences& p) { p.SetFloat("level", 3); }, true},
      {"a key deleted", [](Preferences& p) { p.DeleteKey("name"); }, true},
      {"everything deleted", [](Preferences& p) { p.DeleteAll(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string path = folder / "prefs.json";
    Preferences prefs(path);
    prefs.SetInt("level", 3);
    prefs.SetString("name", "Ann");
    ASSERT_TRUE(prefs.Save());
    // The new file is created while the old one still exists, so the two cannot share an inode
    // number; a different number after the save means the file was replaced.
    const ino_t before = InodeOf(path);
    c.change(prefs);
    // Save reports success even when there was nothing to write.
    ASSERT_TRUE(prefs.Save());
    // Setting the level to 4 and back to 3 still rewrites the file: a change is noted when it is
    // made, not found by comparing with the saved values.
    EXPECT_EQ(InodeOf(path) != before, c.rewrites);
    // Whether or not the file was rewritten, a fresh load must agree with the values in memory.
    // The level is read as both types, so a changed type shows up too.
    Preferences loaded(path);
    EXPECT_EQ(loaded.HasKey("coins"), prefs.HasKey("coins"));
    EXPECT_EQ(loaded.HasKey("name"), prefs.HasKey("name"));
    EXPECT_EQ(loaded.GetInt("level", -1), prefs.GetInt("level", -1));
    EXPECT_EQ(loaded.GetFloat("level", -1), prefs.GetFloat("level", -1));
  }
}

// Root ignores folder permissions; a thread can give up that power for itself alone.
void DropFilePermissionOverride() {
  // A process id of 0 means the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // This version of the interface spreads the capability bits over two 32-bit words, hence the
  // array.
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  // Clears only the effective bits. The capability number selects the word by division and the bit
  // by remainder, so CAP_DAC_OVERRIDE, number 1, is bit 1 of word 0.
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
    data[cap / 32].effective &= ~(1u << (cap % 32));
  ::syscall(SYS_capset, &header, data);
}

TEST(Preferences, SaveIntoUnwritableFolder_FailsAndKeepsTheOldFile) {
  TempFolder folder;
  const std::string dir = folder / "locked";
  const std::string path = dir + "/prefs.json";
  Preferences prefs(path);
  prefs.SetInt("coins", 100);
  // Creates the folder and the file with 100 coins that the failed save must leave alone.
  ASSERT_TRUE(prefs.Save());
  const std::string before = ReadFile(path);

  // Without write permission on the folder no new file can be made in it, so the save cannot write
  // its temporary.
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  prefs.SetInt("coins", 5);
  LogCapture log;
  bool saved = true;
  // Runs on a thread of its own so that the test's thread keeps its powers. It is joined at once,
  // which makes saved ready to read.
  std::thread([&] {
    DropFilePermissionOverride();
    saved = prefs.Save();
  }).join();
  ::chmod(dir.c_str(), 0755);

  EXPECT_FALSE(saved);
  EXPECT_TRUE(log.Contains(LogType::Error, "Failed to save preferences"));
  EXPECT_EQ(ReadFile(path), before);
  // A fresh load still finds the 100 from before, not the 5 held in memory.
  EXPECT_EQ(Preferences(path).GetInt("coins"), 100);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temporary left

  // The folder is writable again and no value was set in between, so the 5 can reach the file only
  // if the failed save left the change marked as unsaved.
  ASSERT_TRUE(prefs.Save());  // the change that failed to save is still to be saved
  EXPECT_EQ(Preferences(path).GetInt("coins"), 5);
}

}  // namespace
}  // namespace harbor::engine
