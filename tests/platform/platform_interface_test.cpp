/*
 * Checks what the game is told about its device, by the Android implementation, which asks Java
 * classes through the bridge, and by the base class, which needs no bridge. Make installs a
 * simulated phone on the shared JavaBridge and TearDown resets it, so that no test sees the
 * classes of another. Some tests replace a Java method after the phone is installed, to find out
 * whether it is read at all or read a second time.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/platform_interface.h"
#include "sdk/device_profile.h"
#include "sdk/java_bridge.h"

namespace harbor::platform {
namespace {

// Built on the plain GoogleTest fixture, since these answers need the bridge but no engine.
class AndroidPlatformTest : public ::testing::Test {
 protected:
  void TearDown() override { sdk::JavaBridge::Instance().Reset(); }
  // Each call installs over the phone before it, so a loop can go through its cases without a
  // reset in between.
  PlatformInterfaceAndroid Make(const std::string& package, std::map<std::string, std::string> meta) {
    sdk::DeviceProfile profile;
    profile.packageName = package;
    profile.metaData = std::move(meta);
    sdk::InstallSimulatedPlatform(profile);
    return PlatformInterfaceAndroid();
  }
};

// A known package wins over the manifest: com.br.harbor.offical with "amazon" in the manifest
// stays 100, while com.br.harbor with the same entry gives 501. A missing, empty or unknown
// channel falls back to 60.
TEST_F(AndroidPlatformTest, GetChannel_FollowsPackageThenManifestRules) {
  struct Case {
    const char* package;
    const char* channel;  // null: no meta-data entry
    int expected;
  } cases[] = {
      {"com.br.harbor.amazon", "catappult", 501},  // the package decides before the manifest
      {"com.br.harbor.offical", "amazon", 100},
      {"com.br.harbor", nullptr, 60},
      {"com.br.harbor", "", 60},
      {"com.br.harbor", "amazon", 501},
      {"com.br.harbor", "catappult", 511},
      {"com.br.harbor", "appgallery", 509},
      {"com.br.harbor", "somewhere", 60},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> meta;
    // Null leaves the entry out altogether, which is a different case from an entry with an empty
    // value.
    if (c.channel) meta["orchard.channel"] = c.channel;
    auto platform = Make(c.package, meta);
    EXPECT_EQ(platform.GetChannel(), c.expected) << c.package << " / " << (c.channel ? c.channel : "(none)");
  }
}

TEST_F(AndroidPlatformTest, GetChannel_ManifestNotReadForAmazonPackage) {
  auto platform = Make("com.br.harbor.amazon", {});
  int metaReads = 0;
  auto platformClass = sdk::JavaBridge::Instance().FindClass("com.brindle.lattice.Platform");
  // Replaced after Make, which installs the class. The answer would mean 511 for a plain package,
  // so a manifest read would show in the channel as well as in the counter.
  platformClass->SetMethod("getMetaValue", [&](const sdk::JavaArgs&) {
    ++metaReads;
    return sdk::JavaValue(std::string("catappult"));
  });
  EXPECT_EQ(platform.GetChannel(), 501);
  EXPECT_EQ(metaReads, 0);
}

TEST_F(AndroidPlatformTest, GetChannel_BridgeFailureFallsBackTo60) {
  // Leaves the bridge without classes, so every Java call made below fails and the defaults have
  // to come back.
  sdk::JavaBridge::Instance().Reset();
  PlatformInterfaceAndroid platform;  // no class, no activity
  EXPECT_EQ(platform.GetChannel(), 60);
  EXPECT_EQ(platform.GetCountry(), "");
}

TEST_F(AndroidPlatformTest, GetLogFlag_ParsesBooleanOnceAndCachesIt) {
  struct Case {
    const char* value;
    bool expected;
  } cases[] = {{"true", true}, {"TRUE", true}, {"True", true}, {"false", false}, {"", false}, {"yes", false}};
  for (const auto& c : cases) {
    // A new object for each value gets its own answer, so the cached flag belongs to the object
    // and is not shared between them.
    auto platform = Make("com.br.harbor", {{"orchard.log.enable", c.value}});
    EXPECT_EQ(platform.GetLogFlag(), c.expected) << c.value;
  }
  auto platform = Make("com.br.harbor", {{"orchard.log.enable", "true"}});
  // This first read fills the cache; the replaced method below would otherwise supply the answer.
  ASSERT_TRUE(platform.GetLogFlag());
  sdk::JavaBridge::Instance().FindClass("com.brindle.lattice.Platform")->SetMethod("getMetaValue", [](const sdk::JavaArgs&) {
    return sdk::JavaValue(std::string("false"));
  });
  EXPECT_TRUE(platform.GetLogFlag()) << "read once for the life of the process";
}

TEST_F(AndroidPlatformTest, DeviceStrings_ComeFromTheJavaClass) {
  sdk::DeviceProfile profile;
  profile.osVersion = "14";
  profile.country = "BR";
  profile.mcc = "724";
  profile.mnc = "05";
  profile.language = "pt";
  sdk::InstallSimulatedPlatform(profile);
  PlatformInterfaceAndroid platform;
  EXPECT_TRUE(platform.IsSystemAndroid());
  EXPECT_FALSE(platform.IsSystemIOS());
  EXPECT_EQ(platform.GetOSName(), "Android");
  EXPECT_EQ(platform.GetOSVersion(), "14");
  EXPECT_EQ(platform.GetCountry(), "BR");
  // Both codes are text, so the leading zero of "05" survives: "724" and "05" join to "72405".
  EXPECT_EQ(platform.GetMCC() + platform.GetMNC(), "72405");
  EXPECT_EQ(platform.GetCurrentLanguage(), "pt");
}

TEST(DesktopPlatform, BaseAnswers) {
  PlatformInterface base;
  EXPECT_EQ(base.GetChannel(), 60);
  EXPECT_TRUE(base.GetLogFlag());
  EXPECT_FALSE(base.IsSystemAndroid());
  EXPECT_EQ(base.GetCurrentLanguage(), "zh_CN");
  EXPECT_EQ(base.GetMCC(), "");
}

}  // namespace
}  // namespace harbor::platform

namespace harbor::platform {
namespace {

TEST(LocalIP, PickLocalIP_SkipsLoopbackAndKeepsTheLastAddress) {
  EXPECT_EQ(PlatformInterface::PickLocalIP({"127.0.0.1"}), "");
  EXPECT_EQ(PlatformInterface::PickLocalIP({}), "");
  EXPECT_EQ(PlatformInterface::PickLocalIP({"127.0.0.1", "10.0.0.5", "192.168.1.20"}), "192.168.1.20");
  EXPECT_EQ(PlatformInterface::PickLocalIP({"10.0.0.5", "127.0.0.1"}), "10.0.0.5");
  // Depends on the machine running the test and may be empty, so only the absence of loopback can
  // be checked.
  const std::string own = PlatformInterface().GetLocalIP();
  EXPECT_NE(own, "127.0.0.1");
}

TEST(DesktopPlatform, RequestAATPermission_CallsBackWithTrueBeforeReturning) {
  PlatformInterface base;
  std::optional<bool> answer;
  base.RequestAATPermission([&](bool granted) { answer = granted; });
  // Read straight after the call with nothing pumped; a callback that came later would leave the
  // optional empty and fail here.
  EXPECT_EQ(answer, true);
  EXPECT_EQ(base.GetATTStatus(), 3);
  base.SetString2Clipboard("invite-code");
  // Read through a second object, because the clipboard text is shared and not kept per instance.
  EXPECT_EQ(PlatformInterface().GetStringFromClipboard(), "invite-code");
  const std::string uuid = base.GenerateUUID();
  EXPECT_EQ(uuid.size(), 36u);
  // Index 14 follows eight digits, a dash, four digits and a dash; it holds the version, which is
  // 4 for a random UUID.
  EXPECT_EQ(uuid[14], '4');
  EXPECT_NE(uuid, base.GenerateUUID());
}

TEST_F(AndroidPlatformTest, DeviceFigures_AndDeepLink_ComeFromTheProfile) {
  sdk::DeviceProfile profile;
  profile.deepLink = "lattice://island/7";
  profile.memoryUsed = 123456789;
  profile.hasNotch = true;
  profile.installedApps = {"com.facebook.katana"};
  sdk::InstallSimulatedPlatform(profile);
  PlatformInterfaceAndroid platform;
  EXPECT_EQ(platform.GetDeeplinkUri(), "lattice://island/7");
  EXPECT_EQ(platform.GetMemoryUsed(), 123456789);
  EXPECT_EQ(platform.GetTotalDiskSpaceInBytes(), profile.diskTotal);
  EXPECT_TRUE(platform.HasNotch());
  EXPECT_TRUE(platform.IsAppInstalled("com.facebook.katana"));
  EXPECT_FALSE(platform.IsAppInstalled("com.other"));
  EXPECT_EQ(platform.GetAdvertisingIdentifier(), profile.advertisingId);

  sdk::DeviceProfile plain;
  // Installs a second phone over the first, so the deep link of the first must no longer be
  // returned.
  sdk::InstallSimulatedPlatform(plain);
  EXPECT_EQ(PlatformInterfaceAndroid().GetDeeplinkUri(), "") << "no data in the launching intent";
}

}  // namespace
}  // namespace harbor::platform
