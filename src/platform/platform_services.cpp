/*
 * Ties platform services to the engine at both ends of a run. Registration gives the registry
 * component types with their named fields, and teardown drops the shared service instances one
 * after another, the platform interface last.
 */
#include "platform/platform_services.h"

#include "engine/registry.h"
#include "engine/scene_object.h"
#include "engine/ui.h"
#include "platform/analytics/apps_flyer_manager.h"
#include "platform/analytics/firebase_manager.h"
#include "platform/login/facebook_manager.h"
#include "platform/login/login_client.h"
#include "platform/platform_interface.h"
#include "platform/profiler/in_game_profiler.h"
#include "platform/profiler/performance_info.h"
#include "platform/purchase/purchase_client.h"
#include "platform/support/ai_help_manager.h"

namespace harbor::platform {

// Field names are strings kept apart from the member pointers, so renaming a member does not
// change the name the registry knows.
void RegisterPlatformComponents(engine::ComponentRegistry& registry) {
  registry.Register<AppsFlyerManager>().Field("appleID", &AppsFlyerManager::appleID);
  registry.Register<InGameProfiler>().Field("m_fpsCheckInterval", &InGameProfiler::m_fpsCheckInterval);
  registry.Register<PerformanceInfo>()
      .Field("m_fpsText", &PerformanceInfo::m_fpsText)
      .Field("m_memText", &PerformanceInfo::m_memText)
      .Field("m_threadText", &PerformanceInfo::m_threadText)
      .Field("m_memThreadInfo", &PerformanceInfo::m_memThreadInfo)
      .Field("m_startWithFPSOnly", &PerformanceInfo::m_startWithFPSOnly)
      .Field("m_memCheckTime", &PerformanceInfo::m_memCheckTime)
      .Field("m_origin", &PerformanceInfo::m_origin)
      .Field("m_lineHeight", &PerformanceInfo::m_lineHeight)
      .Field("m_fontSize", &PerformanceInfo::m_fontSize);
}

void DestroyPlatformServices() {
  PurchaseClient::DestroyInstance();
  LoginClient::DestroyInstance();
  InstallReferrerClient::DestroyInstance();
  FacebookManager::DestroyInstance();
  AiHelpManager::DestroyInstance();
  FirebaseManager::DestroyInstance();
  // Kept last: if a service asked for the platform interface while being destroyed, an earlier
  // reset would let Instance() make a new one that outlives this call.
  PlatformInterface::SetInstance(nullptr);
}

}  // namespace harbor::platform
