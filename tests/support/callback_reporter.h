// A reporter that hands every game event to a test's callback.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "monitor/reporting/reporter.h"

namespace harbor::testing {

class CallbackReporter : public monitor::Reporter {
 public:
  using Callback = std::function<void(const std::string& event, const std::string& action, const std::string& scene,
                                      const std::string& message)>;

  explicit CallbackReporter(Callback callback) : m_callback(std::move(callback)) {}
  void SendBIInfo(const std::string& event, const std::string& action, const std::string& scene,
                  const std::string& message) override {
    if (m_callback) m_callback(event, action, scene, message);
  }

  // Installs one for `callback` (null: none).
  static void Install(Callback callback) {
    monitor::Reporter::Install(callback ? std::make_shared<CallbackReporter>(std::move(callback)) : nullptr);
  }

 private:
  Callback m_callback;
};

}  // namespace harbor::testing
