// The "made on first use" instance of a plain platform service (not a component), kept for the
// process; a run's end (and each test) destroys it so the next use starts afresh. Main thread.
#pragma once

#include <memory>

namespace harbor::platform {

template <typename T>
class ServiceInstance {
 public:
  static T& Instance() {
    if (!Slot()) Slot() = std::make_unique<T>();
    return *Slot();
  }
  static bool exists() { return static_cast<bool>(Slot()); }
  static void DestroyInstance() { Slot().reset(); }

 private:
  static std::unique_ptr<T>& Slot() {
    static std::unique_ptr<T> instance;
    return instance;
  }
};

}  // namespace harbor::platform
