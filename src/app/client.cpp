#include "app/client.h"

#include <stdexcept>

#include "boot/boot_screens.h"
#include "boot/boot_services.h"
#include "boot/project_config.h"
#include "engine/log.h"
#include "platform/platform_interface.h"
#include "platform/platform_services.h"
#include "platform/platform_settings.h"
#include "sdk/device_profile.h"
#include "sdk/java_bridge.h"
#include "storage/storage_settings.h"
#include "testinput/auto_testing_server.h"
#include "testinput/auto_testing_settings.h"
#include "util/time_stamp.h"
#include "views/screen_fitter.h"

namespace harbor::app {

Client::Client(const engine::Settings& settings, std::unique_ptr<engine::Clock> clock) {
  engine::ApplicationInfo app = engine::ApplicationInfo::FromSettings(settings);
  if (app.writablePath.empty()) throw std::runtime_error("Failed to start client: settings lack 'paths.writable'.");
  if (app.resourcesPath.empty()) throw std::runtime_error("Failed to start client: settings lack 'paths.resources'.");
  boot::ProjectConfig::IS_TEST_MODE = settings.GetBool("build.testMode", false);
  storage::StorageSettings::Apply(settings);
  testinput::AutoTestingSettings::Current() = testinput::AutoTestingSettings::FromSettings(settings);
  sdk::JavaBridge::Instance().Reset();
  if (app.platform == "Android") m_services = sdk::InstallSimulatedServices(sdk::DeviceProfile::FromSettings(settings));
  platform::PlatformInterface::SetInstance(nullptr);
  platform::PlatformSettings::Current() = platform::PlatformSettings::FromSettings(settings);
  boot::BootServices::Get().Reset();
  util::TimeStamp::ClearRegistry();

  m_engine = std::make_unique<engine::Engine>(std::move(app), std::move(clock));
  engine::Log::SetFile(m_engine->app().writablePath + "/harbor.log");
  boot::RegisterBootComponents(m_engine->registry());
  platform::RegisterPlatformComponents(m_engine->registry());
  testinput::RegisterTestInputComponents(m_engine->registry());
  views::RegisterScreenAdaptation(m_engine->registry());
}

Client::~Client() {
  if (m_services) m_services->WaitIdle();
  platform::DestroyPlatformServices();
  m_engine.reset();
  engine::Log::SetFile("");
  sdk::UninstallSimulatedServices(m_services);
}

void Client::Boot() {
  auto scene = m_engine->resources().LoadScene("Boot");
  if (!scene) throw std::runtime_error("Failed to boot: no scene 'Boot' in the packaged resources.");
  m_engine->LoadScene(scene, engine::LoadSceneMode::Single);
}

}  // namespace harbor::app
