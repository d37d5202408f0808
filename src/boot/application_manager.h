// ApplicationManager: starts the client in a fixed order behind the loading view (InitOrderly),
// checks and downloads the content update, and restarts the game in place.
#pragma once

#include <memory>
#include <string>

#include "boot/pre_init_state.h"
#include "engine/task.h"
#include "util/singleton.h"

namespace harbor::util {
class TimeStamp;
}

namespace harbor::boot {

class PreInitView;

class ApplicationManager : public util::SingletonInSceneDontDestroy<ApplicationManager> {
  HARBOR_COMPONENT(ApplicationManager)
 public:
  static inline const std::string FirstOpenTimeKey = "FirstOpenTime";
  static inline const std::string PreInitViewTemplate = "PreInit/Prefab/PreInitView";

  std::string _initScene = "Init";
  engine::Ref<PreInitView> _preInitView;
  std::string m_cleanupCacheVersion;
  std::string m_autoTestingPrefab;  // template path of the automated-testing server
  bool bHasEnteredIsland = false;
  bool bOrderInited = false;
  bool bHotfixError = false;
  std::shared_ptr<util::TimeStamp> m_totalTime;
  bool gameStarted = false;

  // Before the first frame: starts InitOrderly once.
  void Start() override;

  engine::Task<void> InitOrderly();
  engine::Task<void> CheckHotfix();
  void Restart(bool restartLuaEnv);
  void LocalizationRestart();
  void CheckRemoteHotfixRestart();
  engine::Task<void> LocalizationRestartCoroutine();
  engine::Task<void> CheckRemoteHotfixRestartCoroutine();
  void CleanupPreviousCache();
  void SetFirstOpenTime();
  void SetReporter();
  void LogLocalFilePath();
  void StartAutoTestingServer();
  void EnterGame();
  // Tells the Lua side of the loss of focus and the pause, then quits.
  static void Exit();

  bool loadingMode() const;
  void SetLoadingMode(bool high);
  // The current view, or a new one from the packaged resources after a scene load destroyed it.
  PreInitView* preInitView();
  // Shows a state on the loading view.
  void ShowState(PreInitState state);
  bool initSceneLoaded() const { return m_initSceneLoaded; }

 private:
  void SendGameEvent(const std::string& action, const std::string& message);

  bool m_initSceneLoaded = false;
};

}  // namespace harbor::boot
