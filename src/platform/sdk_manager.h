// SDKManager: the one place where Lua meets the platform services. It initialises them, queues
// every record their events deliver (on any thread) and replays the queues to its own events on
// the main thread, once per frame, in a fixed order.
#pragma once

#include <memory>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/object.h"
#include "platform/event_args.h"
#include "platform/record_queue.h"

namespace harbor::platform {

class AdManager;
class PurchaseClient;

class SDKManager : public engine::Component {
  HARBOR_COMPONENT(SDKManager)
 public:
  // Handlers get the facade and the record, on the main thread. Each starts with a handler that
  // does nothing.
  template <typename Args>
  class LuaEvent : public engine::Event<SDKManager&, const Args&> {
   public:
    LuaEvent() { this->Add([](SDKManager&, const Args&) {}); }
  };

  // Made on first use (or after it was destroyed) on a scene object "SDKManager" that survives
  // scene loads, then initialised once. Null before an engine exists. Main thread.
  static SDKManager* Instance();

  // Initialises the services and subscribes to their events, purchases first.
  void Init();
  void InitPurchase();

  LuaEvent<LoginEventArgs> LuaOnLogin;
  LuaEvent<AdReadyEventArgs> LuaOnAdReady;
  LuaEvent<AdCloseEventArgs> LuaOnAdClose;
  LuaEvent<AdEarnedEventArgs> LuaOnAdEarned;
  LuaEvent<HelpMessageEventArgs> LuaOnMessageCountArrived;
  LuaEvent<PurchaseEventArgs> LuaOnPurchased;
  LuaEvent<MessageEventArgs> LuaOnPurchaseUpdated;
  LuaEvent<InstallReferrerEvent> LuaOnInstallReferrerReceived;

  AdManager* adManager() const { return m_adManager.get(); }
  PurchaseClient* purchaseClient() const { return m_purchaseClient; }

  // Drains every queue into the events: purchases, product lists, logins, ad ready, ad close, ad
  // earned, message counts, install referrers. A handler's exception propagates and leaves the
  // records not yet taken queued for the next frame.
  void DrainQueues();
  // Drains once per frame; a handler's exception ends this frame's drain and is logged.
  void Update() override;

  // The queues, shared with the service subscriptions: a platform thread may still enqueue after
  // the facade is gone. Cross-thread: pushed from any thread, taken on the main thread.
  struct Queues {
    RecordQueue<LoginEventArgs> login;
    RecordQueue<AdReadyEventArgs> adReady;
    RecordQueue<AdCloseEventArgs> adClose;
    RecordQueue<AdEarnedEventArgs> adEarned;
    RecordQueue<HelpMessageEventArgs> messageCount;
    RecordQueue<PurchaseEventArgs> purchased;
    RecordQueue<MessageEventArgs> purchaseUpdated;
    RecordQueue<InstallReferrerEvent> installReferrer;
  };
  const Queues& queues() const { return *m_queues; }

 private:
  template <typename Args>
  void Forward(engine::Event<const Args&>& source, RecordQueue<Args> Queues::*queue,
               void (*beforeQueue)(const Args&) = nullptr);
  template <typename Args>
  void Drain(RecordQueue<Args>& queue, LuaEvent<Args>& event, void (*beforeDelivery)(const Args&) = nullptr,
             void (*afterDelivery)(const Args&) = nullptr);

  static inline engine::Ref<SDKManager> _instance;
  std::shared_ptr<Queues> m_queues = std::make_shared<Queues>();
  engine::Ref<AdManager> m_adManager;
  PurchaseClient* m_purchaseClient = nullptr;
};

}  // namespace harbor::platform
