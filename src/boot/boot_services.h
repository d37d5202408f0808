// The boot flow's seams: small interfaces it owns for what it needs of the subsystems below it
// (content update, Lua build, network, monitor, localisation, texts, pool, data configuration).
// The client's composition root implements them; one not installed makes its boot steps do nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/task.h"

namespace harbor::boot {

// The content catalog system, its hot update and the cache cleanup.
class ContentUpdate {
 public:
  using ResultCallback = std::function<void(bool)>;
  using ProgressCallback = std::function<void(float percent, double totalBytes)>;

  virtual ~ContentUpdate() = default;
  virtual engine::Task<void> InitializeContent() = 0;
  virtual engine::Task<void> CheckRemoteHotfixFolder() = 0;
  virtual void ContentInit() = 0;
  virtual engine::Task<void> UpdateCatalog(ResultCallback done) = 0;
  virtual engine::Task<long long> DownloadSize(std::string label) = 0;
  virtual engine::Task<void> TryDownload(std::vector<std::string> labels, ResultCallback done,
                                         ProgressCallback progress) = 0;
  // Loads the init scene (a content reference); calls back once it is loaded.
  virtual void LoadScene(const std::string& scene, std::function<void()> loaded) = 0;
  // Empty when nothing is cached.
  virtual std::string LatestVersionInCache() = 0;
  virtual int CompareVersion(const std::string& first, const std::string& second) = 0;
  virtual void DeleteCatalogCache() = 0;
  virtual void ClearCache() = 0;
};

// The Lua build on its worker thread and the Lua manager that runs the game.
class LuaBuild {
 public:
  enum class State { NotStarted, Running, Failed, Succeeded, Cancelled };

  virtual ~LuaBuild() = default;
  // Starts a build; false when one is running.
  virtual bool Start() = 0;
  // A content update changed the code: the build must run again.
  virtual void MarkOutOfDate() = 0;
  virtual State BuildState() = 0;
  virtual bool OutOfDate() = 0;
  virtual bool EnvironmentBuilt() = 0;
  // Hands the built environment to the Lua manager, which starts the game; throws without one.
  virtual void StartGame() = 0;
  virtual void ClearComponentsUpdate() = 0;
  virtual void ApplicationFocus(bool hasFocus) = 0;
  virtual void ApplicationPause(bool paused) = 0;
};

class NetworkStart {
 public:
  virtual ~NetworkStart() = default;
  virtual void Init() = 0;
};

// The error monitor's part in the boot; its game events go through monitor/reporting.
class MonitorStart {
 public:
  virtual ~MonitorStart() = default;
  virtual void Init() = 0;
  virtual void ResetDatas() = 0;
};

class Localisation {
 public:
  virtual ~Localisation() = default;
  virtual engine::Task<void> Init() = 0;
  virtual engine::Task<void> TryUpdateLanguage() = 0;
  // The stored language's number.
  virtual int CachedLanguage() = 0;
  virtual std::string TitleLogo() = 0;
};

class Texts {
 public:
  virtual ~Texts() = default;
  virtual engine::Task<void> Init() = 0;
  // None until the texts are loaded.
  virtual std::optional<std::string> Text(const std::string& key) = 0;
};

class ObjectPool {
 public:
  virtual ~ObjectPool() = default;
  virtual void Init() = 0;
  // Clears the pool and its recycle flag.
  virtual void Clear() = 0;
};

class DataConfiguration {
 public:
  virtual ~DataConfiguration() = default;
  // The data configuration tables, loaded by the init scene; completes with a success flag.
  virtual engine::Task<bool> Load() = 0;
};

struct BootServices {
  std::shared_ptr<ContentUpdate> content;
  std::shared_ptr<LuaBuild> lua;
  std::shared_ptr<NetworkStart> network;
  std::shared_ptr<MonitorStart> monitor;
  std::shared_ptr<Localisation> localisation;
  std::shared_ptr<Texts> texts;
  std::shared_ptr<ObjectPool> pool;
  std::shared_ptr<DataConfiguration> dataConfig;

  // The one the client installed. Main thread.
  static BootServices& Get();
  void Reset() { *this = BootServices{}; }
};

}  // namespace harbor::boot
