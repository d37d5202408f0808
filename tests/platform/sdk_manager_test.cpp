/*
 * Checks how SDKManager is created and how it hands queued platform records to Lua handlers. A
 * service event puts a record into the queue of its kind, and the drain, run in each frame or
 * called directly, empties the queues in a fixed order on the main thread. The tests raise events
 * by hand, so they control arrival order exactly, and then compare it with delivery order. Several
 * of them settle and step once first, which flushes the records that start-up produces, such as
 * the first ad's ready event. The rest covers throwing handlers, records queued during delivery
 * and records nobody listens for.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/ads/ad_manager.h"
#include "platform/login/facebook_manager.h"
#include "platform/login/login_client.h"
#include "platform/purchase/purchase_client.h"
#include "platform/sdk_manager.h"
#include "platform_fixture.h"

namespace harbor::platform {
namespace {

class SDKManagerTest : public PlatformFixture {};

// Looks at the root objects of every scene and not at their children. The comparison adds 0 or 1
// for each root.
int CountObjectsNamed(engine::Engine& engine, const std::string& name) {
  int count = 0;
  for (const auto& scene : engine.scenes())
    for (const auto& root : scene->roots()) count += root->name() == name;
  return count;
}

TEST_F(SDKManagerTest, Instance_ReadTwice_CreatesOneObjectAndInitialisesServicesOnce) {
  SDKManager* first = SDKManager::Instance();
  SDKManager* second = SDKManager::Instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(CountObjectsNamed(eng(), "SDKManager"), 1);
  // Living in the survive scene keeps the manager and its queues in place when the active scene is
  // replaced.
  EXPECT_EQ(first->sceneObject().scene(), &eng().surviveScene());
  EXPECT_EQ(first->adManager(), AdManager::Instance());
  EXPECT_EQ(first->purchaseClient(), &PurchaseClient::Instance());
  services->WaitIdle();
  // Reading Instance twice must not start a service twice. The services work on their own threads,
  // so the counts are read after WaitIdle.
  EXPECT_EQ(services->ads.recorder().Count("init"), 1);
  EXPECT_EQ(services->facebook->recorder().Count("Init"), 1);
  EXPECT_EQ(services->aiHelp->recorder().Count("Init"), 1);
}

TEST_F(SDKManagerTest, Drain_RecordsOfDifferentQueues_FollowDrainOrderNotArrivalOrder) {
  SDKManager& sdk = *SDKManager::Instance();
  SettleAndStep();  // the first ad load's ready record is delivered and dropped
  std::vector<std::string> delivered;
  sdk.LuaOnAdClose.Add([&](SDKManager&, const AdCloseEventArgs& r) { delivered.push_back("close " + r.Message); });
  sdk.LuaOnAdReady.Add([&](SDKManager&, const AdReadyEventArgs& r) { delivered.push_back(r.Ready ? "ready" : "not ready"); });
  sdk.LuaOnPurchased.Add([&](SDKManager&, const PurchaseEventArgs& r) { delivered.push_back("purchase " + *r.ProductId); });
  sdk.LuaOnInstallReferrerReceived.Add([&](SDKManager&, const InstallReferrerEvent&) { delivered.push_back("referrer"); });

  // Raised as referrer, close a, ready, purchase, close b, nearly the reverse of the drain order.
  // Only the two closes share a queue, so only they keep their order relative to each other.
  InstallReferrerClient::Instance().OnReceived().Raise({0, "x"});
  sdk.adManager()->OnAdClose().Raise({4, "a"});
  sdk.adManager()->OnAdReady().Raise({true});
  PurchaseClient::Instance().OnPurchased().Raise(PurchaseEventArgs{0, "p1", {}, {}, {}, {}});
  sdk.adManager()->OnAdClose().Raise({5, "b"});
  Step();
  EXPECT_EQ(delivered, (std::vector<std::string>{"purchase p1", "ready", "close a", "close b", "referrer"}));
}

TEST_F(SDKManagerTest, Drain_FacebookAndGoogleLoginsInOneFrame_ArriveInArrivalOrder) {
  SDKManager& sdk = *SDKManager::Instance();
  std::vector<std::string> users;
  sdk.LuaOnLogin.Add([&](SDKManager& sender, const LoginEventArgs& r) {
    EXPECT_EQ(&sender, &sdk);
    users.push_back(r.UserId.value_or("(none)"));
  });
  LoginClient::Instance().Login("");  // Google answers on the accounts thread
  // Waiting after each login fixes the arrival order, since Google and Facebook answer on
  // different threads. No frame runs in between, so all three records are still queued at the
  // Step.
  services->WaitIdle();
  FacebookManager::Instance().Login(true);  // Facebook answers twice (login, then profile) on its thread
  services->WaitIdle();
  LoginClient::Instance().Login("");
  services->WaitIdle();
  Step();
  // Both kinds of login go into one queue, so neither overtakes the other. Facebook's two answers
  // make a single entry.
  EXPECT_EQ(users, (std::vector<std::string>{profile.googleUserId, profile.facebookUserId, profile.googleUserId}));
}

TEST_F(SDKManagerTest, Drain_TenReferrerRecords_AllDeliveredInOneFrameEachFollowedByLogLine) {
  SDKManager& sdk = *SDKManager::Instance();
  SettleAndStep();
  LogCapture log;
  sdk.LuaOnInstallReferrerReceived.Add([](SDKManager&, const InstallReferrerEvent& r) {
    engine::Log::Info("delivered " + r.Data);
  });
  for (int i = 0; i < 10; ++i) InstallReferrerClient::Instance().OnReceived().Raise({0, std::to_string(i)});
  Step();
  std::vector<std::string> sequence;
  for (const auto& m : log.messages())
    if (m.rfind("delivered ", 0) == 0 || m == "InstallReferrer Queue Invoke.") sequence.push_back(m);
  // Each record leaves two lines, the handler's and then the manager's. Record 3, for example, is
  // found at positions 6 and 7, so the check also proves that the log line follows its own
  // delivery and not the whole batch.
  ASSERT_EQ(sequence.size(), 20u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(sequence[2 * i], "delivered " + std::to_string(i));
    EXPECT_EQ(sequence[2 * i + 1], "InstallReferrer Queue Invoke.");
  }
  EXPECT_TRUE(log.Contains("SDKManager: InstallReferrer: code=0 data=9"));
  EXPECT_EQ(sdk.queues().installReferrer.size(), 0u);
}

TEST_F(SDKManagerTest, Drain_HandlerThrows_RemainingRecordsWaitForNextFrame) {
  SDKManager& sdk = *SDKManager::Instance();
  SettleAndStep();
  std::vector<std::string> delivered;
  sdk.LuaOnPurchased.Add([&](SDKManager&, const PurchaseEventArgs& r) {
    delivered.push_back(*r.ProductId);
    if (*r.ProductId == "bad") throw std::runtime_error("handler failed");
  });
  bool loginDelivered = false;
  sdk.LuaOnLogin.Add([&](SDKManager&, const LoginEventArgs&) { loginDelivered = true; });
  // The login is raised last and its queue is drained after the purchases, so it shows whether a
  // failure stops the later queues too.
  for (const char* id : {"a", "bad", "c", "d"}) PurchaseClient::Instance().OnPurchased().Raise(PurchaseEventArgs{0, id, {}, {}, {}, {}});
  LoginClient::Instance().OnLogin().Raise(LoginEventArgs{});

  // Called directly, the drain lets the handler's exception through to the caller. Only the
  // frame's own update catches it.
  EXPECT_THROW(sdk.DrainQueues(), std::runtime_error);
  EXPECT_EQ(delivered, (std::vector<std::string>{"a", "bad"}));
  // A record leaves the queue before its handler runs. "bad" is therefore gone and not tried
  // again, and only "c" and "d" remain.
  EXPECT_EQ(sdk.queues().purchased.size(), 2u);
  EXPECT_FALSE(loginDelivered) << "the drain stops at the failing handler";

  LogCapture log;
  Step();  // the frame's drain delivers the rest
  EXPECT_EQ(delivered, (std::vector<std::string>{"a", "bad", "c", "d"}));
  EXPECT_TRUE(loginDelivered);
  EXPECT_FALSE(log.Contains("Failed to deliver"));
}

TEST_F(SDKManagerTest, Drain_RecordsArrivingDuringDelivery_KeepArrivalOrderAlsoAfterAFailure) {
  SDKManager& sdk = *SDKManager::Instance();
  SettleAndStep();
  auto raise = [](const std::string& id) { PurchaseClient::Instance().OnPurchased().Raise(PurchaseEventArgs{0, id, {}, {}, {}, {}}); };
  std::vector<std::string> delivered;
  sdk.LuaOnPurchased.Add([&](SDKManager&, const PurchaseEventArgs& r) {
    delivered.push_back(*r.ProductId);
    // Raising from inside a handler puts a record into the queue being drained, so delivery must
    // not hold a lock or an iterator that this would block or break.
    if (*r.ProductId == "a") raise("a-late");
    if (*r.ProductId == "x") {
      raise("x-late");
      throw std::runtime_error("handler failed");
    }
  });
  raise("a");
  raise("b");
  sdk.DrainQueues();
  EXPECT_EQ(delivered, (std::vector<std::string>{"a", "b", "a-late"})) << "a record queued meanwhile comes in the same drain";

  delivered.clear();
  raise("x");
  raise("y");
  EXPECT_THROW(sdk.DrainQueues(), std::runtime_error);
  sdk.DrainQueues();
  // When "x" fails, "y" is still undelivered and "x-late" has just arrived. Putting "y" back at
  // the end would give x, x-late, y and break arrival order.
  EXPECT_EQ(delivered, (std::vector<std::string>{"x", "y", "x-late"})) << "the records left behind stay in front";
}

TEST_F(SDKManagerTest, Update_HandlerThrows_FrameGoesOnAndErrorIsLogged) {
  SDKManager& sdk = *SDKManager::Instance();
  SettleAndStep();
  int calls = 0;
  sdk.LuaOnAdReady.Add([&](SDKManager&, const AdReadyEventArgs&) {
    // Throws on the first call only, so the second record can show that delivery resumes.
    if (++calls == 1) throw std::runtime_error("boom");
  });
  sdk.adManager()->OnAdReady().Raise({true});
  sdk.adManager()->OnAdReady().Raise({false});
  LogCapture log;
  EXPECT_NO_THROW(Step());
  EXPECT_TRUE(log.Contains("[SDKManager] Failed to deliver 'platform event': boom."));
  // The failure ends that frame's drain, so the second record waits. One throwing handler costs
  // its own record and a frame of delay for the others.
  EXPECT_EQ(calls, 1);
  Step();
  EXPECT_EQ(calls, 2);
}

TEST_F(SDKManagerTest, Drain_RecordTakenWithoutLuaHandler_IsDropped) {
  SDKManager& sdk = *SDKManager::Instance();
  SettleAndStep();
  // The event comes with a handler that does nothing, so Clear is needed to reach the case of no
  // handler at all.
  sdk.LuaOnAdReady.Clear();  // not even the do-nothing handler
  sdk.adManager()->OnAdReady().Raise({true});
  Step();
  EXPECT_EQ(sdk.queues().adReady.size(), 0u);
  bool delivered = false;
  sdk.LuaOnAdReady.Add([&](SDKManager&, const AdReadyEventArgs&) { delivered = true; });
  // The record was taken in the earlier frame, so a handler added afterwards gets nothing. Lua has
  // to register before the event it wants to see.
  Step();
  EXPECT_FALSE(delivered);
}

}  // namespace
}  // namespace harbor::platform
