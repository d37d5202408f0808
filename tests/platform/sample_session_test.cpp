// What the sample game does against the simulated services, through the facade only, the way its
// Lua side drives it: sign in, watch a rewarded ad, buy a product, receive the install referrer.
#include <gtest/gtest.h>

#include <thread>

#include "platform/ads/ad_manager.h"
#include "platform/login/login_client.h"
#include "platform/purchase/purchase_client.h"
#include "platform/sdk_manager.h"
#include "platform_fixture.h"

namespace harbor::platform {
namespace {

class SampleSessionTest : public PlatformFixture {};

TEST_F(SampleSessionTest, SignInAdPurchaseAndReferrer_EachReachTheGameOnTheMainThread) {
  SDKManager& sdk = *SDKManager::Instance();
  const auto mainThread = std::this_thread::get_id();
  std::vector<std::string> game;  // what the game saw, in order
  auto onMain = [&] { EXPECT_EQ(std::this_thread::get_id(), mainThread); };
  sdk.LuaOnLogin.Add([&](SDKManager&, const LoginEventArgs& r) {
    onMain();
    game.push_back("login " + r.UserId.value_or(""));
  });
  sdk.LuaOnAdReady.Add([&](SDKManager&, const AdReadyEventArgs& r) {
    onMain();
    if (r.Ready) game.push_back("ad ready");
  });
  sdk.LuaOnAdClose.Add([&](SDKManager&, const AdCloseEventArgs& r) {
    onMain();
    game.push_back("ad closed " + std::to_string(r.Reward));
  });
  sdk.LuaOnPurchaseUpdated.Add([&](SDKManager&, const MessageEventArgs&) { game.push_back("products"); });
  sdk.LuaOnPurchased.Add([&](SDKManager& s, const PurchaseEventArgs& r) {
    onMain();
    game.push_back("bought " + r.ProductId.value_or(""));
    s.purchaseClient()->Finish(*r.ProductId);
  });
  sdk.LuaOnInstallReferrerReceived.Add([&](SDKManager&, const InstallReferrerEvent& r) { game.push_back("referrer " + r.Data); });

  LoginClient::Instance().Login("");
  sdk.purchaseClient()->Init("{}");
  InstallReferrerClient::Instance().Start();
  for (int frame = 0; frame < 10; ++frame) SettleAndStep();
  ASSERT_TRUE(sdk.adManager()->ShowRV());
  for (int frame = 0; frame < 3; ++frame) SettleAndStep();
  sdk.purchaseClient()->Purchase("gems_100");
  for (int frame = 0; frame < 3; ++frame) SettleAndStep();

  EXPECT_EQ(game, (std::vector<std::string>{"products", "login " + profile.googleUserId, "ad ready",
                                            "referrer " + profile.referrerData,
                                            // the reload after the close answers within the same
                                            // frame, and ready records drain before close records
                                            "ad ready", "ad closed 4",
                                            "bought gems_100"}));
  EXPECT_EQ(services->billing.recorder().calls().back(), "finish(gems_100)");
}

}  // namespace
}  // namespace harbor::platform
