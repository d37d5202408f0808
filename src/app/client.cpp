/*
 * Brings one client up and takes it down. The constructor first fixes process-wide state from the
 * settings, then builds the engine, then installs the catalog, adapters, component types and Lua
 * bindings that the boot scene relies on. Boot comes after that, as a separate step that the
 * caller takes. Much of the state lives in statics and singletons rather than in the Client, so
 * the destructor has to undo part of it by hand, in a fixed order around the engine's end.
 */
#include "app/client.h"

#include <stdexcept>

#include "app/boot_adapters.h"
#include "boot/boot_screens.h"
#include "boot/boot_services.h"
#include "boot/initialize_manager.h"
#include "boot/lua/boot_lua.h"
#include "boot/config/project_config.h"
#include "catalog/catalog_system.h"
#include "content/addressable_manager.h"
#include "app/catalog_lua_content.h"
#include "content/content_boot.h"
#include "content/addressable_loader.h"
#include "content/crypt.h"
#include "content/lua/content_lua.h"
#include "engine/font_library.h"
#include "engine/layer_mask.h"
#include "engine/log.h"
#include "localization/catalog_content.h"
#include "localization/localization_component.h"
#include "localization/localization_services.h"
#include "localization/lua/localization_lua.h"
#include "lua/lua/lua_host_lua.h"
#include "lua/lua_component.h"
#include "lua/lua_remote_helper.h"
#include "monitor/cs_error_monitor.h"
#include "monitor/lua/monitor_lua.h"
#include "monitor/monitor_services.h"
#include "net/lua/net_lua.h"
#include "net/network_settings.h"
#include "net/wirekit_manager.h"
#include "platform/config_device.h"
#include "platform/lua/platform_lua.h"
#include "platform/platform_interface.h"
#include "platform/platform_services.h"
#include "platform/platform_settings.h"
#include "sdk/device_profile.h"
#include "sdk/java_bridge.h"
#include "storage/lua/storage_lua.h"
#include "storage/storage_settings.h"
#include "testinput/auto_testing_server.h"
#include "testinput/auto_testing_settings.h"
#include "testinput/lua/testinput_lua.h"
#include "ui/element_text_manager.h"
#include "ui/graphics_settings.h"
#include "ui/lua/ui_lua.h"
#include "ui/lua/ui_raycast_graphics_lua.h"
#include "ui/optimized_graphic_raycaster.h"
#include "ui/raycast_filter.h"
#include "ui/ui_components.h"
#include "util/lua/util_lua.h"
#include "util/time_stamp.h"
#include "app/content_asset_loader.h"
#include "views/data_resource.h"
#include "views/lua/views_lua.h"
#include "views/screen_fitter.h"
#include "views/views_components.h"

namespace harbor::app {

Client::Client(const engine::Settings& settings, std::unique_ptr<engine::Clock> clock) {
  engine::ApplicationInfo app = engine::ApplicationInfo::FromSettings(settings);
  // Both paths are checked before the process-wide setup below, so settings without them fail
  // before that state is changed.
  if (app.writablePath.empty()) throw std::runtime_error("Failed to start client: settings lack 'paths.writable'.");
  if (app.resourcesPath.empty()) throw std::runtime_error("Failed to start client: settings lack 'paths.resources'.");
  boot::ProjectConfig::IS_TEST_MODE = settings.GetBool("build.testMode", false);
  storage::StorageSettings::Apply(settings);
  testinput::AutoTestingSettings::Current() = testinput::AutoTestingSettings::FromSettings(settings);
  // The bridge is a process-wide singleton, so it is reset before simulated services can be put in
  // place; the other order would reset it after their installation.
  sdk::JavaBridge::Instance().Reset();
  // Other platforms leave m_services null, which the destructor and the callers of services() must
  // allow for.
  if (app.platform == "Android") m_services = sdk::InstallSimulatedServices(sdk::DeviceProfile::FromSettings(settings));
  platform::PlatformInterface::SetInstance(nullptr);
  boot::ProjectConfig::UseDevice(std::make_shared<platform::PlatformConfigDevice>());
  platform::PlatformSettings::Current() = platform::PlatformSettings::FromSettings(settings);
  // Reset has to precede RegisterBootServices further down, which fills the same object with this
  // client's adapters.
  boot::BootServices::Get().Reset();
  util::TimeStamp::ClearRegistry();
  // The key is set on the static cipher that CatalogLuaContent uses later, so an unusable key
  // stops the start here rather than at the first enciphered file.
  if (!content::Crypt::Configure(settings))
    throw std::runtime_error("Failed to start client: settings lack a usable 'content.fileCipherKey'.");
  content::AddressableManager::ApplySettings(settings);
  net::NetworkSettings::Global() = net::NetworkSettings::FromSettings(settings);

  // app is moved from here on; later steps read the same data through m_engine->app().
  m_engine = std::make_unique<engine::Engine>(std::move(app), std::move(clock));
  engine::Log::SetFile(m_engine->app().writablePath + "/harbor.log");
  // OpenFaces reports failure as text and success as an empty string. Binding the result to a
  // const reference keeps it alive for the whole if statement, including the throw.
  if (const std::string& fonts = m_engine->fonts().OpenFaces(); !fonts.empty())
    throw std::runtime_error("Failed to start client: " + fonts +
                             " Install the fonts (scripts/setup.sh) or name others in the settings' 'fonts.faces'.");
  engine::LayerMask::ApplySettings(settings);
  // The options need the engine's application data, so the catalog cannot be installed before the
  // engine is built.
  catalog::CatalogSystem::Install(
      std::make_unique<catalog::CatalogSystem>(catalog::CatalogOptions::FromSettings(settings, m_engine->app())));
  lua::LuaRemoteHelper::cdnUrl = settings.GetString("lua.remoteCodeUrl");
  // The adapter keeps no pointer to the catalog and asks for the current one at each call, so it
  // can stay installed when the destructor takes the catalog away.
  lua::LuaContent::Set(std::make_shared<content::CatalogLuaContent>());
  localization::ContentAccess::Install(std::make_unique<localization::CatalogContent>());
  views::InstallContentViews();
  RegisterComponents(m_engine->registry());
  RegisterBootServices();
  // All binding sets are added before the constructor returns, and so before Boot can load a scene
  // whose Lua code may use them.
  lua::AddLuaHostBindings();
  boot::AddBootLuaBindings();
  content::AddContentLuaBindings();
  storage::AddStorageLuaBindings();
  testinput::AddTestInputLuaBindings();
  platform::AddPlatformBindings();
  views::AddViewsLuaBindings();
  ui::AddRaycastGraphicsLuaBindings();
  localization::AddLocalizationBindings();
  monitor::AddMonitorBindings();
  ui::AddUiLuaBindings();
  net::AddNetLuaBindings();
  util::AddUtilLuaBindings();
  monitor::ConfigureEventChannel(settings);
}

// Runs on the new engine's registry while no scene has been loaded by this client. A new component
// module needs its call here, next to the others; the two types registered directly have no module
// function in this list.
void Client::RegisterComponents(engine::ComponentRegistry& registry) {
  boot::RegisterBootComponents(registry);
  boot::RegisterInitializeComponents(registry);
  content::RegisterContentComponents(registry);
  localization::RegisterLocalizationComponents(registry);
  lua::RegisterLuaComponents(registry);
  monitor::RegisterMonitorComponents(registry);
  registry.Register<net::WireKitManager>();
  platform::RegisterPlatformComponents(registry);
  testinput::RegisterTestInputComponents(registry);
  views::RegisterScreenAdaptation(registry);
  views::RegisterViewComponents(registry);
  ui::RegisterUiViews(registry);
  ui::RegisterGraphicsSettings(registry);
  ui::RegisterRaycastFilter(registry);
  ui::RegisterRaycasterControl(registry);
  registry.Register<util::TimeStampWindow>().Field("scrollPos", &util::TimeStampWindow::scrollPos);
}

void Client::RegisterBootServices() {
  InstallBootServices();
  InstallMonitorReporter();
  // The hook captures nothing and reads Instance each time it fires, so it also works when no text
  // manager exists or when the manager has been replaced since.
  content::AddressableLoader::cleared = [] {
    if (ui::ElementTextManager::Instance) ui::ElementTextManager::Instance->ClearAll();
  };
}

// Content access and the catalog go first, while the engine still exists. The simulated services
// are then left to finish their work before the platform services and the engine are destroyed,
// and are themselves uninstalled last. The log file is switched only after the engine is gone, so
// messages from its teardown still go to harbor.log.
Client::~Client() {
  localization::ContentAccess::Install(nullptr);
  catalog::CatalogSystem::Install(nullptr);
  if (m_services) m_services->WaitIdle();
  platform::DestroyPlatformServices();
  m_engine.reset();
  boot::ProjectConfig::UseDevice(nullptr);
  engine::Log::SetFile("");
  sdk::UninstallSimulatedServices(m_services);
}

// The scene is first found in the packaged resources and then given to the engine. A missing scene
// throws, so callers must expect an exception here as well as from the constructor.
void Client::Boot() {
  auto scene = m_engine->resources().LoadScene("Boot");
  if (!scene) throw std::runtime_error("Failed to boot: no scene 'Boot' in the packaged resources.");
  m_engine->LoadScene(scene, engine::LoadSceneMode::Single);
}

}  // namespace harbor::app
