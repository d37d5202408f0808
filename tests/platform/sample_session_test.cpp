// What the sample game does against the simulated services, through the facade only, the way its
// Lua side drives it: sign in, watch a rewarded ad, buy a product, receive the install referrer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/ads/ad_manager.h"
#include "platform/login/login_client.h"
#include "platform/purchase/purchase_client.h"
#include "platform/sdk_manager.h"
#include "platform_fixture.h"
#include "support/wait.h"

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

  auto saw = [&](const std::string& what) { return std::count(game.begin(), game.end(), what); };
  auto step = [&] { SettleAndStep(); };
  const std::string login = "login " + profile.googleUserId, referrer = "referrer " + profile.referrerData;
  LoginClient::Instance().Login("");
  sdk.purchaseClient()->Init("{}");
  InstallReferrerClient::Instance().Start();
  // Sign-in, the product list, the first ad and the referrer are independent: any order.
  ASSERT_TRUE(harbor::testing::WaitUntil("the login, the products, a ready ad and the referrer", [&] {
    return saw(login) && saw("products") && saw("ad ready") && saw(referrer);
  }, step));
  EXPECT_EQ(game.size(), 4u);
  ASSERT_TRUE(sdk.adManager()->ShowRV());
  ASSERT_TRUE(harbor::testing::WaitUntil("the ad's close and the next ad", [&] { return saw("ad closed 4") && saw("ad ready") == 2; }, step));
  sdk.purchaseClient()->Purchase("gems_100");
  ASSERT_TRUE(harbor::testing::WaitUntil("the purchase", [&] { return saw("bought gems_100"); }, step));

  EXPECT_EQ(game.size(), 7u);
  EXPECT_EQ(game.back(), "bought gems_100");
  EXPECT_EQ(services->billing.recorder().calls().back(), "finish(gems_100)");
}

}  // namespace
}  // namespace harbor::platform
