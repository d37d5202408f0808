// What the content subsystem needs of subsystems built elsewhere (the crash reporter's breadcrumb
// log, the text-texture cache, the platform's channel). An empty entry is skipped.
#pragma once

#include <functional>
#include <string>

namespace harbor::content {

struct ContentServices {
  std::function<void(const std::string&)> crashlyticsLog;
  std::function<void()> elementTextClearAll;
  // The distribution channel number of the platform.
  std::function<int()> channel;

  static ContentServices& Get() {
    static ContentServices services;
    return services;
  }
  void Reset() { *this = ContentServices{}; }
};

}  // namespace harbor::content
