// SimpleStringDict on real files: the byte layout it writes, how a file cut anywhere loads, that
// a save which crashes or fails half-way leaves the previous content readable, and the JSON forms.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "storage/simple_string_dict.h"
#include "storage_fixture.h"

namespace harbor::storage {
namespace {

// Checks SimpleStringDict against files built byte by byte, both as the expected output of a save
// and as input to load. Int32Bytes writes a number in four bytes, lowest first, so 1 becomes 01 00
// 00 00. Entry puts such a length before key and value, and a file is the version followed by
// entries. Calling Create again on the same name loads the file anew, as a restarted program
// would. Two tests fork a child under a file-size limit, so that a save breaks midway while the
// parent still holds the earlier bytes for comparison.
std::string Int32Bytes(std::int32_t value) {
  std::string bytes;
  // Shifting the unsigned form works on the bit pattern, so -1 gives four FF bytes; the
  // negative-length case is made this way.
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((static_cast<std::uint32_t>(value) >> shift) & 0xFF);
  return bytes;
}

std::string Entry(std::string_view key, std::string_view value) {
  // size() counts bytes, not characters: "ключ" has 8 bytes in UTF-8, so its length prefix is 8.
  return Int32Bytes(static_cast<std::int32_t>(key.size())) + std::string(key) +
         Int32Bytes(static_cast<std::int32_t>(value.size())) + std::string(value);
}

class SimpleStringDictTest : public testing::StorageFixture {
 protected:
  std::string PathOf(const std::string& name) const { return Writable() + name; }

  // A missing file reads as an empty string, so comparing with earlier non-empty content also
  // fails when the file is gone.
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void WriteFile(const std::string& name, const std::string& bytes) const {
    // The temporary stream closes at the end of the statement, so the bytes are on file before a
    // test loads them. Opening truncates, so nothing of a longer earlier file remains.
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(PathOf(name)); }

  // Runs save in a child process limited to `limit` bytes per file, and returns its wait status.
  template <typename Save>
  int RunLimitedChild(rlim_t limit, bool ignoreLimitSignal, Save save) {
    // The child works on a copy of the parent's memory, so save sees the dictionary as filled so
    // far, and the limit ends with the child. _exit keeps the copied test program from running its
    // exit handlers and flushing its buffers a second time.
    const pid_t child = ::fork();
    if (child == 0) {
      // Writing past the limit raises SIGXFSZ, which kills the process by default. When it is
      // ignored, the write fails with an error instead, so one helper gives both a crash and a
      // plain write failure.
      if (ignoreLimitSignal) ::signal(SIGXFSZ, SIG_IGN);
      const rlimit bytes{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &bytes);
      ::_exit(save() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
  }
};

TEST_F(SimpleStringDictTest, Serialize_TwoEntries_WritesVersionThenLengthPrefixedUtf8) {
  auto dict = SimpleStringDict::Create("dict.bin");
  dict->Set("a", "1");
  dict->Set("ключ", "");
  ASSERT_TRUE(dict->Serialize());
  const std::string bytes = ReadFile("dict.bin");
  // 4 bytes of version, 10 for the first entry and 16 for the second make 30.
  EXPECT_EQ(bytes.size(), 4u + (4 + 1 + 4 + 1) + (4 + 8 + 4 + 0));
  EXPECT_EQ(bytes, Int32Bytes(1) + Entry("a", "1") + Entry("ключ", ""));

  auto reloaded = SimpleStringDict::Create("dict.bin");
  EXPECT_EQ(reloaded->GetDataDict(), dict->GetDataDict());
  EXPECT_EQ(reloaded->formatVersion, SimpleStringDict::DATA_FORMAT_VERSION);
}

// Without a count or checksum, a cut right after an entry reads as a shorter map; a cut anywhere
// else is broken: the file is deleted and the map starts empty.
TEST_F(SimpleStringDictTest, Deserialize_FileCutAtEveryLength_LoadsWholeEntriesOrNothing) {
  const std::string entries[] = {Entry("first", "one"), Entry("second", "zwei"), Entry("third", "")};
  const std::string whole = Int32Bytes(1) + entries[0] + entries[1] + entries[2];
  // The entries take 16, 18 and 13 bytes, so the boundaries are 4, 20, 38 and 51. The first, right
  // after the version, is a readable file with no entries.
  std::size_t boundaries[4] = {4, 0, 0, 0};
  for (int i = 0; i < 3; ++i) boundaries[i + 1] = boundaries[i] + entries[i].size();

  for (std::size_t length = 0; length <= whole.size(); ++length) {
    SCOPED_TRACE(length);
    WriteFile("cut.bin", whole.substr(0, length));
    auto dict = SimpleStringDict::Create("cut.bin");
    int wholeEntries = -1;
    for (int i = 0; i < 4; ++i)
      if (boundaries[i] == length) wholeEntries = i;
    if (wholeEntries < 0) {
      EXPECT_TRUE(dict->IsEmpty());
      EXPECT_FALSE(Exists("cut.bin"));
      EXPECT_TRUE(LogContains("[File][SimpleStringDict]parse file cut.bin exception: "));
      EXPECT_TRUE(LogContains("; fileContent: "));
    } else {
      EXPECT_EQ(dict->GetDataDict().size(), static_cast<std::size_t>(wholeEntries));
      EXPECT_EQ(dict->Get("first"), wholeEntries >= 1 ? "one" : "");
      EXPECT_TRUE(Exists("cut.bin"));
    }
  }
}

TEST_F(SimpleStringDictTest, Deserialize_OddButReadableFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    bool readable;
    std::size_t entries;
  };
  // 0x7FFFFFFF is the largest signed 32-bit length. Adding it to a 32-bit read position would
  // overflow, so the loader has to hold against it as well as against a negative length.
  const Case cases[] = {
      {"later duplicate replaces", Int32Bytes(1) + Entry("k", "old") + Entry("k", "new"), true, 1},
      {"another version is accepted", Int32Bytes(7) + Entry("k", "new"), true, 1},
      {"negative length", Int32Bytes(1) + Int32Bytes(-1) + "k", false, 0},
      {"length far past the end", Int32Bytes(1) + Int32Bytes(0x7FFFFFFF) + "k", false, 0},
      {"key without value", Int32Bytes(1) + Int32Bytes(1) + "k", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("odd.bin", c.bytes);
    auto dict = SimpleStringDict::Create("odd.bin");
    EXPECT_EQ(dict->GetDataDict().size(), c.entries);
    EXPECT_EQ(Exists("odd.bin"), c.readable);
    if (c.readable) {
      EXPECT_EQ(dict->Get("k"), "new");
    }
  }
  WriteFile("odd.bin", Int32Bytes(7) + Entry("k", "v"));
  EXPECT_EQ(SimpleStringDict::Create("odd.bin")->formatVersion, 7);
}

// The child is killed by the file-size limit in the middle of writing the new content.
TEST_F(SimpleStringDictTest, Serialize_CrashHalfway_LeavesPreviousContentReadable) {
  auto dict = SimpleStringDict::Create("save.bin");
  dict->Set("coins", "120");
  dict->Set("level", "7");
  ASSERT_TRUE(dict->Serialize());
  const std::string before = ReadFile("save.bin");

  dict->Set("inventory", std::string(4096, 'x'));
  // The saved file has 4 + 16 + 14 = 34 bytes, so the limit is 98: the old content fits, the new
  // one of more than 4096 bytes does not. The limit applies to each file, so a temporary file is
  // stopped as well.
  const int status = RunLimitedChild(before.size() + 64, false, [&] { return dict->Serialize(); });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);

  // The raw bytes are read before Create, because loading deletes a broken file and would hide
  // what the crash left.
  EXPECT_EQ(ReadFile("save.bin"), before);
  auto reloaded = SimpleStringDict::Create("save.bin");
  EXPECT_EQ(reloaded->Get("coins"), "120");
  EXPECT_EQ(reloaded->Get("level"), "7");
  EXPECT_FALSE(reloaded->HasKey("inventory"));
}

TEST_F(SimpleStringDictTest, Serialize_WriteFails_ReportsFalseAndKeepsPreviousFile) {
  auto dict = SimpleStringDict::Create("save.bin");
  dict->Set("coins", "120");
  ASSERT_TRUE(dict->Serialize());
  const std::string before = ReadFile("save.bin");
  dict->Set("inventory", std::string(4096, 'x'));
  const int status = RunLimitedChild(before.size() + 64, true, [&] { return dict->Serialize(); });
  ASSERT_TRUE(WIFEXITED(status));
  // Exit code 1 means that Serialize returned false: it has to notice the failed write and report
  // it.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadFile("save.bin"), before);
}

TEST_F(SimpleStringDictTest, ChangesReachTheFile_OnlyThroughSerializeRemoveAndClear) {
  auto dict = SimpleStringDict::Create("kv.bin");
  dict->Set("a", "1");
  dict->Set("b", "2");
  EXPECT_FALSE(Exists("kv.bin"));
  EXPECT_TRUE(SimpleStringDict::Create("kv.bin")->IsEmpty());  // Set alone is lost
  ASSERT_TRUE(dict->Serialize());

  dict->Set("c", "3");
  dict->Remove("a");  // writes the whole map, "c" included
  auto reloaded = SimpleStringDict::Create("kv.bin");
  EXPECT_FALSE(reloaded->HasKey("a"));
  EXPECT_EQ(reloaded->Get("b"), "2");
  EXPECT_EQ(reloaded->Get("c"), "3");
  EXPECT_EQ(reloaded->Get("missing"), "");

  dict->Clear();
  // Clear leaves a file holding just the version, not a deleted one.
  EXPECT_EQ(ReadFile("kv.bin"), Int32Bytes(1));
  EXPECT_TRUE(SimpleStringDict::Create("kv.bin")->IsEmpty());
}

TEST_F(SimpleStringDictTest, Json_RoundTripsAndRejectsWhatIsNotAnObjectOfStrings) {
  auto dict = SimpleStringDict::Create("json.bin");
  dict->Set("quote\"key", "line\nbreak");
  dict->Set("ключ", "значение");
  auto copy = SimpleStringDict::Create("copy.bin");
  copy->FromJson(dict->ToJson());
  EXPECT_EQ(copy->GetDataDict(), dict->GetDataDict());

  copy->FromJson(R"({"n": 12, "f": 1.5, "t": true, "z": null})");
  EXPECT_EQ(copy->Get("n"), "12");
  EXPECT_EQ(copy->Get("f"), "1.5");
  EXPECT_EQ(copy->Get("t"), "true");
  EXPECT_TRUE(copy->HasKey("z"));

  for (const char* bad : {"[1, 2]", "{\"a\": {\"b\": \"c\"}}", "{broken", "\"text\""}) {
    SCOPED_TRACE(bad);
    // The map is empty after the first bad input, so without a fresh entry the later rounds would
    // pass even if FromJson did nothing.
    copy->Set("stale", "x");
    copy->FromJson(bad);
    EXPECT_TRUE(copy->IsEmpty());
  }
  copy->Set("stale", "x");
  copy->FromJson("");
  EXPECT_TRUE(copy->IsEmpty());
  EXPECT_EQ(copy->ToJson(), "{}");
}

TEST_F(SimpleStringDictTest, Init_NameThatNamesNoFile_KeepsMapInMemoryOnly) {
  SimpleStringDict dict;
  // The explicit length keeps the NUL inside the name. Passed on as a C string the name would end
  // there and mean the file "a", which is why that file is checked below.
  EXPECT_FALSE(dict.Init(std::string("a\0b", 3)));
  dict.Set("k", "v");
  EXPECT_FALSE(dict.Serialize());
  EXPECT_FALSE(Exists("a"));
  EXPECT_EQ(dict.Get("k"), "v");
}

}  // namespace
}  // namespace harbor::storage
