// The boot flow's seams: what the orchestrator needs of subsystems that register themselves
// later (content, Lua, networking, monitor, localisation, texts, pool). An empty entry is
// tolerated: the boot step it serves does nothing, or succeeds at once where a result is due.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/task.h"

namespace harbor::boot {

struct BootServices {
  using ResultCallback = std::function<void(bool)>;
  using ProgressCallback = std::function<void(float percent, double totalBytes)>;

  // Content catalog system and hot update.
  std::function<engine::Task<void>()> initializeContent;
  std::function<engine::Task<void>()> checkRemoteHotfixFolder;
  std::function<void()> contentInit;
  std::function<engine::Task<void>(ResultCallback)> updateCatalog;
  std::function<engine::Task<long long>(std::string label)> downloadSize;
  std::function<engine::Task<void>(std::vector<std::string>, ResultCallback, ProgressCallback)> tryDownload;
  // Loads the init scene (a content reference); calls back once it is loaded.
  std::function<void(const std::string& scene, std::function<void()> loaded)> loadScene;

  // Cache operations used by the cleanup of old cached content.
  std::function<std::string()> getLatestVersionInCache;
  std::function<int(const std::string&, const std::string&)> compareVersion;
  std::function<void()> deleteCatalogCache;
  std::function<void()> clearCache;

  // Lua host.
  std::function<bool()> luaInit;
  std::function<void()> luaMarkOutOfDate;
  std::function<void()> luaClearComponentsUpdate;  // empty while there is no Lua manager
  std::function<void(bool)> luaApplicationFocus;
  std::function<void(bool)> luaApplicationPause;
  // The Lua build as the init scene waits for it: its state's name ("NotStarted", "Running",
  // "Failed", "Succeeded"), whether a content update made it stale, and the built environment.
  std::function<std::string()> luaBuildState;
  std::function<bool()> luaOutOfDate;
  std::function<std::string()> luaEnvText;
  // Hands the built environment to the Lua manager, which starts the game; throws without one.
  std::function<void()> luaManagerInitialize;

  // Networking and the error monitor.
  std::function<void()> networkInit;
  std::function<void()> monitorInit;
  std::function<void()> monitorResetDatas;
  std::function<void(const std::string& event, const std::string& action, const std::string& scene,
                     const std::string& message)>
      sendBIInfo;

  // Localisation, game texts and the object pool.
  std::function<engine::Task<void>()> localizationInit;
  std::function<engine::Task<void>()> tryUpdateLanguage;
  std::function<int()> cachedLanguage;
  std::function<std::string()> titleLogo;
  std::function<engine::Task<void>()> gameTextInit;
  std::function<std::optional<std::string>(const std::string& key)> gameText;  // none until loaded
  // Data configuration tables, loaded by the init scene; completes with a success flag.
  std::function<engine::Task<bool>()> loadDataConfig;
  std::function<void()> poolInit;
  std::function<void()> poolClear;  // clears the pool and its recycle flag

  // The registry the subsystems fill; one per process.
  static BootServices& Get();
  void Reset() { *this = BootServices{}; }
};

}  // namespace harbor::boot
