/*
 * Connects the boot sequence's service interfaces to the subsystems that do the work.
 * InstallBootServices fills the boot::BootServices registry with the adapters and sets hooks
 * between subsystems, while InstallMonitorReporter installs the error reporter on its own. The
 * adapters hold no state: they forward to free functions, static members or a singleton looked up
 * at call time. A call that needs a missing singleton does nothing or returns a neutral value,
 * except StartGame, which throws.
 */
#include "app/boot_adapters.h"

#include <memory>
#include <optional>
#include <stdexcept>

#include "boot/boot_services.h"
#include "boot/pre_init_localization.h"
#include "content/addressable_manager.h"
#include "content/content_boot.h"
#include "localization/game_text_model.h"
#include "localization/localization_model.h"
#include "localization/localization_services.h"
#include "lua/lua_environment_thread.h"
#include "lua/lua_manager.h"
#include "monitor/cs_error_monitor.h"
#include "monitor/reporting/reporter.h"
#include "net/wirekit_manager.h"
#include "views/data_resource.h"
#include "views/game_object_pool.h"

namespace harbor::app {
namespace {

// Only ContentInit needs the manager's instance, and it does nothing without one; the other calls
// go to free functions or static members and work before the instance exists.
class ContentUpdate : public boot::ContentUpdate {
 public:
  engine::Task<void> InitializeContent() override { return content::InitializeContent(); }
  engine::Task<void> CheckRemoteHotfixFolder() override { return content::CheckRemoteHotfixFolder(); }
  void ContentInit() override {
    if (content::AddressableManager::Instance) content::AddressableManager::Instance->Init();
  }
  engine::Task<void> UpdateCatalog(ResultCallback done) override {
    return content::AddressableManager::UpdateCatalog(std::move(done));
  }
  engine::Task<long long> DownloadSize(std::string label) override { return content::DownloadSize(std::move(label)); }
  engine::Task<void> TryDownload(std::vector<std::string> labels, ResultCallback done,
                                 ProgressCallback progress) override {
    return content::AddressableManager::TryDownload(std::move(labels), std::move(done), std::move(progress));
  }
  void LoadScene(const std::string& scene, std::function<void()> loaded) override {
    content::LoadScene(scene, std::move(loaded));
  }
  // An empty string stands for no cached version, as this interface returns a plain string.
  std::string LatestVersionInCache() override {
    return content::AddressableManager::GetLatestVersionInCache().value_or("");
  }
  int CompareVersion(const std::string& first, const std::string& second) override {
    return content::AddressableManager::CompareVersion(first, second);
  }
  void DeleteCatalogCache() override { content::AddressableManager::DeleteCatalogCache(std::nullopt); }
  void ClearCache() override { content::AddressableManager::ClearCache(); }
};

// Two singletons share the work: the thread object builds the Lua environment and reports its
// progress, and the manager runs the game on it. StartGame is where the environment passes from
// the first to the second.
class LuaBuild : public boot::LuaBuild {
  using Thread = lua::LuaEnvironmentThread;

 public:
  bool Start() override { return Thread::Instance && Thread::Instance->LuaInit(); }
  void MarkOutOfDate() override {
    if (Thread::Instance) Thread::Instance->MarkOutOfDate();
  }
  State BuildState() override {
    if (!Thread::Instance) return State::NotStarted;
    // The states are matched by name rather than cast, so the two enums may number them
    // differently. Without a default, a compiler can warn when a new thread state is not mapped;
    // such a state would read as NotStarted.
    switch (Thread::Instance->state) {
      case Thread::State::NotStarted: return State::NotStarted;
      case Thread::State::Running: return State::Running;
      case Thread::State::Failed: return State::Failed;
      case Thread::State::Succeeded: return State::Succeeded;
      case Thread::State::Cancelled: return State::Cancelled;
    }
    return State::NotStarted;
  }
  bool OutOfDate() override { return Thread::Instance && Thread::Instance->outOfDate; }
  bool EnvironmentBuilt() override { return Thread::Instance && Thread::Instance->luaEnv(); }
  // Throws where the other calls would quietly do nothing, because the game cannot go on without
  // Lua. The thread object is checked first, since the environment is read through it. Call this
  // only once EnvironmentBuilt gives true.
  void StartGame() override {
    if (!Thread::Instance) throw std::runtime_error("Failed to start the game: there is no Lua manager.");
    if (!lua::LuaManager::Instance) throw std::runtime_error("Failed to initialise Lua: there is no Lua manager.");
    if (!Thread::Instance->luaEnv())
      throw std::runtime_error("Failed to initialise Lua: the Lua environment was not built.");
    lua::LuaManager::Instance->Initialize(Thread::Instance->luaEnv());
  }
  // This call and the two below use only the manager but require the thread object as well, so
  // they are dropped if either is gone.
  void ClearComponentsUpdate() override {
    if (Thread::Instance && lua::LuaManager::Instance) lua::LuaManager::Instance->ClearComponentsUpdate();
  }
  void ApplicationFocus(bool hasFocus) override {
    if (Thread::Instance && lua::LuaManager::Instance) lua::LuaManager::Instance->OnApplicationFocus(hasFocus);
  }
  void ApplicationPause(bool paused) override {
    if (Thread::Instance && lua::LuaManager::Instance) lua::LuaManager::Instance->OnApplicationPause(paused);
  }
};

class NetworkStart : public boot::NetworkStart {
 public:
  void Init() override {
    if (net::WireKitManager::Instance) net::WireKitManager::Instance->Init();
  }
};

class MonitorStart : public boot::MonitorStart {
 public:
  void Init() override {
    if (monitor::CSErrorMonitor* m = monitor::CSErrorMonitor::Instance.get()) m->Init();
  }
  void ResetDatas() override {
    if (monitor::CSErrorMonitor* m = monitor::CSErrorMonitor::Instance.get()) m->ResetDatas();
  }
};

// The monitor is looked up for each report, so this can be installed before the monitor exists;
// reports made until then are dropped, not queued.
class MonitorReporter : public monitor::Reporter {
 public:
  void SendBIInfo(const std::string& event, const std::string& action, const std::string& scene,
                  const std::string& message) override {
    if (monitor::CSErrorMonitor* m = monitor::CSErrorMonitor::Instance.get()) m->SendBIInfo(event, action, scene, message);
  }
};

class Localisation : public boot::Localisation {
 public:
  engine::Task<void> Init() override { return localization::InitLanguage(); }
  engine::Task<void> TryUpdateLanguage() override { return localization::UpdateLanguage(); }
  int CachedLanguage() override { return static_cast<int>(localization::LocalizationModel::CachedLanguage()); }
  std::string TitleLogo() override { return localization::LocalizationModel::GetTitleLogo(); }
};

class Texts : public boot::Texts {
 public:
  engine::Task<void> Init() override { return localization::InitTexts(); }
  // No value means that there is no text model; once there is one, the model decides what an
  // unknown key gives.
  std::optional<std::string> Text(const std::string& key) override {
    const localization::GameTextModel* texts = localization::GameTextModel::Instance.get();
    if (!texts) return std::nullopt;
    return texts->GetText(key);
  }
};

class ObjectPool : public boot::ObjectPool {
 public:
  void Init() override {
    if (views::GameObjectPool* pool = views::GameObjectPool::Instance.get()) pool->Init();
  }
  // Also switches the pool's recycling off, which outlasts this call.
  void Clear() override {
    views::GameObjectPool* pool = views::GameObjectPool::Instance.get();
    if (!pool) return;
    pool->Clear();
    pool->recycleEnabled = false;
  }
};

class DataConfiguration : public boot::DataConfiguration {
 public:
  engine::Task<bool> Load() override { return views::DataResource::LoadDataConfig(); }
};

}  // namespace

// Run this before boot code uses the services. A second call replaces the adapters with new ones,
// which loses nothing as they hold no state.
void InstallBootServices() {
  boot::BootServices& services = boot::BootServices::Get();
  services.content = std::make_shared<ContentUpdate>();
  services.lua = std::make_shared<LuaBuild>();
  services.network = std::make_shared<NetworkStart>();
  services.monitor = std::make_shared<MonitorStart>();
  services.localisation = std::make_shared<Localisation>();
  services.texts = std::make_shared<Texts>();
  services.pool = std::make_shared<ObjectPool>();
  services.dataConfig = std::make_shared<DataConfiguration>();
  localization::InstallLanguageSource();
  // Evaluated at each call, so the answer turns true once the Lua manager exists and is
  // initialised.
  content::AddressableManager::gameRunning = [] {
    return lua::LuaManager::Instance && lua::LuaManager::Instance->Initialized();
  };
  localization::LocalizationModel::languageSaved = &boot::PreInitLocalization::Clear;
}

void InstallMonitorReporter() { monitor::Reporter::Install(std::make_shared<MonitorReporter>()); }

}  // namespace harbor::app
