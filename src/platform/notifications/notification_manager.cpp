/*
 * Creates the notification manager on demand and forwards scheduling and cancelling to the
 * notifications package. Instance sets the package before it calls Init, which registers the
 * channels. Without a package, those operations return quietly.
 */
#include "platform/notifications/notification_manager.h"

#include <ctime>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"

namespace harbor::platform {
namespace {

std::string LocalTimeText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

NotificationManager* NotificationManager::Instance() {
  // The Ref turns false once the component is destroyed, so a later call builds a new manager.
  if (_instance) return _instance.get();
  engine::Engine* engine = engine::Engine::Current();
  if (!engine) return nullptr;
  engine::Scene& scene = engine->activeScene() ? *engine->activeScene() : engine->surviveScene();
  engine::SceneObject& object = scene.CreateObject("NotificationManager");
  // The object may have been created in the active scene, and without this mark it would go away
  // with that scene.
  engine->MarkSurviveSceneLoads(object);
  _instance = object.AddComponent<NotificationManager>();
  _instance->m_package = sdk::OutsideSdks::Current().notifications;
  _instance->Init();
  return _instance.get();
}

void NotificationManager::Init() {
  if (!m_package) return;
  m_package->Initialize({{DefaultChannelId, "Default", "Generic notifications"},
                         {NewsChannelId, "News", "News and promotions notifications"}});
}

void NotificationManager::ScheduleNotifi(const std::string& title, const std::string& content, int seconds) {
  if (!m_package) return;
  // Exceptions end here as a log entry, so a script that schedules a notification does not see the
  // failure.
  try {
    // Delivery is an absolute time in seconds: at 1000, a delay of 60 gives 1060.
    const std::time_t delivery = std::time(nullptr) + seconds;
    engine::Log::Info("[NotificationManager]CS ScheduleNotifi " + LocalTimeText(delivery));
    sdk::NotificationsPackage::Notification notification{title, content, static_cast<long long>(delivery), "large",
                                                         "small", false};
    engine::Log::Info("[NotificationManager]CS ScheduleNotification");
    m_package->Schedule(notification);
    engine::Log::Info("[NotificationManager]CS ScheduleNotification Completed.");
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("[NotificationManager] Failed to schedule 'notification': ") + e.what() + ".");
  }
}

void NotificationManager::CancelAllNotifi() {
  if (!m_package) return;
  try {
    // If this call throws, the dismissal below is skipped.
    m_package->CancelAllNotifications();
    m_package->DismissAllNotifications();
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("[NotificationManager] Failed to cancel 'notifications': ") + e.what() + ".");
  }
}

engine::Task<void> NotificationManager::RequestAuthorization(std::function<void(const std::string&)>) {
  co_await engine::NextFrame{};
}

}  // namespace harbor::platform
