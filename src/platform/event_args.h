// The records that platform services hand to Lua through SDKManager, and the events they travel
// on. Absent strings are std::nullopt (none in Lua).
#pragma once

#include <optional>
#include <string>

#include "engine/event.h"

namespace harbor::platform {

using OptionalText = std::optional<std::string>;

struct LoginEventArgs {
  bool Result = false;  // signed in
  OptionalText UserId, AccessToken, Name, Email, AuthCode, Picture, RawResult, Log;
};

struct AdReadyEventArgs {
  bool Ready = false;  // a rewarded ad has loaded (false: loading failed)
};

struct AdCloseEventArgs {
  int Reward = 0;       // how far the shown ad got, or -2 when showing failed
  std::string Message;  // the failure message, else empty
};

struct AdEarnedEventArgs {
  OptionalText currency;
  double revenue = 0;
  OptionalText network;
  OptionalText country;  // not filled by the client
  double ltv = 0;        // not filled by the client
  OptionalText data;     // not filled by the client
};

struct HelpMessageEventArgs {
  int Count = 0;  // unread customer-support messages
};

struct PurchaseEventArgs {
  int PurchaseStatus = 0;
  OptionalText ProductId, OrderId, Message, Data, Signature;
};

struct MessageEventArgs {
  std::string Message;  // the product list data as the billing client sends it
};

struct InstallReferrerEvent {
  int Code = 0;
  std::string Data;
};

struct PurchaseInitEventArgs {
  std::string Platform;
  int Result = 0;
};

// Defined for product entries; not raised by the client.
struct PurchaseUpdateEventArgs {
  std::string ProductId, Symbol, Price, CurrencyCode, CountryCode;
};

// A service event: raised on whatever thread the platform used, so handlers must be thread-safe.
// It starts with one handler that does nothing, so raising it is always safe.
template <typename Args>
class ServiceEvent : public engine::Event<const Args&> {
 public:
  ServiceEvent() { this->Add([](const Args&) {}); }
};

}  // namespace harbor::platform
