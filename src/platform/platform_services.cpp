#include "platform/platform_services.h"

#include "platform/analytics/firebase_manager.h"
#include "platform/login/facebook_manager.h"
#include "platform/login/login_client.h"
#include "platform/platform_interface.h"
#include "platform/purchase/purchase_client.h"
#include "platform/support/ai_help_manager.h"

namespace harbor::platform {

void DestroyPlatformServices() {
  PurchaseClient::DestroyInstance();
  LoginClient::DestroyInstance();
  InstallReferrerClient::DestroyInstance();
  FacebookManager::DestroyInstance();
  AiHelpManager::DestroyInstance();
  FirebaseManager::DestroyInstance();
  PlatformInterface::SetInstance(nullptr);
}

}  // namespace harbor::platform
