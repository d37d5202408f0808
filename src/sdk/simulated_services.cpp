/*
 * Plays the Java side of the ad, billing, sign-in, install referrer and analytics clients, with
 * answers taken from a DeviceProfile. Each Register puts classes into the JavaBridge; their client
 * methods record the call, check the arguments they use and return at once, while answers go to
 * the listener proxy as calls posted on a PlatformThread. Those methods capture a raw this, so a
 * simulator must outlive its registered classes and the clients made from them. State that both
 * threads touch is guarded by m_lock, which is released before a proxy method runs.
 */
#include "sdk/simulated_services.h"

#include <algorithm>
#include <cstdio>

#include "engine/log.h"

namespace harbor::sdk {
namespace {

// A missing argument and one of another type fail alike. The result refers into args, so it must
// not be kept after the call that received args has returned.
const std::string& StringArg(const JavaArgs& args, std::size_t index, const char* signature) {
  const auto* text = index < args.size() ? std::get_if<std::string>(&args[index]) : nullptr;
  if (!text) throw JavaException(std::string("java.lang.IllegalArgumentException: ") + signature);
  return *text;
}

std::shared_ptr<JavaObject> ObjectArg(const JavaArgs& args, std::size_t index, const char* signature) {
  const auto* object = index < args.size() ? std::get_if<std::shared_ptr<JavaObject>>(&args[index]) : nullptr;
  // Two things are refused here: a slot that is missing or holds no object, and an object slot
  // holding a null pointer. The returned copy shares ownership, so it can be stored beyond the
  // call.
  if (!object || !*object) throw JavaException(std::string("java.lang.NullPointerException: ") + signature);
  return *object;
}

// Escapes quotes and backslashes only, so the text must not contain control characters such as
// newlines. For example, 5" becomes "5\"".
std::string JsonQuote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Calls a proxy method on the platform thread, as the SDK does; a proxy that lacks the method is
// the native side's fault and is logged by the thread.
void CallProxy(PlatformThread& thread, std::shared_ptr<JavaObject> proxy, std::string method, JavaArgs args,
               double delay = 0) {
  // No listener has been given yet, so the answer is dropped without an error.
  if (!proxy) return;
  // The closure owns the proxy and the arguments, which keeps the listener alive until the call is
  // made and fixes the values at posting time.
  thread.Post([proxy = std::move(proxy), method = std::move(method), args = std::move(args)] { proxy->Call(method, args); },
              delay);
}

// An empty JavaValue holds std::monostate, the bridge's null. Returning it through a function lets
// a lambda deduce JavaValue as its return type.
JavaValue Nothing() { return {}; }

}  // namespace

// Integers keep their Java type visible: int 5 gives "5" and long long 5 gives "5L". Strings are
// not quoted, and an object is shown by its class name, so two objects of one class read the same.
std::string DescribeJavaValue(const JavaValue& value) {
  struct Describe {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(int i) const { return std::to_string(i); }
    std::string operator()(long long i) const { return std::to_string(i) + "L"; }
    std::string operator()(double d) const {
      char text[32];
      // %g keeps six significant digits, so 0.0125 stays "0.0125" but 1234567.0 becomes
      // "1.23457e+06".
      std::snprintf(text, sizeof text, "%g", d);
      return text;
    }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const std::shared_ptr<JavaObject>& o) const { return o ? o->className() : "null"; }
  };
  return std::visit(Describe{}, value);
}

void CallRecorder::Record(const std::string& method, const JavaArgs& args) {
  std::vector<std::string> texts;
  for (const auto& a : args) texts.push_back(DescribeJavaValue(a));
  Record(method, texts);
}

// Stores one line per call: method "finish" with the argument "gems" gives "finish(gems)", and two
// arguments are joined by ", ". The arguments are not escaped.
void CallRecorder::Record(const std::string& method, const std::vector<std::string>& args) {
  std::string call = method + "(";
  for (std::size_t i = 0; i < args.size(); ++i) call += (i ? ", " : "") + args[i];
  std::lock_guard lock(m_lock);
  m_calls.push_back(call + ")");
}

std::vector<std::string> CallRecorder::calls() const {
  std::lock_guard lock(m_lock);
  return m_calls;
}

// The opening bracket is part of the compared prefix, so Count("init") counts "init()" but not
// "initUMPManager(x)".
int CallRecorder::Count(const std::string& method) const {
  std::lock_guard lock(m_lock);
  int count = 0;
  for (const auto& c : m_calls)
    if (c.compare(0, method.size() + 1, method + "(") == 0) ++count;
  return count;
}

void CallRecorder::Clear() {
  std::lock_guard lock(m_lock);
  m_calls.clear();
}

// ---- ads

SimulatedAdClient::SimulatedAdClient(const DeviceProfile& profile, PlatformThread& thread)
    : m_profile(profile),
      m_thread(thread),
      m_failLoads(std::max(0, profile.adFailedLoads)),
      m_failMessage(profile.adFailMessage) {
  // An unknown outcome name is logged rather than thrown, and m_script then keeps its initial
  // value.
  if (auto script = ShowScriptNamed(profile.adShowOutcome)) {
    m_script = *script;
  } else {
    engine::Log::Error("[SimulatedAds] Unknown 'deviceProfile.services.adShowOutcome' '" + profile.adShowOutcome +
                       "': the ads reward (reward, rewardThenClick, closeUnstarted or failToShow).");
  }
}

std::optional<SimulatedAdClient::ShowScript> SimulatedAdClient::ShowScriptNamed(const std::string& name) {
  if (name == "reward") return ShowScript::Reward;
  if (name == "rewardThenClick") return ShowScript::RewardThenClick;
  if (name == "closeUnstarted") return ShowScript::CloseUnstarted;
  if (name == "failToShow") return ShowScript::FailToShow;
  return std::nullopt;
}

// Replaces what is left of an earlier count instead of adding to it. With 2, the next two loads
// fail and the third succeeds; zero or less makes none fail.
void SimulatedAdClient::FailNextLoads(int count, std::string message) {
  std::lock_guard lock(m_lock);
  m_failLoads = count;
  m_failMessage = std::move(message);
}

// The listener is chosen when the callback is posted, not when it is delivered, so a client
// created in between does not receive answers meant for the earlier one.
void SimulatedAdClient::Callback(const std::string& method, JavaArgs args, double delay) {
  std::shared_ptr<JavaObject> proxy;
  {
    std::lock_guard lock(m_lock);
    proxy = m_proxy;
  }
  CallProxy(m_thread, std::move(proxy), method, std::move(args), delay);
}

void SimulatedAdClient::Register(JavaBridge& bridge) {
  auto javaClass = std::make_shared<JavaClass>("com.brindle.AdMobClient");
  javaClass->SetConstructor([this](const JavaArgs& args) {
    // The activity is only checked for presence and not kept.
    ObjectArg(args, 0, "AdMobClient(activity, listener)");
    {
      std::lock_guard lock(m_lock);
      // There is one m_proxy for the whole simulator, so a newly constructed client takes over
      // later callbacks, including those caused by calls on an older client. If the argument is
      // bad, ObjectArg throws before the assignment and the old listener stays.
      m_proxy = ObjectArg(args, 1, "AdMobClient(activity, listener)");
    }
    auto client = std::make_shared<JavaObject>("com.brindle.AdMobClient");
    // Wraps a body so that the call is recorded first, which means calls with bad arguments are
    // recorded too. The stored lambda does not capture client, since an object owning itself
    // through its own method would never be freed. It keeps method as a bare pointer, so names
    // passed here must be literals.
    auto record = [this, client](const char* method, std::function<JavaValue(const JavaArgs&)> body) {
      client->SetMethod(method, [this, method, body = std::move(body)](const JavaArgs& a) {
        m_recorder.Record(method, a);
        return body(a);
      });
    };
    record("init", [this](const JavaArgs&) {
      Callback("OnAdInited", {});
      return Nothing();
    });
    // The ad unit id is checked and recorded but does not affect the outcome.
    record("loadAd", [this](const JavaArgs& a) {
      StringArg(a, 0, "loadAd(adUnitId)");
      return Load();
    });
    record("getLoadedNetwork", [this](const JavaArgs&) {
      std::lock_guard lock(m_lock);
      return JavaValue(m_ready ? m_profile.adNetwork : std::string());
    });
    record("showAd", [this](const JavaArgs&) { return Show(); });
    record("isAdReady", [this](const JavaArgs&) {
      std::lock_guard lock(m_lock);
      return JavaValue(m_ready);
    });
    record("canRequestAds", [this](const JavaArgs&) { return JavaValue(m_profile.canRequestAds); });
    record("hasConsentForPurposeOne", [this](const JavaArgs&) { return JavaValue(m_profile.consentPurposeOne); });
    record("initUMPManager", [](const JavaArgs& a) {
      StringArg(a, 0, "initUMPManager(testDeviceHashedId)");
      return Nothing();
    });
    record("loadAndShowConsentFormIfRequired", [](const JavaArgs&) { return Nothing(); });
    record("showPrivacyOptionsForm", [](const JavaArgs&) { return Nothing(); });
    return client;
  });
  bridge.RegisterClass(javaClass);
}

// Success or failure is settled when the load is requested, but m_ready changes only after the
// delay. With m_failLoads at 1, two loads requested back to back give a failure and then a
// success, even if both were pending together.
JavaValue SimulatedAdClient::Load() {
  bool fail;
  std::string message;
  {
    std::lock_guard lock(m_lock);
    fail = m_failLoads > 0;
    if (fail) --m_failLoads;
    message = fail ? m_failMessage : std::string();
  }
  // The ready flag turns on when the load answer is sent, as the real client does.
  std::shared_ptr<JavaObject> proxy;
  {
    std::lock_guard lock(m_lock);
    proxy = m_proxy;
  }
  m_thread.Post([this, proxy, fail, message] {
    {
      // The flag is updated before OnAdLoaded is called, so a listener that asks isAdReady or
      // calls showAd from the callback sees the new state. A failed load also clears the readiness
      // left by an earlier one.
      std::lock_guard lock(m_lock);
      m_ready = !fail;
    }
    if (proxy) proxy->Call("OnAdLoaded", {!fail, message});
  }, m_profile.adLoadDelaySeconds);
  return {};
}

// The return value is an empty string on every path; the outcome reaches the caller through
// callbacks alone.
JavaValue SimulatedAdClient::Show() {
  bool ready;
  {
    std::lock_guard lock(m_lock);
    ready = m_ready;
    // Readiness is used up by the attempt, even one that fails to show, so another load is needed
    // before the next show.
    m_ready = false;
  }
  // Read once, so a change made during the show cannot mix two scripts.
  const ShowScript script = m_script.load();
  if (!ready || script == ShowScript::FailToShow) {
    Callback("OnAdShowFailed", {std::string(ready ? "Internal error." : "Ad not ready.")});
    return std::string();
  }
  // The callbacks are posted without delay, and the thread keeps posting order for equal due
  // times. RewardThenClick therefore delivers OnAdShowed, OnAdRewarded, OnAdClicked, OnAdEarned
  // and OnAdClosed in that order, while CloseUnstarted delivers OnAdClosed alone.
  if (script != ShowScript::CloseUnstarted) {
    Callback("OnAdShowed", {});
    Callback("OnAdRewarded", {std::string("coins"), 1});
    if (script == ShowScript::RewardThenClick) Callback("OnAdClicked", {});
    Callback("OnAdEarned", {m_profile.adCurrency, m_profile.adRevenue, 3, m_profile.adNetwork});
  }
  Callback("OnAdClosed", {});
  return std::string();
}

// ---- billing

SimulatedBilling::SimulatedBilling(const DeviceProfile& profile, PlatformThread& thread)
    : m_profile(profile), m_thread(thread) {}

void SimulatedBilling::Register(JavaBridge& bridge) {
  for (const char* name : {"com.brindle.lattice.AmazonBillingClient", "com.brindle.lattice.HuaweiBillingClient",
                           "com.brindle.lattice.PebbleBillingClient"}) {
    auto javaClass = std::make_shared<JavaClass>(name);
    // One client is made per class name and returned by each getInstance call. The clients of all
    // these classes share this object's listener, unfinished purchases and recorder.
    auto client = MakeClient(name);
    javaClass->SetMethod("getInstance", [this, name, client](const JavaArgs& args) {
      ObjectArg(args, 0, "getInstance(activity)");
      std::lock_guard lock(m_lock);
      // Remembers which billing class was asked for last, for lastClassObtained().
      m_lastClass = name;
      return JavaValue(client);
    });
    bridge.RegisterClass(javaClass);
  }
}

std::string SimulatedBilling::lastClassObtained() const {
  std::lock_guard lock(m_lock);
  return m_lastClass;
}

// The methods must not capture client itself, or the object would keep itself alive.
std::shared_ptr<JavaObject> SimulatedBilling::MakeClient(const std::string& className) {
  auto client = std::make_shared<JavaObject>(className);
  client->SetMethod("init", [this](const JavaArgs& a) {
    m_recorder.Record("init", a);
    StringArg(a, 0, "init(params, listener)");
    auto proxy = ObjectArg(a, 1, "init(params, listener)");
    {
      std::lock_guard lock(m_lock);
      m_proxy = proxy;
    }
    // The product list is sent unasked after init. The local proxy is used because m_proxy may
    // only be read under the lock, which has been released.
    CallProxy(m_thread, proxy, "updateProducts", {ProductsData()});
    return Nothing();
  });
  client->SetMethod("purchase", [this](const JavaArgs& a) {
    m_recorder.Record("purchase", a);
    Purchase(StringArg(a, 0, "purchase(productId)"));
    return Nothing();
  });
  client->SetMethod("finish", [this](const JavaArgs& a) {
    m_recorder.Record("finish", a);
    const std::string& productId = StringArg(a, 0, "finish(productId)");
    std::lock_guard lock(m_lock);
    // Removes one entry only, so a product bought twice has to be finished twice. An id with no
    // unfinished purchase is ignored.
    if (auto it = std::find(m_unfinished.begin(), m_unfinished.end(), productId); it != m_unfinished.end())
      m_unfinished.erase(it);
    return Nothing();
  });
  client->SetMethod("queryPurchases", [this](const JavaArgs& a) {
    m_recorder.Record("queryPurchases", a);
    QueryPurchases();
    return Nothing();
  });
  return client;
}

// Builds a JSON array with a comma before every entry but the first; an empty product list gives
// "[]".
std::string SimulatedBilling::ProductsData() const {
  std::string json = "[";
  for (std::size_t i = 0; i < m_profile.products.size(); ++i) {
    const auto& p = m_profile.products[i];
    json += (i ? "," : "") + std::string("{\"productId\":") + JsonQuote(p.id) + ",\"price\":" + JsonQuote(p.price) +
            ",\"currencyCode\":" + JsonQuote(p.currency) + "}";
  }
  return json + "]";
}

void SimulatedBilling::Complete(int status, const std::string& productId, const std::string& message,
                                const std::string& data) {
  std::shared_ptr<JavaObject> proxy;
  {
    std::lock_guard lock(m_lock);
    proxy = m_proxy;
  }
  // The signature is derived from the data length alone: 40 bytes of data give "sim-signature-40",
  // and empty data gives an empty signature.
  const std::string signature = data.empty() ? std::string() : "sim-signature-" + std::to_string(data.size());
  CallProxy(m_thread, proxy, "purchaseComplete", {status, productId, message, data, signature});
}

// An id that is not among the profile's products completes with status 4 and empty data, and
// leaves no order or unfinished purchase behind.
void SimulatedBilling::Purchase(const std::string& productId) {
  bool known = false;
  for (const auto& p : m_profile.products) known = known || p.id == productId;
  if (!known) {
    Complete(4, productId, "Item unavailable.", "");
    return;
  }
  std::string order;
  {
    // The purchase is stored before its completion is posted, so a listener that calls finish from
    // the callback finds the entry. A sequence at 6 gives order "SIM.7".
    std::lock_guard lock(m_lock);
    order = "SIM." + std::to_string(++m_orderSequence);
    m_unfinished.push_back(productId);
  }
  Complete(0, productId, "OK", "{\"orderId\":" + JsonQuote(order) + ",\"productId\":" + JsonQuote(productId) + "}");
}

void SimulatedBilling::QueryPurchases() {
  std::deque<std::string> owned;
  {
    std::lock_guard lock(m_lock);
    // Works on a copy because Complete takes m_lock itself. The entries stay in m_unfinished, so
    // each query reports them again until finish removes them.
    owned = m_unfinished;
  }
  for (const auto& productId : owned)
    Complete(0, productId, "Restored", "{\"productId\":" + JsonQuote(productId) + ",\"restored\":true}");
}

// ---- sign-in and install referrer

SimulatedAccounts::SimulatedAccounts(const DeviceProfile& profile, PlatformThread& thread)
    : m_profile(profile), m_thread(thread) {}

void SimulatedAccounts::Register(JavaBridge& bridge) {
  auto google = std::make_shared<JavaClass>("com.brindle.lattice.GoogleLoginClient");
  google->SetConstructor([this](const JavaArgs& args) {
    ObjectArg(args, 0, "GoogleLoginClient(activity, listener)");
    // The listener is captured by the client's methods instead of a shared member, so each client
    // answers its own listener.
    auto proxy = ObjectArg(args, 1, "GoogleLoginClient(activity, listener)");
    auto client = std::make_shared<JavaObject>("com.brindle.lattice.GoogleLoginClient");
    client->SetMethod("login", [this, proxy](const JavaArgs& a) {
      m_recorder.Record("login", a);
      // The flag is read at each login, so one client can fail and later succeed. Both outcomes
      // pass five arguments, with empty strings in the places that do not apply.
      if (m_signInFails)
        CallProxy(m_thread, proxy, "OnSignInCallback",
                  {false, std::string(), std::string(), std::string(), std::string("Sign-in cancelled.")});
      else
        CallProxy(m_thread, proxy, "OnSignInCallback",
                  {true, m_profile.googleUserId, m_profile.googleName, m_profile.googleEmail, std::string()});
      return Nothing();
    });
    // Logging out is recorded only; the listener hears nothing.
    client->SetMethod("logout", [this](const JavaArgs& a) {
      m_recorder.Record("logout", a);
      return Nothing();
    });
    return client;
  });
  bridge.RegisterClass(google);

  auto referrer = std::make_shared<JavaClass>("com.brindle.lattice.PebbleInstallReferrerClient");
  referrer->SetConstructor([this](const JavaArgs& args) {
    ObjectArg(args, 0, "PebbleInstallReferrerClient(activity, listener)");
    auto proxy = ObjectArg(args, 1, "PebbleInstallReferrerClient(activity, listener)");
    auto client = std::make_shared<JavaObject>("com.brindle.lattice.PebbleInstallReferrerClient");
    client->SetMethod("start", [this, proxy](const JavaArgs& a) {
      m_recorder.Record("start", a);
      // The answer is posted on every start call, so starting twice delivers the referrer twice.
      CallProxy(m_thread, proxy, "onReceive", {m_profile.referrerCode, m_profile.referrerData});
      return Nothing();
    });
    return client;
  });
  bridge.RegisterClass(referrer);
}

// ---- analytics

void SimulatedFirebase::Register(JavaBridge& bridge) {
  auto util = std::make_shared<JavaClass>("pebble.FirebaseUtil");
  for (const char* method : {"setUserId", "setUserProperty", "logLevelUpEvent", "logAdEarnedEvent", "logEvent",
                             "crashlyticsLog", "crashlyticsSetKeyValue"})
    util->SetMethod(method, [this, method](const JavaArgs& a) {
      // The same body serves each listed name: arguments are recorded without being checked, and
      // no callback follows. The names are literals, so the captured pointer stays valid.
      m_recorder.Record(method, a);
      return Nothing();
    });
  bridge.RegisterClass(util);
}

}  // namespace harbor::sdk
