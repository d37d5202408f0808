/*
 * Follows purchases, Google and Facebook sign-in and the install referrer from the client call,
 * through the simulated services, to the handlers that Lua would register on SDKManager. The
 * services answer on their own threads and the records wait in queues, so tests call SettleAndStep
 * before they look at what a handler collected. Recorders in the services show which calls reached
 * the platform side and with what arguments. Two desktop fixtures repeat the calls on a platform
 * without these services, where purchases do nothing and sign-in answers at once.
 */
#include <gtest/gtest.h>

#include "platform/login/facebook_manager.h"
#include "platform/login/login_client.h"
#include "platform/purchase/purchase_client.h"
#include "platform/sdk_manager.h"
#include "platform_fixture.h"

namespace harbor::platform {
namespace {

class PurchaseTest : public PlatformFixture {};

// Channels 501 and 509 have a billing class of their own, and the other three tried share one. The
// name is checked twice: as the pure mapping, and as the class that constructing a bridge really
// obtains.
TEST_F(PurchaseTest, BillingClass_FollowsTheChannel) {
  struct Case {
    int channel;
    const char* className;
  } cases[] = {{501, "com.brindle.lattice.AmazonBillingClient"},
               {509, "com.brindle.lattice.HuaweiBillingClient"},
               {60, "com.brindle.lattice.PebbleBillingClient"},
               {511, "com.brindle.lattice.PebbleBillingClient"},
               {100, "com.brindle.lattice.PebbleBillingClient"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(PurchaseClientBridgeAndroid::BillingClassForChannel(c.channel), c.className);
    auto events = std::make_shared<PurchaseEvents>();
    PurchaseClientBridgeAndroid bridge(c.channel, events);
    EXPECT_EQ(services->billing.lastClassObtained(), c.className) << c.channel;
  }
}

TEST_F(PurchaseTest, InitPurchaseFinishRestore_ReachLuaThroughTheFacade) {
  SDKManager& sdk = *SDKManager::Instance();
  std::vector<std::string> productLists;
  std::vector<PurchaseEventArgs> purchases;
  // The handlers copy what they get, because the records are checked after the frame that
  // delivered them.
  sdk.LuaOnPurchaseUpdated.Add([&](SDKManager&, const MessageEventArgs& r) { productLists.push_back(r.Message); });
  sdk.LuaOnPurchased.Add([&](SDKManager&, const PurchaseEventArgs& r) { purchases.push_back(r); });
  PurchaseClient& client = *sdk.purchaseClient();

  LogCapture log;
  client.Init("store-params");
  client.Init("again");
  SettleAndStep();
  EXPECT_EQ(services->billing.recorder().Count("init"), 1) << "a second Init makes no Java call";
  // ASSERT rather than EXPECT, since the lines below index the first element.
  ASSERT_EQ(productLists.size(), 1u);
  EXPECT_NE(productLists[0].find("\"productId\":\"gems_100\""), std::string::npos);
  // The same product list is logged at three points on its way, by the client and twice by the
  // manager, so a break in the chain shows where it happened.
  EXPECT_TRUE(log.Contains("PurchaseClient get productInfos: " + productLists[0]));
  EXPECT_TRUE(log.Contains("SDKManager OnUpdated:" + productLists[0]));
  EXPECT_TRUE(log.Contains("SDKManager UpdatePurchaseClient:" + productLists[0]));

  client.Purchase("gems_100");
  // An unknown product is answered as well: it gives a record with a non-zero status, which is why
  // two records are expected and not one.
  client.Purchase("no_such_item");
  SettleAndStep();
  ASSERT_EQ(purchases.size(), 2u);
  EXPECT_EQ(purchases[0].PurchaseStatus, 0);
  EXPECT_EQ(purchases[0].ProductId, "gems_100");
  // The order id can be read only inside the Data text. The OrderId field isn't filled from it.
  EXPECT_NE(purchases[0].Data->find("SIM.1"), std::string::npos);
  EXPECT_FALSE(purchases[0].Signature->empty());
  EXPECT_FALSE(purchases[0].OrderId.has_value()) << "OrderId stays unset";
  EXPECT_NE(purchases[1].PurchaseStatus, 0);

  client.Purchase("gems_550");
  SettleAndStep();
  // Two purchases are open at this point, gems_100 and gems_550. Finishing the first takes it out
  // of what Restore brings back, and the failed no_such_item was never open.
  client.Finish("gems_100");
  // Empties the list so that the count after Restore covers restored records only.
  purchases.clear();
  client.Restore();
  SettleAndStep();
  EXPECT_EQ(services->billing.recorder().calls().back(), "queryPurchases(true)");
  ASSERT_EQ(purchases.size(), 1u) << "only the unfinished purchase is restored";
  EXPECT_EQ(purchases[0].ProductId, "gems_550");
}

class DesktopPurchaseTest : public PlatformFixture {
 protected:
  // GoogleTest runs the constructor before SetUp, so the platform name is in place before SetUp
  // and the test body run.
  DesktopPurchaseTest() { platformName = "LinuxPlayer"; }
};

TEST_F(DesktopPurchaseTest, WithoutBilling_OperationsDoNothing) {
  PurchaseClient& client = PurchaseClient::Instance();
  client.Init("p");
  client.Purchase("gems_100");
  client.Restore();
  // Waiting first gives a call that is still on its way time to be recorded. Without it the empty
  // lists could pass too early.
  services->WaitIdle();
  EXPECT_TRUE(services->billing.recorder().calls().empty());
  EXPECT_TRUE(services->billing.lastClassObtained().empty());
}

class LoginTest : public PlatformFixture {};

TEST_F(LoginTest, GoogleSignIn_SuccessAndFailure_BecomeLoginRecords) {
  SDKManager& sdk = *SDKManager::Instance();
  std::vector<LoginEventArgs> logins;
  sdk.LuaOnLogin.Add([&](SDKManager&, const LoginEventArgs& r) { logins.push_back(r); });
  LoginClient::Instance().Login("ignored");
  // The first answer has to be in before the service is switched to failing, otherwise both
  // attempts could end the same way.
  SettleAndStep();
  services->accounts.SetSignInFails(true);
  LoginClient::Instance().Login("");
  LoginClient::Instance().Logout();
  SettleAndStep();
  // Three calls give two records, because Logout raises no login event.
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_TRUE(logins[0].Result);
  EXPECT_EQ(logins[0].UserId, profile.googleUserId);
  EXPECT_EQ(logins[0].Name, profile.googleName);
  EXPECT_EQ(logins[0].Email, profile.googleEmail);
  EXPECT_EQ(logins[0].Log, "");
  // A Google record leaves the token unset, whereas a Facebook record carries one.
  EXPECT_FALSE(logins[0].AccessToken.has_value());
  EXPECT_FALSE(logins[1].Result);
  EXPECT_EQ(logins[1].Log, "Sign-in cancelled.");
  EXPECT_EQ(services->accounts.recorder().calls(), (std::vector<std::string>{"login()", "login()", "logout()"}))
      << "the parameter is not passed to Java";
}

TEST_F(LoginTest, InstallReferrer_Start_DeliversCodeAndDataWithLogLines) {
  SDKManager& sdk = *SDKManager::Instance();
  std::vector<InstallReferrerEvent> received;
  sdk.LuaOnInstallReferrerReceived.Add([&](SDKManager&, const InstallReferrerEvent& r) { received.push_back(r); });
  LogCapture log;
  InstallReferrerClient::Instance().Start();
  SettleAndStep();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Code, profile.referrerCode);
  EXPECT_EQ(received[0].Data, profile.referrerData);
  // The log text has the code written out as 0, so this line holds only while profile.referrerCode
  // is 0.
  EXPECT_TRUE(log.Contains("InstallReferrerClient onReceive:code=0, data=" + profile.referrerData));
}

TEST_F(LoginTest, Facebook_LoginThenProfile_FillsRecordAndStoresProfile) {
  SDKManager& sdk = *SDKManager::Instance();
  std::vector<LoginEventArgs> logins;
  sdk.LuaOnLogin.Add([&](SDKManager&, const LoginEventArgs& r) { logins.push_back(r); });
  // Has to be set before Login, since the profile request follows the login answer without another
  // call from the test. The answer has no email on purpose.
  services->facebook->SetProfileAnswer(R"({"name":"Ada","picture":{"data":{"url":"u"}}})");
  FacebookManager& facebook = FacebookManager::Instance();
  EXPECT_FALSE(facebook.isLogined());
  LogCapture log;
  facebook.Login(false);
  SettleAndStep();
  // Facebook answers twice, first the login and then the profile. The manager holds the user id
  // and token from the first until the second supplies the name, so Lua sees one complete record.
  ASSERT_EQ(logins.size(), 1u) << "no event until the profile answer";
  EXPECT_TRUE(log.Contains(R"(Login Success Response='{"user_id":"fb-2002","access_token":"***"}' UserId='fb-2002')"));
  EXPECT_FALSE(log.Contains("sim-token-")) << "the access token stays out of the log";
  const LoginEventArgs& r = logins[0];
  EXPECT_TRUE(r.Result);
  EXPECT_EQ(r.UserId, profile.facebookUserId);
  EXPECT_EQ(r.AccessToken, "sim-token-" + profile.facebookUserId);
  EXPECT_EQ(r.Name, "Ada");
  EXPECT_EQ(r.Email, "") << "a profile without email";
  // The picture is kept as the JSON text of its object. The url inside is not taken out.
  EXPECT_EQ(r.Picture, R"({"data":{"url":"u"}})");
  EXPECT_EQ(r.Log, R"(Profile Success Response='{"name":"Ada","picture":{"data":{"url":"u"}}}')");
  EXPECT_EQ(eng().prefs().GetString("facebook_name"), "Ada");
  EXPECT_TRUE(eng().prefs().HasKey("facebook_email"));
  // The default "unset" would come back if the key were missing, so this tells a stored empty
  // email from one that was not written.
  EXPECT_EQ(eng().prefs().GetString("facebook_email", "unset"), "");
  EXPECT_EQ(FacebookManager::GetSavedPicture(), R"({"data":{"url":"u"}})");
  // Count matches the bare call name, while calls() keeps the text with its arguments.
  EXPECT_EQ(services->facebook->recorder().Count("GraphGet"), 1);
  EXPECT_EQ(services->facebook->recorder().calls().back(), "GraphGet(/me?fields=name,email,picture)");

  // The count is taken here and compared after the second Login, so the check doesn't depend on
  // how many logins came before.
  const int sdkLogins = services->facebook->recorder().Count("LogInWithReadPermissions");
  facebook.Login(false);  // already logged in: the cached status, without the SDK
  // A plain Step is enough, because the cached answer is queued without waiting for a service
  // thread.
  Step();
  EXPECT_EQ(services->facebook->recorder().Count("LogInWithReadPermissions"), sdkLogins);
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[1].Log, "Login cached status");
  EXPECT_EQ(logins[1].Name, "Ada");
  EXPECT_EQ(logins[1].UserId, profile.facebookUserId);

  // Logging out also clears the stored name, so a later user doesn't see the previous profile.
  facebook.Logout();
  EXPECT_EQ(FacebookManager::GetSavedName(), "");
  EXPECT_FALSE(facebook.isLogined());
}

TEST_F(LoginTest, Facebook_FailedLogins_ReportResultFalseWithTheirMessage) {
  SDKManager& sdk = *SDKManager::Instance();
  std::vector<LoginEventArgs> logins;
  sdk.LuaOnLogin.Add([&](SDKManager&, const LoginEventArgs& r) { logins.push_back(r); });
  // Prepares the outcome of the next login: true makes it a cancellation, and false with a message
  // makes it an error. Each is set just before the Login it is meant for.
  services->facebook->SetNextLogin(true);
  FacebookManager::Instance().Login(true);
  SettleAndStep();
  services->facebook->SetNextLogin(false, "network down");
  FacebookManager::Instance().Login(true);
  SettleAndStep();
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_FALSE(logins[0].Result);
  EXPECT_EQ(logins[0].Log, "Login Cancelled - Check log for details");
  EXPECT_FALSE(logins[1].Result);
  EXPECT_EQ(logins[1].Log, "Login Error - Check log for details\nError Response:\nnetwork down");
  // A failed login ends at the first answer. Its record is raised without asking for a profile.
  EXPECT_EQ(services->facebook->recorder().Count("GraphGet"), 0);
}

TEST_F(LoginTest, Facebook_Init_ActivatesAppAndSetsTrackingAfterInitComplete) {
  LogCapture log;
  FacebookManager::Instance().Init();
  services->WaitIdle();
  // The whole call list can be compared because the test drives FacebookManager directly. Reading
  // SDKManager::Instance would run an Init of its own.
  EXPECT_EQ(services->facebook->recorder().calls(),
            (std::vector<std::string>{"Init()", "ActivateApp()", "SetAdvertiserTrackingEnabled(true)"}));
  EXPECT_TRUE(log.Contains("OnInitCompleteCalled IsLoggedIn='False' IsInitialized='True'"));
  FacebookManager::Instance().Init();  // already initialised: activate only
  // The last call before this was the tracking one, so finding ActivateApp at the end proves that
  // the second Init made a new call.
  EXPECT_EQ(services->facebook->recorder().calls().back(), "ActivateApp()");
}

class DesktopLoginTest : public PlatformFixture {
 protected:
  DesktopLoginTest() { platformName = "LinuxPlayer"; }
};

TEST_F(DesktopLoginTest, GoogleSignIn_WithoutPlatform_AnswersNotSupportedAtOnce) {
  std::vector<LoginEventArgs> logins;
  // Listens on the client itself, without SDKManager and its queues, so the answer can be seen
  // with no frame in between.
  LoginClient::Instance().OnLogin().Add([&](const LoginEventArgs& r) { logins.push_back(r); });
  LoginClient::Instance().Login("x");
  ASSERT_EQ(logins.size(), 1u) << "answered before Login returns";
  EXPECT_FALSE(logins[0].Result);
  EXPECT_EQ(logins[0].UserId, "");
  EXPECT_EQ(logins[0].Log, "Not Support.");
  InstallReferrerClient::Instance().Start();
  services->WaitIdle();
  EXPECT_TRUE(services->accounts.recorder().calls().empty());
}

}  // namespace
}  // namespace harbor::platform
