// Platform callbacks raised from many threads at once reach the facade's handlers only on the main
// thread, in arrival order per queue and in drain order across queues. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "platform/ads/ad_manager.h"
#include "platform/login/facebook_manager.h"
#include "platform/login/login_client.h"
#include "platform/purchase/purchase_client.h"
#include "platform/sdk_manager.h"
#include "platform_fixture.h"
#include "support/wait.h"

namespace harbor::platform {
namespace {

class SDKManagerThreadsTest : public PlatformFixture {};

LoginEventArgs SignedIn(const std::string& userId) {
  LoginEventArgs args;
  args.Result = true;
  args.UserId = userId;
  return args;
}

struct Delivery {
  int queue;          // position of the queue in the drain order
  std::string item;   // "<producer>:<sequence>"
  std::uint64_t frame;
  std::thread::id thread;
};

TEST_F(SDKManagerThreadsTest, Callbacks_FromManyThreads_ReachHandlersOnMainThreadInQueueOrder) {
  SDKManager& sdk = *SDKManager::Instance();
  SettleAndStep();
  constexpr int kPerProducer = 300;
  std::vector<Delivery> deliveries;  // main thread only: a handler elsewhere is a data race
  auto record = [&](int queue, std::string item) {
    deliveries.push_back({queue, std::move(item), eng().time().frameCount, std::this_thread::get_id()});
  };
  sdk.LuaOnPurchased.Add([&](SDKManager&, const PurchaseEventArgs& r) { record(0, *r.ProductId); });
  sdk.LuaOnLogin.Add([&](SDKManager&, const LoginEventArgs& r) { record(2, *r.UserId); });
  sdk.LuaOnAdClose.Add([&](SDKManager&, const AdCloseEventArgs& r) { record(4, r.Message); });
  sdk.LuaOnInstallReferrerReceived.Add([&](SDKManager&, const InstallReferrerEvent& r) { record(7, r.Data); });

  std::atomic<bool> go{false};
  std::atomic<int> finished{0};
  auto producer = [&](const std::string& name, std::function<void(const std::string&)> raise) {
    return std::thread([&go, &finished, name, raise] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kPerProducer; ++i) raise(name + ":" + std::to_string(i));
      ++finished;
    });
  };
  PurchaseClient& purchases = PurchaseClient::Instance();
  LoginClient& google = LoginClient::Instance();
  FacebookManager& facebook = FacebookManager::Instance();
  AdManager& ads = *sdk.adManager();
  InstallReferrerClient& referrer = InstallReferrerClient::Instance();
  std::vector<std::thread> threads;
  threads.push_back(producer("buy", [&](const std::string& id) { purchases.OnPurchased().Raise(PurchaseEventArgs{0, id, {}, {}, {}, {}}); }));
  threads.push_back(producer("google", [&](const std::string& id) { google.OnLogin().Raise(SignedIn(id)); }));
  threads.push_back(producer("facebook", [&](const std::string& id) { facebook.OnLogined().Raise(SignedIn(id)); }));
  threads.push_back(producer("ad", [&](const std::string& id) { ads.OnAdClose().Raise({4, id}); }));
  threads.push_back(producer("ref", [&](const std::string& id) { referrer.OnReceived().Raise({0, id}); }));
  // Lua subscribing and unsubscribing while the platform raises.
  std::atomic<bool> stop{false};
  threads.emplace_back([&] {
    while (!go) std::this_thread::yield();
    while (!stop) sdk.LuaOnAdClose.Remove(sdk.LuaOnAdClose.Add([](SDKManager&, const AdCloseEventArgs&) {}));
  });

  go = true;
  // Frames go on while the producers raise; what they raised before finishing drains below.
  EXPECT_TRUE(harbor::testing::WaitUntil("every producer to finish", [&] { return finished == 5; }, [&] {
    google.Login("");  // the simulated sign-in answers on its own platform thread as well
    Step();
  }));
  stop = true;
  for (auto& t : threads) t.join();
  services->WaitIdle();
  Step();

  const std::thread::id mainThread = std::this_thread::get_id();
  std::map<std::string, int> nextSequence;
  int simulatedSignIns = 0;
  for (std::size_t i = 0; i < deliveries.size(); ++i) {
    const Delivery& d = deliveries[i];
    ASSERT_EQ(d.thread, mainThread);
    if (i > 0 && deliveries[i - 1].frame == d.frame) {
      ASSERT_LE(deliveries[i - 1].queue, d.queue) << "drain order in one frame";
    }
    if (d.item == profile.googleUserId) {
      ++simulatedSignIns;
      continue;
    }
    const auto colon = d.item.find(':');
    const std::string name = d.item.substr(0, colon);
    ASSERT_EQ(std::stoi(d.item.substr(colon + 1)), nextSequence[name]++) << "arrival order of " << name;
  }
  for (const char* name : {"buy", "google", "facebook", "ad", "ref"}) EXPECT_EQ(nextSequence[name], kPerProducer) << name;
  EXPECT_EQ(simulatedSignIns, services->accounts.recorder().Count("login"));
}

TEST_F(SDKManagerThreadsTest, AdCallbacks_OnPlatformThread_ReloadIsScheduledOnMainThread) {
  services->ads.FailNextLoads(1);
  SDKManager& sdk = *SDKManager::Instance();
  std::vector<bool> ready;
  sdk.LuaOnAdReady.Add([&](SDKManager&, const AdReadyEventArgs& r) { ready.push_back(r.Ready); });
  SettleAndStep();  // init -> load fails on the ad thread; the reload waits for the main thread
  EXPECT_EQ(services->ads.recorder().Count("loadAd"), 1);
  EXPECT_DOUBLE_EQ(sdk.adManager()->pendingReloadDelay(), 2.0);
  Step(9, 0.25);
  SettleAndStep();
  EXPECT_EQ(services->ads.recorder().Count("loadAd"), 2);
  EXPECT_EQ(ready, (std::vector<bool>{false, true}));
  EXPECT_EQ(sdk.adManager()->retryAttempt(), 0);
}

}  // namespace
}  // namespace harbor::platform
