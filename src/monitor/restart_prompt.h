// RestartPrompt: the forced-restart window as the error monitor opens it. The boot screens'
// window implements it, so the monitor needs nothing above it to show one.
#pragma once

#include <functional>
#include <string>

namespace harbor::monitor {

class RestartPrompt {
 public:
  virtual ~RestartPrompt() = default;
  // Shows the text of `descKey` with an exit or a restart button; `closeCallback` (none: the
  // window cannot be closed) runs when the player closes it.
  virtual void Open(const std::string& descKey, bool exitGame, std::function<void()> closeCallback) = 0;
};

}  // namespace harbor::monitor
