// Reporter: where subsystems below the error monitor (content, Lua, localisation, boot) send game
// events. The client installs the monitor's at start-up; before that, nothing is sent.
#pragma once

#include <memory>
#include <string>

namespace harbor::monitor {

class Reporter {
 public:
  virtual ~Reporter() = default;
  // One game event ("BI info") of `event`/`action`, with the scene and a free message.
  virtual void SendBIInfo(const std::string& event, const std::string& action, const std::string& scene,
                          const std::string& message) = 0;

  // Main thread. Null: reports are dropped.
  static void Install(std::shared_ptr<Reporter> reporter) { Slot() = std::move(reporter); }
  static const std::shared_ptr<Reporter>& Current() { return Slot(); }

 private:
  static std::shared_ptr<Reporter>& Slot();
};

// Sends through the installed reporter, when there is one.
void SendBIInfo(const std::string& event, const std::string& action, const std::string& scene,
                const std::string& message);

}  // namespace harbor::monitor
