/*
 * Drives the ad manager against the simulated ad client: loading, the back-off after failed loads,
 * the outcome of each kind of show, and the ad unit chosen for a channel. A test scripts the
 * client, lets the platform threads finish and runs a frame with SettleAndStep, then compares the
 * client's recorded calls with the manager's state. Failures have to be scripted before the load
 * they should hit, which is why some tests do it before they touch the manager. The derived
 * fixtures change only the device profile, and through it the channel.
 */
#include <gtest/gtest.h>

#include "platform/ads/ad_manager.h"
#include "platform/sdk_manager.h"
#include "platform_fixture.h"

namespace harbor::platform {
namespace {

class AdManagerTest : public PlatformFixture {
 protected:
  // Counts every load asked of the client, the failed ones included.
  int Loads() const { return services->ads.recorder().Count("loadAd"); }

  // Steps quarter-second frames until the ad client is asked to load again; returns the engine
  // time that took.
  double SecondsUntilNextLoad() {
    const int before = Loads();
    const double start = eng().time().time;
    // 400 frames of 0.25 seconds are 100 seconds, well past the longest delay of 64. If no load
    // comes, the loop still ends and the returned time fails the caller's upper bound.
    for (int frame = 0; frame < 400 && Loads() == before; ++frame) Step(1, 0.25);
    return eng().time().time - start;
  }
};

TEST_F(AdManagerTest, FailedLoads_ReloadAfterDoublingDelaysCappedAt64_SuccessResetsCount) {
  services->ads.FailNextLoads(8);
  AdManager& ads = *AdManager::Instance();
  SettleAndStep();  // init, the first load, its failure, and the reload handed to the main thread
  ASSERT_EQ(Loads(), 1);
  // Failure n waits 2 to the power n seconds, with n capped at 6: the first gives 2, the fifth 32,
  // the sixth 64, and the seventh and eighth stay at 64.
  for (double expected : {2.0, 4.0, 8.0, 16.0, 32.0, 64.0, 64.0, 64.0}) {
    const int failures = ads.retryAttempt();
    EXPECT_DOUBLE_EQ(ads.pendingReloadDelay(), expected) << "after " << failures << " failures";
    const double waited = SecondsUntilNextLoad();
    EXPECT_GE(waited, expected);
    // Time moves in quarter-second frames, so a reload may come a little late; half a second
    // allows two frames.
    EXPECT_LT(waited, expected + 0.5) << "reload after " << failures << " failures";
    // Brings the result of this reload back to the manager; without it the next round would read
    // the delay of the previous failure.
    SettleAndStep();
  }
  EXPECT_EQ(ads.retryAttempt(), 0) << "the ninth load succeeded";
  // A negative delay means that no reload is pending.
  EXPECT_LT(ads.pendingReloadDelay(), 0);
  const int loads = Loads();
  // 300 frames of 0.25 seconds are 75 seconds, longer than the cap of 64, so a reload still
  // waiting would show up in the count.
  Step(300, 0.25);
  EXPECT_EQ(Loads(), loads) << "a loaded ad is not reloaded";
  EXPECT_TRUE(ads.IsRVReady());
}

TEST_F(AdManagerTest, FailureAfterSuccess_StartsBackOffAgainAtTwoSeconds) {
  AdManager& ads = *AdManager::Instance();
  SettleAndStep();
  ASSERT_TRUE(ads.IsRVReady());
  // Scripted only once an ad is ready, so the failure hits the load that follows the close and not
  // the first one.
  services->ads.FailNextLoads(1);
  services->ads.SetShowScript(sdk::SimulatedAdClient::ShowScript::Reward);
  ASSERT_TRUE(ads.ShowRV());  // the close starts a new load at once, which fails
  SettleAndStep();
  EXPECT_EQ(ads.retryAttempt(), 1);
  EXPECT_DOUBLE_EQ(ads.pendingReloadDelay(), 2.0);
}

TEST_F(AdManagerTest, ShowRV_NoReadyAd_ReturnsFalseAndChangesOnlyStageAndReward) {
  services->ads.FailNextLoads(1);
  AdManager& ads = *AdManager::Instance();
  SettleAndStep();
  ASSERT_FALSE(ads.IsRVReady());
  const int loads = Loads();
  const int retries = ads.retryAttempt();
  // A refused show still moves the stage to 2 and sets the reward to Init, but it must not reach
  // the client, start a load, touch the retry count or leave a breadcrumb.
  EXPECT_FALSE(ads.ShowRV());
  EXPECT_EQ(ads.stage(), 2);
  EXPECT_EQ(ads.adReward(), RVShowStatus::Init);
  EXPECT_EQ(services->ads.recorder().Count("showAd"), 0);
  EXPECT_EQ(Loads(), loads);
  EXPECT_EQ(ads.retryAttempt(), retries);
  EXPECT_EQ(services->firebase.recorder().Count("crashlyticsLog"), 0);
}

TEST_F(AdManagerTest, ShowRV_EachShowScript_ReportsHowFarTheAdGotAndLoadsAgain) {
  struct Case {
    sdk::SimulatedAdClient::ShowScript script;
    int reward;
    bool earned;
    bool failureMessage;
  } cases[] = {
      {sdk::SimulatedAdClient::ShowScript::Reward, 4, true, false},
      {sdk::SimulatedAdClient::ShowScript::RewardThenClick, 5, true, false},
      {sdk::SimulatedAdClient::ShowScript::CloseUnstarted, 0, false, false},
      {sdk::SimulatedAdClient::ShowScript::FailToShow, -2, false, true},
  };
  SDKManager& sdk = *SDKManager::Instance();
  std::vector<AdCloseEventArgs> closes;
  std::vector<AdEarnedEventArgs> earned;
  // Listens on the facade's events rather than on the ad manager, so the forwarding between them
  // is covered as well.
  sdk.LuaOnAdClose.Add([&](SDKManager&, const AdCloseEventArgs& r) { closes.push_back(r); });
  sdk.LuaOnAdEarned.Add([&](SDKManager&, const AdEarnedEventArgs& r) { earned.push_back(r); });
  for (const Case& c : cases) {
    // Finishes the first load, or in later rounds the one started by the previous close, so that
    // an ad is ready. Clearing the lists afterwards keeps late events out of this round.
    SettleAndStep();
    closes.clear();
    earned.clear();
    ASSERT_TRUE(sdk.adManager()->IsRVReady());
    services->ads.SetShowScript(c.script);
    const int loads = Loads();
    ASSERT_TRUE(sdk.adManager()->ShowRV());
    SettleAndStep();
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].Reward, c.reward);
    EXPECT_EQ(closes[0].Message.empty(), !c.failureMessage);
    EXPECT_EQ(Loads(), loads + 1) << "a new load starts after every close or failed show";
    ASSERT_EQ(earned.size(), c.earned ? 1u : 0u);
    if (c.earned) {
      EXPECT_EQ(earned[0].currency, profile.adCurrency);
      EXPECT_DOUBLE_EQ(earned[0].revenue, profile.adRevenue);
      EXPECT_EQ(earned[0].network, profile.adNetwork);
      // The simulated client supplies currency, revenue and network only; the country stays unset
      // and ltv stays 0.
      EXPECT_FALSE(earned[0].country.has_value());
      EXPECT_EQ(earned[0].ltv, 0);
    }
  }
  const auto breadcrumbs = services->firebase.recorder().calls();
  ASSERT_FALSE(breadcrumbs.empty());
  EXPECT_EQ(breadcrumbs[0], "crashlyticsLog([AdManager] showAd: " + profile.adNetwork + ")");
}

TEST_F(AdManagerTest, Init_UsesTheChannelsAdUnitAndClient) {
  AdManager& ads = *AdManager::Instance();
  // No frame is run here: init and the first load must both have reached the client once the
  // platform threads are idle, in that order.
  services->WaitIdle();
  EXPECT_EQ(services->ads.recorder().calls().at(0), "init()");
  EXPECT_EQ(services->ads.recorder().calls().at(1), "loadAd(" + PlatformSettings::Current().adUnitId + ")");
  EXPECT_TRUE(ads.CanRequestAds());
  ads.InitUMPManager("hash");
  ads.LoadAndShowConsentFormIfRequired();
  ads.ShowPrivacyOptionsForm();
  EXPECT_TRUE(ads.HasConsentForPurposeOne());
  EXPECT_EQ(services->ads.recorder().Count("initUMPManager"), 1);
  EXPECT_EQ(services->ads.recorder().Count("loadAndShowConsentFormIfRequired"), 1);
  EXPECT_EQ(services->ads.recorder().Count("showPrivacyOptionsForm"), 1);
}

// This package name alone gives channel 501. It is set here because the base fixture installs the
// services from the profile right after this hook.
class AmazonAdManagerTest : public AdManagerTest {
  void ConfigureProfile(sdk::DeviceProfile& p) override { p.packageName = "com.br.harbor.amazon"; }
};

TEST_F(AmazonAdManagerTest, Init_OnChannel501_LoadsTheAmazonAdUnit) {
  AdManager& ads = *AdManager::Instance();
  services->WaitIdle();
  EXPECT_EQ(ads.adUnitId(), PlatformSettings::Current().amazonAdUnitId);
  EXPECT_EQ(services->ads.recorder().calls().at(1), "loadAd(" + PlatformSettings::Current().amazonAdUnitId + ")");
}

// The package name stays the default, so the manifest entry decides and gives channel 509.
class AppGalleryAdManagerTest : public AdManagerTest {
  void ConfigureProfile(sdk::DeviceProfile& p) override { p.metaData["orchard.channel"] = "appgallery"; }
};

TEST_F(AppGalleryAdManagerTest, Init_OnChannel509_UsesTheStubWithoutAnAdClient) {
  AdManager& ads = *AdManager::Instance();
  SettleAndStep();
  // Not even init may reach the client. The stub never has an ad to show, yet it answers both
  // consent questions with true.
  EXPECT_TRUE(services->ads.recorder().calls().empty());
  EXPECT_FALSE(ads.IsRVReady());
  EXPECT_FALSE(ads.ShowRV());
  EXPECT_EQ(ads.GetLoadedNetwork(), "");
  EXPECT_TRUE(ads.CanRequestAds());
  EXPECT_TRUE(ads.HasConsentForPurposeOne());
}

}  // namespace
}  // namespace harbor::platform
