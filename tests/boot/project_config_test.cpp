/*
 * Pins down how ProjectConfig compares versions, picks and stores the remote hotfix folder, builds
 * the client header and tells abroad builds from others. The folder lives in the engine's
 * preferences as three parts joined by #: packaged version, folder, user id. Reading it also
 * repairs it, since a value that fails the checks is replaced in the store by the packaged
 * version. Platform and code version are set through static calls, so a test that changes the code
 * version has to put it back.
 */
#include <gtest/gtest.h>

#include "boot/config/project_config.h"
#include "boot_fixture.h"

namespace harbor::boot {
namespace {

// Parts compare as numbers, so 2.3.0 is older than 2.20.0. A part that is no number counts as
// zero: 2.x.1 beats 2.0.0 on its last part. 3.0 is not newer despite its larger first part, as it
// lacks a third, and a fourth part such as the 9 is ignored.
TEST(ProjectConfig, IsVersionNewerThan_ComparesNumerically) {
  struct Case {
    const char* first;
    const char* second;
    bool newer;
  } cases[] = {
      {"2.20.1", "2.20.0", true},  {"2.20.0", "2.20.0", false}, {"2.3.0", "2.20.0", false},
      {"3.0", "2.20.0", false},    {"2.x.1", "2.0.0", true},    {"3.0.0", "2.99.99", true},
      {"2.20.0.9", "2.20.0", false}, {"", "0.0.1", false},        {"0.0.1", "abc", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProjectConfig::IsVersionNewerThan(c.first, c.second), c.newer) << c.first << " vs " << c.second;
}

class ProjectConfigTest : public BootFixture {};

TEST_F(ProjectConfigTest, RemoteHotfixFolder_KeepsAFolderOfThisPackagedVersion) {
  // The first part equals the packaged version 2.20.0, so the folder is kept; the user id in the
  // third part plays no role in that.
  eng().prefs().SetString("RemoteHotfixFolder", "2.20.0#2.21.3#123");
  EXPECT_EQ(ProjectConfig::REMOTE_HOTFIX_FOLDER(), "2.21.3");
}

TEST_F(ProjectConfigTest, RemoteHotfixFolder_ReplacesAFolderOfAnotherVersionOrAMalformedOne) {
  // The first value belongs to another packaged version, the second lacks its user id and the
  // third has no separators.
  for (const char* cached : {"2.19.0#2.20.5#123", "2.20.0#2.21.3", "garbage"}) {
    eng().prefs().SetInt(ProjectConfig::UserIdKey, 77);
    eng().prefs().SetString("RemoteHotfixFolder", cached);
    EXPECT_EQ(ProjectConfig::REMOTE_HOTFIX_FOLDER(), "2.20.0") << cached;
    // The getter writes the replacement back, with the current user id 77 as its third part.
    EXPECT_EQ(eng().prefs().GetString("RemoteHotfixFolder"), "2.20.0#2.20.0#77") << cached;
  }
}

TEST_F(ProjectConfigTest, RemoteHotfixFolder_StoredFolderThatIsNoSafeName_FallsBackToThePackagedVersion) {
  // An empty folder once made every content address "/hotfix//..." and every later boot fail.
  for (const char* cached : {"2.20.0##0", "2.20.0#..#0", "2.20.0#a/b#0", "2.20.0#x y#0"}) {
    eng().prefs().SetString("RemoteHotfixFolder", cached);
    EXPECT_EQ(ProjectConfig::REMOTE_HOTFIX_FOLDER(), "2.20.0") << cached;
    // No user id was stored in this test, so the third part is 0.
    EXPECT_EQ(eng().prefs().GetString("RemoteHotfixFolder"), "2.20.0#2.20.0#0") << cached;
  }
}

TEST_F(ProjectConfigTest, SetRemoteHotfixFolder_RefusesWhatIsNoSingleSafeName) {
  // Stores a good folder first, so that a refused one shows as an unchanged preference.
  ProjectConfig::SetREMOTE_HOTFIX_FOLDER("2.22.0");
  // A # would add a fourth part to the stored value. The last name has only permitted characters
  // and is refused for its length of 70.
  for (const char* folder : {"", ".", "..", "../2.20.3", "a/b", "a\\b", "x#1", "2.20.3?x", "a b", "%2e%2e",
                             "0123456789012345678901234567890123456789012345678901234567890123456789"}) {
    ProjectConfig::SetREMOTE_HOTFIX_FOLDER(folder);
    EXPECT_EQ(eng().prefs().GetString("RemoteHotfixFolder"), "2.20.0#2.22.0#0") << folder;
  }
  for (const char* folder : {"2.20.3", "2.20.3_gray-b", "v9"}) {
    ProjectConfig::SetREMOTE_HOTFIX_FOLDER(folder);
    EXPECT_EQ(ProjectConfig::REMOTE_HOTFIX_FOLDER(), folder);
  }
}

TEST_F(ProjectConfigTest, RemoteHotfixFolder_FreshInstallIsStoredDurably) {
  EXPECT_EQ(ProjectConfig::REMOTE_HOTFIX_FOLDER(), "2.20.0");
  ProjectConfig::SetREMOTE_HOTFIX_FOLDER("2.22.0");
  // The setter must have stored the folder by itself, since nothing here saves before the restart.
  StartEngine();  // a relaunch reads the stored preferences
  EXPECT_EQ(eng().prefs().GetString("RemoteHotfixFolder"), "2.20.0#2.22.0#0");
  EXPECT_EQ(ProjectConfig::REMOTE_HOTFIX_FOLDER(), "2.22.0");
}

TEST_F(ProjectConfigTest, GenerateClientHeader_FillsEveryPlaceholderUnescaped) {
  sdk::DeviceProfile profile = UsAmazonPhone();
  InstallPlatform(profile);
  EXPECT_EQ(ProjectConfig::GenerateClientHeader("2.20.0"),
            "ver(1.0);game(saffron#C501#2.20.0#abroad);device(Android#M1#stock#13);system(US#310260#en)");

  // The header's own separators inside a value are passed on as they are, which this country makes
  // visible.
  profile.country = "U#S(1)";
  InstallPlatform(profile);
  EXPECT_EQ(ProjectConfig::GenerateClientHeader("v"),
            "ver(1.0);game(saffron#C501#v#abroad);device(Android#M1#stock#13);system(U#S(1)#310260#en)");
}

TEST_F(ProjectConfigTest, IsAbroadVersion_ForChannels501And60) {
  struct Case {
    const char* package;
    const char* channel;
    bool abroad;
  } cases[] = {{"com.br.harbor.amazon", "", true}, {"com.br.harbor", "", true},
               {"com.br.harbor.offical", "", false}, {"com.br.harbor", "appgallery", false}};
  for (const auto& c : cases) {
    sdk::DeviceProfile profile;
    profile.packageName = c.package;
    profile.metaData["orchard.channel"] = c.channel;
    InstallPlatform(profile);
    EXPECT_EQ(ProjectConfig::IsAbroadVersion(), c.abroad) << c.package << " " << c.channel;
  }
}

// Runs without a fixture and relies on no earlier test having left a code version behind.
TEST(ProjectConfig, CodeVersion_FallsBackToThePackagedVersion) {
  EXPECT_EQ(ProjectConfig::CLIENT_CODE_VERSION(), "2.20.0");
  ProjectConfig::SetCLIENT_CODE_VERSION("2.21.7");
  EXPECT_EQ(ProjectConfig::CLIENT_CODE_VERSION(), "2.21.7");
  // An empty string removes the override, which also restores the static state for later tests.
  ProjectConfig::SetCLIENT_CODE_VERSION("");
  EXPECT_EQ(ProjectConfig::CLIENT_CODE_VERSION(), "2.20.0");
  EXPECT_FALSE(ProjectConfig::IsEncryptedProject());
}

}  // namespace
}  // namespace harbor::boot
