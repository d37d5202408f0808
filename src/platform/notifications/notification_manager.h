// NotificationManager: local push notifications in two channels ("Pebble" and "fcm_push")
// through the mobile notifications package.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/component.h"
#include "engine/object.h"
#include "engine/task.h"
#include "sdk/outside_sdks.h"

namespace harbor::platform {

class NotificationManager : public engine::Component {
  HARBOR_COMPONENT(NotificationManager)
 public:
  static constexpr const char* DefaultChannelId = "Pebble";
  static constexpr const char* NewsChannelId = "fcm_push";

  // Made on first use on a scene object "NotificationManager" that survives scene loads, and
  // initialised. Null before an engine exists. Main thread.
  static NotificationManager* Instance();

  // Initialises the package with the two channels.
  void Init();
  void CancelAllNotifi();
  // Schedules a notification `seconds` from now (local time).
  void ScheduleNotifi(const std::string& title, const std::string& content, int seconds);
  // Waits one frame; the callback is never called (permission is not asked on this platform).
  engine::Task<void> RequestAuthorization(std::function<void(const std::string&)> callback);

 private:
  static inline engine::Ref<NotificationManager> _instance;
  std::shared_ptr<sdk::NotificationsPackage> m_package;
};

}  // namespace harbor::platform
