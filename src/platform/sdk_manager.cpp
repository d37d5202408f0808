/*
 * Moves records from the service events to the Lua events in two stages. Instance creates the
 * component and runs Init, which subscribes through Forward; from then on a raised event pushes
 * its record into the matching queue on the raising thread. Update later calls DrainQueues, which
 * empties the queues one after another through Drain and raises the Lua events. The two stages
 * share nothing but the block of queues.
 */
#include "platform/sdk_manager.h"

#include <exception>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "platform/ads/ad_manager.h"
#include "platform/login/facebook_manager.h"
#include "platform/login/login_client.h"
#include "platform/purchase/purchase_client.h"
#include "platform/support/ai_help_manager.h"

namespace harbor::platform {

SDKManager* SDKManager::Instance() {
  if (_instance) return _instance.get();
  engine::Engine* engine = engine::Engine::Current();
  if (!engine) return nullptr;
  // Without an active scene the surviving scene hosts the object.
  engine::Scene& scene = engine->activeScene() ? *engine->activeScene() : engine->surviveScene();
  engine::SceneObject& object = scene.CreateObject("SDKManager");
  engine->MarkSurviveSceneLoads(object);
  _instance = object.AddComponent<SDKManager>();
  // The reference is set before Init runs, so a call to Instance made during Init gets this
  // component instead of creating a second one.
  _instance->Init();
  return _instance.get();
}

template <typename Args>
void SDKManager::Forward(engine::Event<const Args&>& source, RecordQueue<Args> Queues::*queue,
                         void (*beforeQueue)(const Args&)) {
  // Runs on the service's thread: it only enqueues. The queues are held weakly, so a facade that
  // is gone takes no more records.
  std::weak_ptr<Queues> weak = m_queues;
  source.Add([weak, queue, beforeQueue](const Args& record) {
    auto queues = weak.lock();
    if (!queues) return;
    // Runs before the push, so its log line is written before the main thread can take the record.
    if (beforeQueue) beforeQueue(record);
    ((*queues).*queue).Push(record);
  });
}

void SDKManager::InitPurchase() {
  m_purchaseClient = &PurchaseClient::Instance();
  Forward(m_purchaseClient->OnPurchased(), &Queues::purchased);
  // The template argument is named because a lambda does not convert to a function pointer during
  // deduction; the calls without a lambda can leave it out.
  Forward<MessageEventArgs>(m_purchaseClient->OnUpdated(), &Queues::purchaseUpdated,
                            [](const MessageEventArgs& r) { engine::Log::Info("SDKManager OnUpdated:" + r.Message); });
}

void SDKManager::Init() {
  InitPurchase();
  FacebookManager& facebook = FacebookManager::Instance();
  facebook.Init();
  Forward(facebook.OnLogined(), &Queues::login);
  // Facebook and the login client share one queue, so Lua gets both kinds of login through one
  // event, in the order they were pushed.
  Forward(LoginClient::Instance().OnLogin(), &Queues::login);
  // Subscribed before the manager's Init when this call makes it, so the first load's answer
  // is queued too.
  bool adsSubscribed = false;
  auto subscribeAds = [this, &adsSubscribed](AdManager& ads) {
    Forward(ads.OnAdReady(), &Queues::adReady);
    Forward(ads.OnAdClose(), &Queues::adClose);
    Forward(ads.OnAdEarned(), &Queues::adEarned);
    adsSubscribed = true;
  };
  m_adManager = AdManager::Instance(subscribeAds);
  // When Instance has already run the callback, the flag is true and this is skipped. Subscribing
  // a second time would queue each ad record twice.
  if (m_adManager && !adsSubscribed) subscribeAds(*m_adManager);
  AiHelpManager& aiHelp = AiHelpManager::Instance();
  aiHelp.Init();
  Forward(aiHelp.OnMessageCountArrived(), &Queues::messageCount);
  // The log line follows the enqueue, so it is written on the platform's thread after the record
  // is safely queued.
  std::weak_ptr<Queues> weak = m_queues;
  InstallReferrerClient::Instance().OnReceived().Add([weak](const InstallReferrerEvent& record) {
    auto queues = weak.lock();
    if (!queues) return;
    queues->installReferrer.Push(record);
    engine::Log::Info("SDKManager: InstallReferrer: code=" + std::to_string(record.Code) + " data=" + record.Data);
  });
}

template <typename Args>
void SDKManager::Drain(RecordQueue<Args>& queue, LuaEvent<Args>& event, void (*beforeDelivery)(const Args&),
                       void (*afterDelivery)(const Args&)) {
  // The queue moves past a record before handing it over, so a record whose handler throws is not
  // delivered again and its afterDelivery is skipped. With A, B and C queued and a throw on B, the
  // next frame starts at C.
  queue.Drain([&](const Args& record) {
    if (beforeDelivery) beforeDelivery(record);
    if (!event.empty()) event.Raise(*this, record);
    if (afterDelivery) afterDelivery(record);
  });
}

void SDKManager::DrainQueues() {
  Queues& q = *m_queues;
  // Each queue is emptied before the next one starts. A purchase record that arrives while logins
  // are being delivered therefore waits for the next frame, and an exception here leaves the later
  // queues untouched until then.
  Drain(q.purchased, LuaOnPurchased);
  Drain<MessageEventArgs>(q.purchaseUpdated, LuaOnPurchaseUpdated, [](const MessageEventArgs& r) {
    engine::Log::Info("SDKManager UpdatePurchaseClient:" + r.Message);
  });
  Drain(q.login, LuaOnLogin);
  Drain(q.adReady, LuaOnAdReady);
  Drain<AdCloseEventArgs>(q.adClose, LuaOnAdClose, [](const AdCloseEventArgs& r) {
    engine::Log::Info("SDKManager OnAdClose: reward=" + std::to_string(r.Reward) + " message=" + r.Message);
  });
  Drain<AdEarnedEventArgs>(q.adEarned, LuaOnAdEarned, [](const AdEarnedEventArgs& r) {
    engine::Log::Info("SDKManager OnAdEarned: currency=" + r.currency.value_or("") + " revenue=" +
                      std::to_string(r.revenue) + " network=" + r.network.value_or(""));
  });
  Drain(q.messageCount, LuaOnMessageCountArrived);
  // The nullptr fills the beforeDelivery place, so the log line is written after the handlers have
  // returned.
  Drain<InstallReferrerEvent>(q.installReferrer, LuaOnInstallReferrerReceived, nullptr,
                              [](const InstallReferrerEvent&) { engine::Log::Info("InstallReferrer Queue Invoke."); });
}

void SDKManager::Update() {
  try {
    DrainQueues();
  } catch (const std::exception& e) {
    // The game keeps running; the records not yet taken wait for the next frame.
    engine::Log::Error(std::string("[SDKManager] Failed to deliver 'platform event': ") + e.what() + ".");
  }
}

}  // namespace harbor::platform
