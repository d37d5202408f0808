/*
 * Finishes the boot from the init scene and shows the version line. Start runs BeforeFirstFrame,
 * which sets the frame rate, waits one frame and launches LoadVitalAssetsTask; that task loads the
 * data, waits until no Lua build is running or stale, and then starts the game. Progress goes out
 * as "lua" events along the way.
 */
#include "boot/initialize_manager.h"

#include "boot/boot_services.h"
#include "boot/config/project_config.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "engine/ui.h"
#include "monitor/reporting/reporter.h"
#include "util/time_stamp.h"

namespace harbor::boot {
namespace {

void SendLuaEvent(const std::string& message) { monitor::SendBIInfo("game", "lua", "", message); }

// A missing Lua service reads as NotStarted, so the wait loops below end at once instead of
// spinning forever.
LuaBuild::State LuaBuildState() {
  const auto& lua = BootServices::Get().lua;
  return lua ? lua->BuildState() : LuaBuild::State::NotStarted;
}

const char* StateName(LuaBuild::State state) {
  switch (state) {
    case LuaBuild::State::NotStarted: return "NotStarted";
    case LuaBuild::State::Running: return "Running";
    case LuaBuild::State::Failed: return "Failed";
    case LuaBuild::State::Succeeded: return "Succeeded";
    case LuaBuild::State::Cancelled: return "Cancelled";
  }
  return "NotStarted";
}

}  // namespace

void InitializeManager::Start() { engine::Engine::Get().StartTask(BeforeFirstFrame(), this, "InitializeManager"); }

engine::Task<void> InitializeManager::BeforeFirstFrame() {
  engine::ApplicationInfo& app = engine::Engine::Get().app();
  const int rate = app.refreshRate;
  engine::Log::Info("set target frame rate to " + std::to_string(rate));
  app.targetFrameRate = rate;
  co_await engine::NextFrame{};
  LoadVitalAssets();
}

// Enters directly at the load, without setting the frame rate or waiting a frame.
void InitializeManager::Initialize() { LoadVitalAssets(); }

void InitializeManager::LoadVitalAssets() {
  engine::Engine::Get().StartTask(LoadVitalAssetsTask(), this, "LoadVitalAssets");
}

engine::Task<void> InitializeManager::LoadVitalAssetsTask() {
  BootServices& services = BootServices::Get();
  const auto vitalAssets = util::TimeStamp::Create("VitalAssets");
  const auto dataResource = util::TimeStamp::Create("DataResource");
  if (services.dataConfig) {
    auto load = services.dataConfig->Load();
    co_await load;
  }
  dataResource->End();
  // The build runs on a worker thread, so the task checks it once per frame and leaves the main
  // thread free. The wait ends on any state but Running, failure and cancellation included.
  SendLuaEvent(std::string("waiting for lua thread ") + StateName(LuaBuildState()));
  while (LuaBuildState() == LuaBuild::State::Running) co_await engine::NextFrame{};
  // The flag is read only after the running build has ended, because Start refuses to begin a
  // second build beside it.
  const bool outOfDate = services.lua && services.lua->OutOfDate();
  SendLuaEvent(std::string("waiting for outOfDate flag ") + (outOfDate ? "True" : "False"));
  if (outOfDate) {
    services.lua->Start();
    while (LuaBuildState() == LuaBuild::State::Running) co_await engine::NextFrame{};
  }
  // This span covers the data load and both Lua waits; DataResource covers the data load alone.
  vitalAssets->End();
  SendLuaEvent(std::string("init LuaManager ") + (services.lua && services.lua->EnvironmentBuilt() ? "LuaEnv" : ""));
  // The event above is sent first, so the state is reported even when the start fails. StartGame
  // itself throws when no environment was built, which is how a failed build surfaces here.
  if (!services.lua) throw std::runtime_error("Failed to start the game: there is no Lua manager.");
  services.lua->StartGame();
}

void DebugInfo::Awake() {
  _info = "v" + ProjectConfig::CLIENT_CODE_VERSION();
  Show(_info);
}

void DebugInfo::SetInfo(const std::string& infoStr) {
  _info = infoStr;
  Show(_info);
}

// The code is shown below _info but not stored in it, so a second code replaces the first:
// "v2.20.0" stays on top with only the latest code beneath.
void DebugInfo::SetErrorCode(const std::string& code) { Show(_info + "\n" + code); }

void DebugInfo::Show(const std::string& text) {
  if (infoText) infoText->text = text;
}

void RegisterInitializeComponents(engine::ComponentRegistry& registry) {
  registry.Register<InitializeManager>();
  registry.Register<DebugInfo>().Field("infoText", &DebugInfo::infoText);
}

}  // namespace harbor::boot
