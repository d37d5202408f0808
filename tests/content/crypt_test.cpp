/*
 * Exercises a repeating-key XOR cipher on raw bytes, on UTF-16 strings, on whole files and through
 * the release tools that encipher content. The fixture installs the test key before a test body
 * runs, so expected bytes can be computed from that key and a round trip is the same call made
 * twice. One table of data files feeds both the file test and the tool test, so both must agree on
 * which inputs are refused. The final test has no fixture and sets the key itself, because Crypt
 * keeps the key as state shared between calls.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "catalog/release_fixture.h"
#include "content/crypt.h"
#include "engine/file_io.h"
#include "support/engine_fixture.h"

namespace harbor::content {
namespace {

class CryptTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    // The base fixture comes first. A key that is refused fails the ASSERT, and gtest then skips
    // the test body.
    EngineFixture::SetUp();
    ASSERT_TRUE(Crypt::SetKey(testing::kTestCipherKey));
  }
  static std::string RandomBytes(std::size_t size, unsigned seed) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The cast keeps
    // the low byte of each number, which lets zero bytes and control bytes occur too.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  }
};

TEST_F(CryptTest, CryptBytes_IsARepeatingKeyXorAndItsOwnInverse) {
  // Lengths around the key length and the internal block of 64 keys, at every alignment.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{60}, std::size_t{61}, std::size_t{62},
                           std::size_t{61 * 64 - 1}, std::size_t{61 * 64}, std::size_t{61 * 64 * 3 + 7}}) {
    const std::string plain = RandomBytes(size, static_cast<unsigned>(size));
    std::string bytes = plain;
    Crypt::CryptBytes(bytes);
    // The expected byte is worked out independently of the cipher's blocks: at size 62, byte 61
    // meets key character 61 % 61 = 0 again.
    for (std::size_t i = 0; i < size; ++i)
      ASSERT_EQ(static_cast<char>(plain[i] ^ testing::kTestCipherKey[i % 61]), bytes[i]) << "size " << size << " at " << i;
    // The second pass starts at key index 0 again, so each byte meets the same key character and
    // the two XORs cancel.
    Crypt::CryptBytes(bytes);
    EXPECT_EQ(bytes, plain) << size;
  }
}

TEST_F(CryptTest, CryptBytesParallel_MatchesTheSerialCipherAcrossBatches) {
  // Three batches and a short tail: every batch starts at a different offset into the key.
  const std::string plain = RandomBytes(Crypt::kParallelBatch * 3 + 12345, 7);
  std::string serial = plain;
  Crypt::CryptBytes(serial);
  std::string parallel = plain;
  bool done = false;
  // The pointers are parameters, not captures: parameters are kept in the coroutine frame, while
  // captures would live in the lambda object.
  auto run = [](std::string* bytes, bool* finished) -> engine::Task<void> {
    auto job = Crypt::CryptBytesParallel(*bytes);
    co_await job;
    *finished = true;
  };
  eng().StartTask(run(&parallel, &done));
  Step();
  // Checked before the comparison, since an unfinished job could leave the bytes partly
  // transformed. One step has to be enough to finish it.
  ASSERT_TRUE(done);
  EXPECT_TRUE(parallel == serial);
}

TEST_F(CryptTest, CryptFile_WritesTheTransformedFileAndReportsAMissingSource) {
  const std::string source = folder() + "/plain.lua";
  const std::string target = folder() + "/out/cipher.lua.bytes";
  ASSERT_TRUE(engine::WriteFileAtomically(source, "return 42"));
  std::filesystem::create_directories(folder() + "/out");
  Crypt::CryptFile(source, target);
  std::string back = *engine::ReadWholeFile(target);
  EXPECT_NE(back, "return 42");
  Crypt::CryptBytes(back);
  EXPECT_EQ(back, "return 42");
  EXPECT_THROW(Crypt::CryptFile(folder() + "/missing", target), std::runtime_error);
}

// With the test key (its first characters "01"), these data files encipher into text that every
// reader takes as plain: "K" ^ "0" is "{", "k" ^ "0" is "[", and 0x10 ^ "0" is a blank before "J" ^ "1" = "{".
struct EncipherCase {
  const char* name;
  std::string plain;
  bool refused;
};
// The last two rows are accepted because "I" ^ "0" is "y" and "[" ^ "0" is "k": neither is a blank
// or an opening bracket, so the result still reads as enciphered.
const EncipherCase kEncipherCases[] = {
    {"K.bytes", "Kiwi,3", true},
    {"k.bytes", "kiwi,3", true},
    {"blank.bytes", std::string("\x10Jam"), true},
    {"items.bytes", "ITEMS:apple,pear", false},
    {"json.bytes", "[1, 2]", false},
};

TEST_F(CryptTest, EncipherFile_RefusesAFileWhoseEncipheredFormReadsAsPlain) {
  for (const EncipherCase& c : kEncipherCases) {
    const std::string source = folder() + "/" + c.name;
    const std::string target = folder() + "/out_" + c.name;
    ASSERT_TRUE(engine::WriteFileAtomically(source, c.plain));
    if (!c.refused) {
      Crypt::EncipherFile(source, target);
      std::string back = *engine::ReadWholeFile(target);
      EXPECT_TRUE(Crypt::IsEncrypted(back)) << c.name;
      Crypt::CryptBytes(back);
      EXPECT_EQ(back, c.plain) << c.name;
      continue;
    }
    try {
      Crypt::EncipherFile(source, target);
      // ADD_FAILURE records the failure without leaving the test, so the check that no target was
      // written still runs.
      ADD_FAILURE() << c.name << " was enciphered";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("Failed to encipher '" + source + "'"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(std::filesystem::exists(target)) << c.name;
  }
}

TEST_F(CryptTest, ContentTools_RefuseADataFileWhoseEncipheredFormReadsAsPlain) {
  // The command line tool is a separate process and cannot see the key set in SetUp, so it gets
  // the key through this settings file.
  const std::string settings = folder() + "/settings.json";
  ASSERT_TRUE(engine::WriteFileAtomically(
      settings, std::string(R"({"content": {"fileCipherKey": ")") + testing::kTestCipherKey + R"("}})"));
  for (const EncipherCase& c : kEncipherCases) {
    // harbor content encipher
    const std::string source = folder() + "/" + c.name;
    const std::string target = folder() + "/cli_" + c.name;
    const std::string log = folder() + "/cli.log";
    ASSERT_TRUE(engine::WriteFileAtomically(source, c.plain));
    const std::string command = "'" + std::string(HARBOR_BUILD_DIR) + "/src/app/harbor' content encipher --settings '" +
                                settings + "' --in '" + source + "' --out '" + target + "' > '" + log + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string output = engine::ReadWholeFile(log).value_or("");
    EXPECT_EQ(status != 0, c.refused) << c.name << ": " << output;
    EXPECT_EQ(std::filesystem::exists(target), !c.refused) << c.name;
    if (c.refused) {
      EXPECT_NE(output.find("Failed to encipher '" + source + "'"), std::string::npos) << output;
    }

    // harbor content build, through the builder it runs
    const std::string root = folder() + "/release_" + c.name;
    ASSERT_TRUE(engine::WriteFileAtomically(root + "/Assets/Data/" + c.name, c.plain));
    ASSERT_TRUE(engine::WriteFileAtomically(root + "/manifest.json", std::string(R"({"version": "2.20.0", "build": 1,
      "source": "Assets", "groups": [{"name": "Data", "assets": [{"path": "Data/)") + c.name +
                                                                       R"(", "encipher": true}]}]})"));
    ReleaseBuildOptions options;
    options.remoteLoadPathPrefix = testing::kRemotePrefix;
    std::string error;
    const auto built = BuildRelease(root + "/manifest.json", root + "/out", options, &error);
    EXPECT_EQ(!built, c.refused) << c.name << ": " << error;
    if (c.refused) {
      // The builder names the asset by its path in the manifest, whereas the command line tool
      // names the source file on disk.
      EXPECT_NE(error.find("Failed to encipher 'Data/" + std::string(c.name) + "'"), std::string::npos) << error;
    }
  }
}

TEST_F(CryptTest, PlainTextTest_Table) {
  // Two separate columns are needed because a missing input is neither JSON nor encrypted, while
  // an empty string counts as encrypted.
  struct Case {
    std::optional<std::string> input;
    bool json;
    bool encrypted;
  };
  const Case cases[] = {
      {std::nullopt, false, false},
      {std::string(), false, true},
      {std::string("  {"), true, false},
      {std::string("\r\n\t [1]"), true, false},
      {std::string("\n\n\n"), false, true},
      {std::string("x{"), false, true},
      {std::string("\x01{", 2), false, true},  // a control byte ends the scan
      {std::string("\0[", 2), false, true},
  };
  for (const Case& c : cases) {
    const std::string shown = c.input ? "'" + *c.input + "'" : "none";
    EXPECT_EQ(Crypt::IsJsonStart(c.input), c.json) << shown;
    EXPECT_EQ(Crypt::IsEncrypted(c.input), c.encrypted) << shown;
    if (c.input) {
      EXPECT_EQ(Crypt::IsJsonStarted(*c.input), c.json) << shown;
    }
  }
}

TEST_F(CryptTest, CryptStringWithKey_UsesAllSixteenBitsAndRefusesAnEmptyKey) {
  const std::u16string input = u"\u4e2d\u6587 text";
  const std::u16string key = u"\u00ffK";
  const std::u16string once = Crypt::CryptStringWithKey(input, key);
  // 0x4E2D ^ 0x00FF is 0x4ED2: the high byte survives, which a cipher narrowed to 8 bits would
  // lose.
  EXPECT_EQ(once[0], static_cast<char16_t>(u'\u4e2d' ^ u'\u00ff'));
  EXPECT_EQ(once[1], static_cast<char16_t>(u'\u6587' ^ u'K'));
  EXPECT_EQ(Crypt::CryptStringWithKey(once, key), input);
  EXPECT_THROW(Crypt::CryptStringWithKey(input, u""), std::invalid_argument);
}

TEST(Crypt_Key, OnlySixtyOnePrintableCharactersAreAccepted) {
  ASSERT_TRUE(Crypt::SetKey(testing::kTestCipherKey));
  EXPECT_FALSE(Crypt::SetKey("short"));
  std::string withControl(testing::kTestCipherKey);
  // Overwriting one character keeps the length at 61, so the control character is the sole reason
  // for the refusal.
  withControl[10] = '\n';
  EXPECT_FALSE(Crypt::SetKey(withControl));
  // A refused key leaves the working one in place.
  std::string bytes = "A";
  Crypt::CryptBytes(bytes);
  EXPECT_EQ(bytes[0], static_cast<char>('A' ^ testing::kTestCipherKey[0]));
}

}  // namespace
}  // namespace harbor::content
