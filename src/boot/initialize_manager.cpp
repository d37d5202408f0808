#include "boot/initialize_manager.h"

#include "boot/boot_services.h"
#include "boot/config/project_config.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "engine/ui.h"
#include "util/time_stamp.h"

namespace harbor::boot {
namespace {

void SendLuaEvent(const std::string& message) {
  const auto& send = BootServices::Get().sendBIInfo;
  if (send) send("game", "lua", "", message);
}

std::string LuaBuildState() {
  const auto& state = BootServices::Get().luaBuildState;
  return state ? state() : "NotStarted";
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

void InitializeManager::Initialize() { LoadVitalAssets(); }

void InitializeManager::LoadVitalAssets() {
  engine::Engine::Get().StartTask(LoadVitalAssetsTask(), this, "LoadVitalAssets");
}

engine::Task<void> InitializeManager::LoadVitalAssetsTask() {
  BootServices& services = BootServices::Get();
  const auto vitalAssets = util::TimeStamp::Create("VitalAssets");
  const auto dataResource = util::TimeStamp::Create("DataResource");
  if (services.loadDataConfig) {
    auto load = services.loadDataConfig();
    co_await load;
  }
  dataResource->End();
  SendLuaEvent("waiting for lua thread " + LuaBuildState());
  while (LuaBuildState() == "Running") co_await engine::NextFrame{};
  const bool outOfDate = services.luaOutOfDate && services.luaOutOfDate();
  SendLuaEvent(std::string("waiting for outOfDate flag ") + (outOfDate ? "True" : "False"));
  if (outOfDate && services.luaInit) {
    services.luaInit();
    while (LuaBuildState() == "Running") co_await engine::NextFrame{};
  }
  vitalAssets->End();
  SendLuaEvent("init LuaManager " + (services.luaEnvText ? services.luaEnvText() : std::string()));
  if (!services.luaManagerInitialize) throw std::runtime_error("Failed to start the game: there is no Lua manager.");
  services.luaManagerInitialize();
}

void DebugInfo::Awake() {
  _info = "v" + ProjectConfig::CLIENT_CODE_VERSION();
  Show(_info);
}

void DebugInfo::SetInfo(const std::string& infoStr) {
  _info = infoStr;
  Show(_info);
}

void DebugInfo::SetErrorCode(const std::string& code) { Show(_info + "\n" + code); }

void DebugInfo::Show(const std::string& text) {
  if (infoText) infoText->text = text;
}

void RegisterInitializeComponents(engine::ComponentRegistry& registry) {
  registry.Register<InitializeManager>();
  registry.Register<DebugInfo>().Field("infoText", &DebugInfo::infoText);
}

}  // namespace harbor::boot
