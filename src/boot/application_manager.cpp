/*
 * Takes the application from launch to its first scene, and restarts it later. The boot is a
 * coroutine on the engine that prepares content, starts Lua and the other services, checks for a
 * hotfix and ends in Restart, which loads the initial scene. The two restart coroutines repeat
 * part of that path and end in Restart too, this time with a fresh Lua start. CheckHotfix reports
 * failure through bHotfixError, which Restart reads before it goes on. Services that are not
 * registered are skipped, and the loading view is created when first needed and released once the
 * scene has loaded.
 */
#include "boot/application_manager.h"

#include <chrono>
#include <cstdint>

#include "boot/boot_services.h"
#include "boot/pre_init_view.h"
#include "boot/config/project_config.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "monitor/reporting/reporter.h"
#include "platform/platform_interface.h"
#include "util/path_helper.h"
#include "util/time_stamp.h"

namespace harbor::boot {
namespace {

BootServices& Services() { return BootServices::Get(); }
engine::Engine& Eng() { return engine::Engine::Get(); }

}  // namespace

void ApplicationManager::Start() {
  // Set before the task starts, so a repeated call cannot begin a second boot.
  if (bOrderInited) return;
  bOrderInited = true;
  Eng().StartTask(InitOrderly(), this, "InitOrderly");
}

void ApplicationManager::ShowState(PreInitState state) {
  if (PreInitView* view = preInitView()) view->UpdateState(state);
}

// Returns the current loading view or builds one from its template. After Restart has released the
// view, the next state shown creates a new one. Callers must expect null: a missing template is
// logged and tried again at the next call.
PreInitView* ApplicationManager::preInitView() {
  if (_preInitView) return _preInitView.get();
  auto source = Eng().resources().LoadTemplate(PreInitViewTemplate);
  if (!source) {
    engine::Log::Error("Failed to show the loading view: no template '" + PreInitViewTemplate + "'.");
    return nullptr;
  }
  engine::SceneObject* object = Eng().Instantiate(*source);
  _preInitView = object->GetComponentInChildren<PreInitView>(true);
  return _preInitView.get();
}

engine::Task<void> ApplicationManager::InitOrderly() {
  BootServices& services = Services();
  m_totalTime = util::TimeStamp::Create("Total");
  auto preinit = util::TimeStamp::Create("Preinit");
  ShowState(PreInitState::BeginInit);
  // Lets a frame pass, so the state just set can appear before the work below holds up the engine.
  co_await engine::NextFrame{};

  util::PathHelper::Init();
  SetFirstOpenTime();
  if (!ProjectConfig::IS_LOG_ENABLED()) engine::Log::SetFilter(engine::LogType::Assert);
  // Comes before InitializeContent, so outdated catalogs are gone by the time content starts up.
  if (!m_cleanupCacheVersion.empty()) CleanupPreviousCache();
  if (services.content) co_await services.content->InitializeContent();

  // Lua starts ahead of the hotfix check, which is why CheckHotfix may have to mark it out of
  // date.
  if (services.lua) services.lua->Start();
  SetReporter();
  LogLocalFilePath();
  if (services.network) services.network->Init();
  if (services.monitor) services.monitor->Init();
  ShowState(PreInitState::CheckGrayRelease);
  co_await engine::NextFrame{};

  auto remoteCheck = util::TimeStamp::Create("CheckRemoteHotfix");
  if (services.content) co_await services.content->CheckRemoteHotfixFolder();

  remoteCheck->End();
  if (services.content) services.content->ContentInit();
  auto hotfix = util::TimeStamp::Create("Hotfix");
  // A failed hotfix does not stop this coroutine. The steps below still run, and Restart is where
  // the game is held back.
  co_await CheckHotfix();

  hotfix->End();
  if (services.localisation) co_await services.localisation->Init();
  if (services.texts) co_await services.texts->Init();

  if (services.pool) services.pool->Init();
  if (ProjectConfig::IS_TEST_MODE) StartAutoTestingServer();
  // False, because Lua was already started above.
  Restart(false);
  // Ends when Restart returns, which may be before the scene is there; the LoadInitScene stamp
  // covers that wait.
  preinit->End();
}

// Updates the catalog, asks how much Lua is to be downloaded, then downloads the labels. Each
// result comes through a callback that sets the shared record, and the coroutine waits on that
// record. Either failure opens the network error window, sets bHotfixError and leaves early, so
// HotfixFinish is shown only after success.
engine::Task<void> ApplicationManager::CheckHotfix() {
  BootServices& services = Services();
  struct Progress {
    bool isDone = false;
    bool isError = false;
  };
  // Shared with the callbacks, so one that arrives after the coroutine has ended still writes to
  // live memory.
  auto record = std::make_shared<Progress>();
  // Cleared on each check, so a retry after a failure can get past Restart.
  bHotfixError = false;
  ShowState(PreInitState::CheckUpdate);
  co_await engine::NextFrame{};

  std::vector<std::string> labels{"Default", "Lua"};
  if (platform::PlatformInterface::Instance().IsSystemIOS()) {
    labels.push_back("Fairy");
    labels.push_back("Ocean");
  }
  auto failed = [this, record] {
    record->isError = true;
    if (PreInitView* view = preInitView()) view->OpenNetworkErrorWindow();
  };
  // Callbacks and predicates are named before co_await: g++ 12 destroys lambda temporaries
  // of a co_await operand twice.
  engine::WaitUntil done([record] { return record->isDone; });
  auto catalogResult = [record, failed](bool ok) {
    // Set on failure as well, or the wait below would never end.
    record->isDone = true;
    if (ok) engine::Log::Info("[Addressable]UpdateCatalog succeeded");
    else failed();
  };
  if (services.content) {
    auto update = services.content->UpdateCatalog(catalogResult);
    co_await update;
  } else {
    // With no content service no callback will come, so the step counts as done.
    record->isDone = true;
  }
  co_await done;
  if (record->isError) {
    bHotfixError = true;
    co_return;
  }

  long long luaBytes = 0;
  if (services.content) luaBytes = co_await services.content->DownloadSize("Lua");
  if (luaBytes > 0 && services.lua) services.lua->MarkOutOfDate();

  // The same record and wait serve the download. Left true, the flag would let the second wait
  // pass on the catalog's result.
  record->isDone = false;
  auto downloadResult = [record, failed](bool ok) {
    record->isDone = true;
    if (ok) engine::Log::Info("[Addressable]Hotfix download finish");
    else failed();
  };
  auto downloadProgress = [this](float percent, double totalBytes) {
    // Set from the progress callback, so the download state appears only when progress is
    // reported.
    ShowState(PreInitState::DownLoadUpdate);
    if (PreInitView* view = preInitView()) view->UpdateProgress(percent, totalBytes);
  };
  if (services.content) {
    auto download = services.content->TryDownload(labels, downloadResult, downloadProgress);
    co_await download;
  } else {
    record->isDone = true;
  }
  co_await done;
  if (record->isError) {
    bHotfixError = true;
    co_return;
  }
  ShowState(PreInitState::HotfixFinish);
  co_await engine::NextFrame{};
}

void ApplicationManager::SendGameEvent(const std::string& action, const std::string& message) {
  monitor::SendBIInfo("game", action, "", message);
}

// Clears the running game's state and loads the initial scene. Component updates, tweens and
// pooled objects go before Lua starts again, so nothing from the old session runs into the new
// one. The scene load may finish after this returns; m_initSceneLoaded tells when.
void ApplicationManager::Restart(bool restartLuaEnv) {
  BootServices& services = Services();
  bHasEnteredIsland = false;
  // Returning here leaves the loading view, and any error window on it, in place.
  if (bHotfixError) {
    const std::string message = "[Addressable]Hotfix error, can't start game";
    SendGameEvent("error", message);
    engine::Log::Info(message);
    return;
  }
  ShowState(PreInitState::SwitchScene);
  if (services.lua) services.lua->ClearComponentsUpdate();
  Eng().tweens().KillAll();
  Eng().tweens().Reset();
  if (services.monitor) services.monitor->ResetDatas();
  if (services.pool) services.pool->Clear();
  if (restartLuaEnv) {
    SendGameEvent("lua", "reload Lua in Restart()");
    if (services.lua) services.lua->Start();
  }
  auto loadStamp = util::TimeStamp::Create("LoadInitScene");
  SendGameEvent("start", "load init scene");
  m_initSceneLoaded = false;
  // The scene switch can destroy this manager before the callback runs, so the reference is tested
  // before any member is touched. The time stamp is held separately and ends either way.
  auto loaded = [this, self = engine::Ref<ApplicationManager>(this), loadStamp] {
    loadStamp->End();
    if (!self) return;
    _preInitView.reset();
    m_initSceneLoaded = true;
  };
  if (services.content) {
    services.content->LoadScene(_initScene, loaded);
    return;
  }
  auto scene = Eng().resources().LoadScene(_initScene);
  if (!scene) {
    engine::Log::Error("Failed to load init scene '" + _initScene + "': not in the packaged resources.");
    // The callback does not run on this path, so m_initSceneLoaded stays false and the loading
    // view remains.
    return;
  }
  Eng().LoadScene(scene, engine::LoadSceneMode::Single, [loaded](engine::Scene&) { loaded(); });
}

void ApplicationManager::LocalizationRestart() {
  Eng().StartTask(LocalizationRestartCoroutine(), this, "LocalizationRestart");
}

void ApplicationManager::CheckRemoteHotfixRestart() {
  Eng().StartTask(CheckRemoteHotfixRestartCoroutine(), this, "CheckRemoteHotfixRestart");
}

engine::Task<void> ApplicationManager::LocalizationRestartCoroutine() {
  ShowState(PreInitState::SwitchScene);
  // The language changes first, so Lua starts again with the new one in place.
  if (const auto& localisation = Services().localisation) co_await localisation->TryUpdateLanguage();
  Restart(true);
}

engine::Task<void> ApplicationManager::CheckRemoteHotfixRestartCoroutine() {
  ShowState(PreInitState::CheckGrayRelease);
  co_await engine::NextFrame{};
  if (const auto& content = Services().content) co_await content->CheckRemoteHotfixFolder();
  // If this fails, the Restart below stops at its bHotfixError check and Lua is not reloaded.
  co_await CheckHotfix();
  Restart(true);
}

void ApplicationManager::CleanupPreviousCache() {
  ContentUpdate* content = Services().content.get();
  try {
    const std::string v = content ? content->LatestVersionInCache() : std::string();
    engine::Log::Info("Get Catalog version in cache: " + v);
    // Also covers a missing content service, whose version is the empty string, so the pointer is
    // not used below when null.
    if (v.empty()) return;
    engine::Log::Info("Current version: " + m_cleanupCacheVersion);
    // Goes on only when the cached version is lower than the cleanup version; an equal one keeps
    // its cache.
    if (content->CompareVersion(v, m_cleanupCacheVersion) >= 0) return;
    engine::Log::Info("Deleting catalogs");
    content->DeleteCatalogCache();
    engine::Log::Info("Cleaning up cache");
    content->ClearCache();
    engine::Log::Info("Clear cache done");
  } catch (const std::exception& e) {
    // Caught here so that a failed cleanup does not end the boot.
    engine::Log::Error(std::string("exception when clear cache ") + e.what() + " ");
  }
}

void ApplicationManager::SetFirstOpenTime() {
  engine::Preferences& prefs = Eng().prefs();
  // Zero stands for "not stored yet", so later launches keep the first time.
  if (prefs.GetInt(FirstOpenTimeKey, 0) != 0) return;
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The seconds are cut to 32 bits and stored as signed: 2147483648 becomes -2147483648, which is
  // still non-zero and so still counts as stored.
  prefs.SetInt(FirstOpenTimeKey, static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds)));
  prefs.Save();
}

// Switches the first root object named "Reporter" on or off with logging, and stops at that one;
// without such an object nothing happens.
void ApplicationManager::SetReporter() {
  for (const auto& scene : Eng().scenes())
    for (const auto& root : scene->roots())
      if (root->name() == "Reporter") {
        root->SetActive(ProjectConfig::IS_LOG_ENABLED());
        return;
      }
}

void ApplicationManager::LogLocalFilePath() {
  engine::Log::Info("本地文件存储路径:\n " + util::PathHelper::GetWritablePath());
}

void ApplicationManager::StartAutoTestingServer() {
  // An empty name and a template that cannot be loaded both end in the error below, and the boot
  // goes on without the server.
  auto source = m_autoTestingPrefab.empty() ? nullptr : Eng().resources().LoadTemplate(m_autoTestingPrefab);
  if (!source) {
    engine::Log::Error("AutoTestingPrefab is not set, plz check.");
    return;
  }
  engine::SceneObject* server = Eng().Instantiate(*source);
  server->transform().SetPosition({});
  server->transform().SetRotation({});
  server->SetName("AutoTestingServer");
}

void ApplicationManager::EnterGame() {
  // Closes the stamp opened at the start of InitOrderly; it is null if that has not run.
  if (m_totalTime) m_totalTime->End();
  gameStarted = true;
}

// Lua hears of lost focus and then of the pause while the engine still runs, before the quit is
// requested. With no current engine the request is skipped.
void ApplicationManager::Exit() {
  if (const auto& lua = Services().lua) {
    lua->ApplicationFocus(false);
    lua->ApplicationPause(true);
  }
  if (engine::Engine* engine = engine::Engine::Current()) engine->Quit();
}

// Read from the engine's priority rather than a flag of its own, so a change made elsewhere shows
// here too.
bool ApplicationManager::loadingMode() const {
  return Eng().app().backgroundLoadingPriority == engine::ThreadPriority::High;
}

void ApplicationManager::SetLoadingMode(bool high) {
  Eng().app().backgroundLoadingPriority = high ? engine::ThreadPriority::High : engine::ThreadPriority::Normal;
}

}  // namespace harbor::boot
