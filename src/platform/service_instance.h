// The "made on first use" instance of a plain platform service (not a component), kept for the
// process; a run's end (and each test) drops it so the next use starts afresh. Lua may share
// the instance, keeping a dropped one alive until it lets go. Main thread.
#pragma once

#include <memory>

namespace harbor::platform {

template <typename T>
class ServiceInstance {
 public:
  static T& Instance() { return *Shared(); }
  static const std::shared_ptr<T>& Shared() {
    if (!Slot()) Slot() = std::make_shared<T>();
    return Slot();
  }
  static bool exists() { return static_cast<bool>(Slot()); }
  static void DestroyInstance() { Slot().reset(); }

 private:
  static std::shared_ptr<T>& Slot() {
    static std::shared_ptr<T> instance;
    return instance;
  }
};

}  // namespace harbor::platform
