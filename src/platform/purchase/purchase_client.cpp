/*
 * Carries purchase calls from C++ to a Java billing client and turns the Java callbacks back into
 * events. The facade picks one bridge when it is constructed and forwards its calls there. On
 * Android the bridge builds the listener proxy first, then fetches the client through getInstance,
 * and hands the proxy over in Init, so Init has to run before results can reach the events.
 */
#include "platform/purchase/purchase_client.h"

#include "engine/log.h"
#include "platform/java_call.h"
#include "platform/platform_interface.h"

namespace harbor::platform {
namespace {
const std::string kTag = "[PurchaseClientBridgeAndroid]";
}

const char* PurchaseClientBridgeAndroid::BillingClassForChannel(int channel) {
  if (channel == 501) return "com.brindle.lattice.AmazonBillingClient";
  if (channel == 509) return "com.brindle.lattice.HuaweiBillingClient";
  return "com.brindle.lattice.PebbleBillingClient";
}

PurchaseClientBridgeAndroid::PurchaseClientBridgeAndroid(int channel, std::shared_ptr<PurchaseEvents> events) {
  m_proxy = MakeProxy("com.brindle.lattice.ILoomPurchase",
                      {{"updateProducts",
                        [events](const sdk::JavaArgs& a) {
                          MessageEventArgs args{ArgText(a, 0)};
                          engine::Log::Info("PurchaseClient get productInfos: " + args.Message);
                          events->OnUpdated.Raise(args);
                        }},
                       {"purchaseComplete", [events](const sdk::JavaArgs& a) {
                          PurchaseEventArgs args;
                          // The Java arguments are read by position, 0 to 4. The last four are all
                          // text, so a changed order would still compile and would only mix up the
                          // fields.
                          args.PurchaseStatus = static_cast<int>(ArgInt(a, 0));
                          args.ProductId = ArgText(a, 1);
                          args.Message = ArgText(a, 2);
                          args.Data = ArgText(a, 3);
                          args.Signature = ArgText(a, 4);
                          events->OnPurchased.Raise(args);
                        }}});
  auto billingClass = FindJavaClass(BillingClassForChannel(channel), kTag);
  auto client = CallJava(billingClass, kTag, "getInstance", {sdk::JavaBridge::Instance().currentActivity()});
  // The result is a variant: the client is kept only when it holds an object, and with any other
  // result m_billingClient stays null.
  if (auto* object = std::get_if<std::shared_ptr<sdk::JavaObject>>(&client)) m_billingClient = *object;
}

void PurchaseClientBridgeAndroid::Init(const std::string& initParameters) {
  if (_inited) return;
  // Set before the Java call, so a second Init, even with other parameters, returns above and the
  // proxy is not handed over twice.
  _inited = true;
  CallJava(m_billingClient, kTag, "init", {initParameters, std::shared_ptr<sdk::JavaObject>(m_proxy)});
}

void PurchaseClientBridgeAndroid::Purchase(const std::string& productId) { CallJava(m_billingClient, kTag, "purchase", {productId}); }
void PurchaseClientBridgeAndroid::Finish(const std::string& productId) { CallJava(m_billingClient, kTag, "finish", {productId}); }
void PurchaseClientBridgeAndroid::Restore() { CallJava(m_billingClient, kTag, "queryPurchases", {true}); }

PurchaseClient::PurchaseClient() {
  PlatformInterface& platform = PlatformInterface::Instance();
  // Both branches set the bridge, so the forwarding methods below use it without a null check.
  if (platform.IsSystemAndroid())
    purchaseClientBridge = std::make_unique<PurchaseClientBridgeAndroid>(platform.GetChannel(), m_events);
  else
    purchaseClientBridge = std::make_unique<PurchaseClientBridgeNull>();
}

void PurchaseClient::Init(const std::string& p) { purchaseClientBridge->Init(p); }
void PurchaseClient::Purchase(const std::string& p) { purchaseClientBridge->Purchase(p); }
void PurchaseClient::Finish(const std::string& p) { purchaseClientBridge->Finish(p); }
void PurchaseClient::Restore() { purchaseClientBridge->Restore(); }

}  // namespace harbor::platform
