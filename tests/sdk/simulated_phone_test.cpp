// The stand-in phone: the Java bridge's lookups and calls, the platform threads that deliver
// callbacks, and the simulated services answering from the device profile of the run settings.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/settings.h"
#include "sdk/device_profile.h"
#include "sdk/java_bridge.h"
#include "sdk/platform_thread.h"
#include "sdk/simulated_services.h"

namespace harbor::sdk {
namespace {

// Mixes accepted and rejected entries: a number among the meta-data, a product without an id, one
// answer given as a JSON object and another as JSON text. Locale, disk size and Google user id are
// left out so that their defaults can be checked. The ad delay of 0 keeps WaitIdle from being held
// up by a load.
const char* kRunSettings = R"({
  "deviceProfile": {
    "packageName": "com.br.harbor.amazon",
    "country": "DE",
    "memoryUsed": 734003200,
    "installedApps": ["com.facebook.katana"],
    "metaData": {"orchard.channel": "amazon", "orchard.log.enable": "true", "ignored": 5},
    "services": {
      "adLoadDelaySeconds": 0,
      "adNetwork": "Meta",
      "products": [{"id": "pearls_10", "price": "0,99 €", "currency": "EUR"}, {"price": "no id"}],
      "referrerCode": 2,
      "referrerData": "utm_source=campaign7",
      "facebookProfile": {"name": "Profile From Settings"},
      "conversionData": "{\"media_source\":\"settings\"}"
    }
  }
})";

TEST(DeviceProfile, FromSettings_ReadsTheSectionAndKeepsDefaultsForTheRest) {
  const DeviceProfile p = DeviceProfile::FromSettings(engine::Settings::FromJson(kRunSettings));
  const DeviceProfile defaults;
  EXPECT_EQ(p.packageName, "com.br.harbor.amazon");
  EXPECT_EQ(p.country, "DE");
  EXPECT_EQ(p.locale, defaults.locale);
  EXPECT_EQ(p.memoryUsed, 734003200);
  EXPECT_EQ(p.diskTotal, defaults.diskTotal);
  EXPECT_EQ(p.installedApps, std::vector<std::string>{"com.facebook.katana"});
  // The entry with the number 5 is dropped, not turned into "5".
  EXPECT_EQ(p.metaData, (std::map<std::string, std::string>{{"orchard.channel", "amazon"}, {"orchard.log.enable", "true"}}))
      << "meta-data values are texts";
  EXPECT_EQ(p.adNetwork, "Meta");
  // An assertion that stops the test, because the next check reads products[0].
  ASSERT_EQ(p.products.size(), 1u) << "a product without an id is skipped";
  EXPECT_EQ(p.products[0].currency, "EUR");
  EXPECT_EQ(p.referrerCode, 2);
  // The object is written out again in compact form, so the space after the colon in the settings
  // is gone. The conversion data below was already a string and is taken as it stands.
  EXPECT_EQ(p.facebookProfile, R"({"name":"Profile From Settings"})") << "a JSON answer given as JSON";
  EXPECT_EQ(p.conversionData, R"({"media_source":"settings"})") << "or as its text";
  EXPECT_EQ(p.googleUserId, defaults.googleUserId);
}

TEST(JavaBridge, MissingClassMethodConstructorOrWrongType_RaiseJavaException) {
  JavaBridge& bridge = JavaBridge::Instance();
  // The bridge is one shared instance, so the test clears it before and after; otherwise
  // registered classes would carry over between tests.
  bridge.Reset();
  // The class gets one method and no constructor. The same "answer" method serves the successful
  // call and the wrong-type case, since it returns an int that is then read as a string.
  auto javaClass = std::make_shared<JavaClass>("com.example.Util");
  javaClass->SetMethod("answer", [](const JavaArgs&) { return JavaValue(42); });
  bridge.RegisterClass(javaClass);
  EXPECT_EQ(bridge.FindClass("com.example.Util")->Call<int>("answer"), 42);
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  // The calls are wrapped in lambdas so that each runs inside the try block below, not while the
  // table is built.
  const std::vector<Case> cases = {
      {[&] { bridge.FindClass("com.example.Missing"); }, "java.lang.ClassNotFoundException: com.example.Missing"},
      {[&] { javaClass->Call("missing"); }, "java.lang.NoSuchMethodError: com.example.Util.missing"},
      {[&] { bridge.NewObject("com.example.Util", {}); }, "java.lang.InstantiationException: com.example.Util"},
      {[&] { javaClass->Call<std::string>("answer"); }, "Failed to read result of 'com.example.Util.answer': wrong type."},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      // Reached only if the call returned normally. An exception of another type is not caught
      // here and fails the test by itself.
      ADD_FAILURE() << "no exception for: " << c.message;
    } catch (const JavaException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  bridge.Reset();
}

TEST(PlatformThread, RunsWorkInDueOrderOnItsOwnThreadAndSurvivesAFailingCallback) {
  std::mutex lock;
  std::vector<std::string> ran;
  std::vector<std::thread::id> threads;
  auto note = [&](std::string what) {
    std::lock_guard guard(lock);
    ran.push_back(std::move(what));
    threads.push_back(std::this_thread::get_id());
  };
  PlatformThread thread("test");
  // Posted first but due 50 ms later, so it must run last: the order follows due time, and posting
  // order decides only among work due at once.
  thread.Post([&] { note("later"); }, 0.05);
  thread.Post([&] { note("first"); });
  // An exception that escaped a std::thread's function would end the process. That "second" still
  // runs shows the thread caught it and went on.
  thread.Post([] { throw std::runtime_error("callback broke"); });
  thread.Post([&] { note("second"); });
  thread.WaitIdle();  // counts the delayed work as queued
  // Read without the lock because WaitIdle has returned and no work is left to write to the
  // vectors.
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "later"}));
  for (const auto& id : threads) EXPECT_EQ(id, thread.id());
  EXPECT_NE(thread.id(), std::this_thread::get_id());
}

TEST(PlatformThread, Destruction_DropsWorkNotYetDue) {
  std::atomic<bool> ran{false};
  {
    PlatformThread thread("test");
    // Due in an hour, so the test ends promptly only if the destructor discards the work instead
    // of waiting for it. The flag is declared outside the scope so that it outlives the thread.
    thread.Post([&] { ran = true; }, 3600);
  }
  EXPECT_FALSE(ran);
}

// A proxy that records its callbacks and the threads they came on.
class RecordingProxy {
 public:
  explicit RecordingProxy(const std::string& interfaceName) : proxy(std::make_shared<JavaProxy>(interfaceName)) {}
  void Listen(const std::string& method) {
    // The handler keeps a pointer to this object, so the object must outlive the callbacks it
    // listens for. The test below calls WaitIdle while its proxies are still in scope.
    proxy->SetMethod(method, [this, method](const JavaArgs& args) {
      std::lock_guard lock(m_lock);
      std::string call = method + "(";
      // Arguments are joined with ", ", with none before the first: 2 and utm_source=campaign7
      // give "onReceive(2, utm_source=campaign7)".
      for (std::size_t i = 0; i < args.size(); ++i) call += (i ? ", " : "") + DescribeJavaValue(args[i]);
      m_calls.push_back(call + ")");
      // Stored under the same lock as the call text, so equal indexes in the two lists belong to
      // one callback.
      m_threads.push_back(std::this_thread::get_id());
      return JavaValue();
    });
  }
  // Returns a copy made under the lock, so the caller can go through it while callbacks still
  // arrive.
  std::vector<std::string> calls() const {
    std::lock_guard lock(m_lock);
    return m_calls;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(m_lock);
    return m_threads;
  }
  std::shared_ptr<JavaProxy> proxy;

 private:
  mutable std::mutex m_lock;
  std::vector<std::string> m_calls;
  std::vector<std::thread::id> m_threads;
};

class SimulatedPhoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The services are installed before the activity is fetched, so the activity comes from the
    // bridge as this install set it up.
    services = InstallSimulatedServices(DeviceProfile::FromSettings(engine::Settings::FromJson(kRunSettings)));
    activity = JavaBridge::Instance().currentActivity();
  }
  void TearDown() override { UninstallSimulatedServices(services); }

  std::unique_ptr<SimulatedServices> services;
  std::shared_ptr<JavaObject> activity;
};

TEST_F(SimulatedPhoneTest, Services_AnswerFromTheRunSettingsOnPlatformThreads) {
  JavaBridge& bridge = JavaBridge::Instance();
  auto platform = bridge.FindClass("com.brindle.lattice.Platform");
  EXPECT_EQ(activity->Call<std::string>("getPackageName"), "com.br.harbor.amazon");
  EXPECT_EQ(platform->Call<std::string>("getMetaValue", {activity, std::string("orchard.channel")}), "amazon");
  // An absent key answers with an empty text, not with an exception.
  EXPECT_EQ(platform->Call<std::string>("getMetaValue", {activity, std::string("absent")}), "");
  EXPECT_EQ(platform->Call<long long>("getMemoryUsed"), 734003200);
  EXPECT_TRUE(platform->Call<bool>("isAppInstalled", {std::string("com.facebook.katana")}));

  RecordingProxy purchases("com.brindle.lattice.ILoomPurchase");
  purchases.Listen("updateProducts");
  purchases.Listen("purchaseComplete");
  auto billing = bridge.FindClass("com.brindle.lattice.AmazonBillingClient")
                     ->Call<std::shared_ptr<JavaObject>>("getInstance", {activity});
  // init is answered by updateProducts and purchase by purchaseComplete. Both come later on a
  // platform thread, so nothing is checked until WaitIdle below.
  billing->Call("init", {std::string("{}"), std::shared_ptr<JavaObject>(purchases.proxy)});
  billing->Call("purchase", {std::string("pearls_10")});

  RecordingProxy referrer("com.brindle.lattice.ILoomInstallReferrer");
  referrer.Listen("onReceive");
  bridge.NewObject("com.brindle.lattice.PebbleInstallReferrerClient", {activity, std::shared_ptr<JavaObject>(referrer.proxy)})
      ->Call("start");

  RecordingProxy ads("com.brindle.ILoomAds");
  // OnAdInited is listened for although init is not called, so an unexpected one would show up in
  // the recorded calls.
  for (const char* method : {"OnAdInited", "OnAdLoaded"}) ads.Listen(method);
  auto adClient = bridge.NewObject("com.brindle.AdMobClient", {activity, std::shared_ptr<JavaObject>(ads.proxy)});
  adClient->Call("loadAd", {std::string("ca-app-pub-0000000000000000/000000001")});
  services->WaitIdle();

  ASSERT_EQ(purchases.calls().size(), 2u);
  // The settings' id and currency come out as productId and currencyCode, and the product without
  // an id is not offered.
  EXPECT_EQ(purchases.calls()[0], R"(updateProducts([{"productId":"pearls_10","price":"0,99 €","currencyCode":"EUR"}]))");
  // rfind with position 0 tests for a prefix: the rest of the receipt after the order id is left
  // open, and the full text is printed on failure.
  EXPECT_EQ(purchases.calls()[1].rfind("purchaseComplete(0, pearls_10, OK, {\"orderId\":\"SIM.1\"", 0), 0u)
      << purchases.calls()[1];
  EXPECT_EQ(referrer.calls(), std::vector<std::string>{"onReceive(2, utm_source=campaign7)"});
  // The second argument is an empty text, which leaves the separator directly before the closing
  // bracket.
  EXPECT_EQ(ads.calls(), std::vector<std::string>{"OnAdLoaded(true, )"});
  EXPECT_EQ(adClient->Call<std::string>("getLoadedNetwork"), "Meta");
  for (const auto* proxy : {&purchases, &referrer, &ads})
    for (const auto& id : proxy->threads()) EXPECT_NE(id, std::this_thread::get_id()) << "callbacks come on platform threads";
}

// A missing argument and one of the wrong type both raise JavaException: the ad client needs its
// listener, purchase needs a text id and refuses the number 42, and getInstance needs the
// activity.
TEST_F(SimulatedPhoneTest, JavaArguments_AreCheckedAsTheRealClassesDo) {
  JavaBridge& bridge = JavaBridge::Instance();
  EXPECT_THROW(bridge.NewObject("com.brindle.AdMobClient", {activity}), JavaException) << "no listener";
  auto billing = bridge.FindClass("com.brindle.lattice.PebbleBillingClient")
                     ->Call<std::shared_ptr<JavaObject>>("getInstance", {activity});
  EXPECT_THROW(billing->Call("purchase", {42}), JavaException);
  EXPECT_THROW(bridge.FindClass("com.brindle.lattice.PebbleBillingClient")->Call("getInstance", {}), JavaException);
}

}  // namespace
}  // namespace harbor::sdk
