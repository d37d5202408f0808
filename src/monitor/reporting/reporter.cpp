/*
 * Holds the one installed reporter in a function-local static, built on first use, and forwards
 * events to it or drops them.
 */
#include "monitor/reporting/reporter.h"

namespace harbor::monitor {

std::shared_ptr<Reporter>& Reporter::Slot() {
  static std::shared_ptr<Reporter> reporter;
  return reporter;
}

void SendBIInfo(const std::string& event, const std::string& action, const std::string& scene,
                const std::string& message) {
  if (const auto& reporter = Reporter::Current()) reporter->SendBIInfo(event, action, scene, message);
}

}  // namespace harbor::monitor
