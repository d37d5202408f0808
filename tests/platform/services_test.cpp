/*
 * Drives the Firebase, AppsFlyer, notification and support managers against simulated services and
 * compares the text log of calls each service recorded. The fixture's services object holds those
 * recorders, and profile holds the answers the simulation gives, so many expected values are read
 * from the profile instead of being written twice. Answers can arrive on a service's own thread,
 * so a test calls WaitIdle before it reads them. Where the answer has to reach a Lua handler
 * through SDKManager, a frame must run as well.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "platform/analytics/apps_flyer_manager.h"
#include "platform/analytics/firebase_manager.h"
#include "platform/notifications/notification_manager.h"
#include "platform/sdk_manager.h"
#include "platform/support/ai_help_manager.h"
#include "platform_fixture.h"

namespace harbor::platform {
namespace {

class ServicesTest : public PlatformFixture {};

TEST_F(ServicesTest, Firebase_EachOperation_CallsItsStaticJavaMethod) {
  FirebaseManager& firebase = FirebaseManager::Instance();
  firebase.SetUserId("u1");
  firebase.SetUserProperty("tier", "gold");
  firebase.LogLevelUpEvent(12);
  firebase.LogAdEarnedEvent(0.5, "AdMob", 1.25);
  firebase.LogEvent("open", "{}");
  firebase.CrashlyticsLog("crumb");
  firebase.CrashlyticsSetKeyValue("k", "v");
  // The whole log is compared, so an extra call or a changed order fails too.
  EXPECT_EQ(services->firebase.recorder().calls(),
            (std::vector<std::string>{"setUserId(u1)", "setUserProperty(tier, gold)", "logLevelUpEvent(12L)",
                                      "logAdEarnedEvent(0.5, AdMob, 1.25)", "logEvent(open, {})", "crashlyticsLog(crumb)",
                                      "crashlyticsSetKeyValue(k, v)"}))
      << "the level goes as a 64-bit integer";
}

class AppsFlyerTest : public ServicesTest {
 protected:
  // The component is only created here; its Start runs in the next Step. That gap lets a test look
  // at the manager before the SDK is initialised.
  AppsFlyerManager& Make() {
    auto& object = eng().surviveScene().CreateObject("AppsFlyer");
    return *object.AddComponent<AppsFlyerManager>();
  }
};

TEST_F(AppsFlyerTest, TrackerName_BeforeAndAfterConversionData) {
  AppsFlyerManager& af = Make();
  // Four parts are joined by "::", and empty parts keep their separators: three separators give
  // six colons.
  EXPECT_EQ(af.GetTrackerName(), "::::::");
  EXPECT_EQ(af.GetMediaSource(), "");
  Step();  // Start: init and start the SDK; the conversion data arrives on its thread
  services->WaitIdle();
  EXPECT_EQ(af.GetTrackerName(), "sim_network::launch::site7::ad42");
  EXPECT_EQ(af.conversionData(), profile.conversionData);
  EXPECT_EQ(af.GetConversionValue("missing"), "");
  EXPECT_EQ(af.GetAttributionValue("media_source"), "") << "no attribution data yet";
  EXPECT_EQ(af.GetAppsFlyerId(), profile.appsFlyerId);
  EXPECT_EQ(services->appsFlyer->recorder().calls().at(0), "SetIsDebug(false)");

  // The raw text and the parsed dictionary part ways here: conversionData() returns the new text
  // while lookups still answer from the last payload that parsed.
  af.onConversionDataSuccess("not json");
  EXPECT_EQ(af.GetMediaSource(), "sim_network") << "a parse error keeps the dictionary";
  EXPECT_EQ(af.conversionData(), "not json");
  af.onAppOpenAttribution(R"({"deep_link_value":"island","count":3})");
  EXPECT_EQ(af.GetAttributionValue("deep_link_value"), "island");
  // A JSON number is read back as text.
  EXPECT_EQ(af.GetAttributionValue("count"), "3");
}

TEST_F(AppsFlyerTest, TrackCalls_SendTheirNamedValues) {
  AppsFlyerManager& af = Make();
  Step();
  af.SetCuid("42");
  af.TrackEvent("tutorial");
  af.TrackEventWithUidAndTime("login", "42", "1700000000", true);
  af.TrackIAP("purchase", "42", "0.99", "USD", "SIM.1");
  auto calls = services->appsFlyer->recorder().calls();
  ASSERT_GE(calls.size(), 4u);
  // Start has already logged its own calls, so only the last four are kept. The size check above
  // keeps end() - 4 inside the vector.
  calls.erase(calls.begin(), calls.end() - 4);
  // The values appear in key order, not argument order: currency comes before orderid although the
  // price and currency were passed first.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "SetCustomerUserId(42)", "SendEvent(tutorial)", "SendEvent(login, af_customer_user_id=42, service_time=1700000000)",
                       "SendEvent(purchase, br_purchase_currency=USD, br_purchase_orderid=SIM.1, br_purchase_real_money=0.99, "
                       "br_purchase_userid=42)"}));
}

TEST_F(ServicesTest, Notifications_InitAndSchedule_UseTheTwoChannelsAndDeliveryTime) {
  NotificationManager& notifications = *NotificationManager::Instance();
  EXPECT_EQ(NotificationManager::Instance(), &notifications);
  EXPECT_EQ(services->notifications->recorder().calls().at(0),
            "Initialize(Pebble/Default/Generic notifications, fcm_push/News/News and promotions notifications)");
  // The clock is read on both sides of the calls, so the check holds even if the second changes in
  // between.
  const long long before = std::time(nullptr);
  notifications.ScheduleNotifi("Come back", "Your island misses you", 0);
  notifications.ScheduleNotifi("Later", "In an hour", 3600);
  const long long after = std::time(nullptr);
  auto scheduled = services->notifications->scheduled();
  ASSERT_EQ(scheduled.size(), 2u);
  EXPECT_GE(scheduled[0].deliveryTime, before) << "0 seconds schedules for now";
  EXPECT_LE(scheduled[0].deliveryTime, after);
  EXPECT_EQ(scheduled[1].deliveryTime - scheduled[0].deliveryTime, 3600);
  EXPECT_EQ(scheduled[0].largeIcon, "large");
  EXPECT_EQ(scheduled[0].smallIcon, "small");
  EXPECT_FALSE(scheduled[0].autoCancel);
  notifications.CancelAllNotifi();
  EXPECT_TRUE(services->notifications->scheduled().empty());
  EXPECT_EQ(services->notifications->recorder().calls().back(), "DismissAllNotifications()");
}

TEST(AiHelpLanguage, LangConvert_MapsLanguageNamesToSupportCodes) {
  // Chinese keeps its region because the two scripts differ; English drops it.
  const std::pair<const char*, const char*> cases[] = {{"ZH_CN", "zh_CN"}, {"ZH_TW", "zh_TW"}, {"EN_US", "en"},
                                                       {"KO", "ko"},       {"JA", "ja"},       {"PT", "pt"}};
  for (const auto& [name, code] : cases) EXPECT_EQ(AiHelpManager::LangConvert(name), code) << name;
}

TEST_F(ServicesTest, AiHelp_InitUserInfoAndFaq_ReachTheSdkAndCountReachesLua) {
  // This must be set before SDKManager::Instance(), which passes the converted language to Init:
  // KO becomes "ko" there.
  LanguageSource::CurrentLanguageName() = [] { return std::string("KO"); };
  SDKManager& sdk = *SDKManager::Instance();  // initialises the support service
  std::vector<int> counts;
  sdk.LuaOnMessageCountArrived.Add([&](SDKManager&, const HelpMessageEventArgs& r) { counts.push_back(r.Count); });
  services->WaitIdle();
  AiHelpManager& help = AiHelpManager::Instance();
  EXPECT_TRUE(help.isInited());
  EXPECT_EQ(services->aiHelp->recorder().calls().at(0), "Init((key), ko)");
  help.UpdateUserInfo("42", "Ada", "vip", "{}");
  // Waits for the service's thread, then runs a frame so that the count reaches the Lua handler.
  SettleAndStep();
  EXPECT_EQ(counts, std::vector<int>{profile.unreadMessages});
  EXPECT_EQ(help.messageCount(), profile.unreadMessages);
  // An empty id falls back to E001, as the expected calls show.
  help.ShowFAQ("");
  help.ShowFAQ("E007");
  help.UpdateLang("JA");
  auto calls = services->aiHelp->recorder().calls();
  calls.erase(calls.begin(), calls.end() - 3);
  EXPECT_EQ(calls, (std::vector<std::string>{"ShowFAQ(E001)", "ShowFAQ(E007)", "UpdateLanguage(ja)"}));
  // The language hook outlives the test, so it is cleared to keep KO from reaching later tests.
  LanguageSource::CurrentLanguageName() = nullptr;
}

}  // namespace
}  // namespace harbor::platform
