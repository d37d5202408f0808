// PurchaseClient: passes in-app purchase requests to the store's billing client chosen by the
// distribution channel and reports completed purchases and the product list as events.
#pragma once

#include <memory>
#include <string>

#include "platform/event_args.h"
#include "platform/service_instance.h"

namespace harbor::sdk {
class JavaObject;
class JavaProxy;
}

namespace harbor::platform {

// The client's events, shared with its bridge and the bridge's Java proxy: a platform callback
// arriving late still finds them. Raised on platform threads.
struct PurchaseEvents {
  ServiceEvent<PurchaseInitEventArgs> OnInited;
  ServiceEvent<PurchaseEventArgs> OnPurchased;
  ServiceEvent<MessageEventArgs> OnUpdated;
};

class IPurchaseClientBridge {
 public:
  virtual ~IPurchaseClientBridge() = default;
  virtual void Init(const std::string& initParameters) = 0;
  virtual void Purchase(const std::string& purchaseData) = 0;
  virtual void Finish(const std::string& finishParaters) = 0;
  virtual void Restore() = 0;
};

// A platform without billing: every operation does nothing.
class PurchaseClientBridgeNull final : public IPurchaseClientBridge {
 public:
  void Init(const std::string&) override {}
  void Purchase(const std::string&) override {}
  void Finish(const std::string&) override {}
  void Restore() override {}
};

class PurchaseClientBridgeAndroid final : public IPurchaseClientBridge {
 public:
  PurchaseClientBridgeAndroid(int channel, std::shared_ptr<PurchaseEvents> events);
  // The billing client class of a channel: Amazon on 501, Huawei on 509, else Pebble.
  static const char* BillingClassForChannel(int channel);

  void Init(const std::string& initParameters) override;
  void Purchase(const std::string& productId) override;
  void Finish(const std::string& productId) override;
  void Restore() override;

 private:
  std::shared_ptr<sdk::JavaProxy> m_proxy;
  std::shared_ptr<sdk::JavaObject> m_billingClient;
  bool _inited = false;
};

class PurchaseClient : public ServiceInstance<PurchaseClient> {
 public:
  // Android: the billing client of the channel; elsewhere the bridge without billing.
  PurchaseClient();

  void Init(const std::string& initParameters);
  void Purchase(const std::string& purchaseData);
  void Finish(const std::string& finishParaters);
  void Restore();

  ServiceEvent<PurchaseInitEventArgs>& OnInited() { return m_events->OnInited; }
  ServiceEvent<PurchaseEventArgs>& OnPurchased() { return m_events->OnPurchased; }
  ServiceEvent<MessageEventArgs>& OnUpdated() { return m_events->OnUpdated; }

 private:
  std::shared_ptr<PurchaseEvents> m_events = std::make_shared<PurchaseEvents>();
  std::unique_ptr<IPurchaseClientBridge> purchaseClientBridge;
};

}  // namespace harbor::platform
