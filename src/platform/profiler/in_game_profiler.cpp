#include "platform/profiler/in_game_profiler.h"

#include <malloc.h>

#include <cmath>
#include <csignal>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_object.h"
#include "engine/ui.h"
#include "platform/analytics/firebase_manager.h"

namespace harbor::platform {
namespace {

const engine::ApplicationInfo* App() {
  engine::Engine* engine = engine::Engine::Current();
  return engine ? &engine->app() : nullptr;
}

// Rounds to the nearest integer, halves to the even neighbour.
int RoundHalfEven(double value) { return static_cast<int>(std::nearbyint(value)); }

}  // namespace

float InGameProfiler::fps() { return s_inst ? s_inst->m_fps : 0; }
int InGameProfiler::roundFps() { return RoundHalfEven(fps()); }
int InGameProfiler::gameTime() { return s_inst ? static_cast<int>(s_inst->m_gameTime) : 0; }
float InGameProfiler::timeSinceStartup() { return s_inst ? s_inst->m_awakeTime : 0; }

long long InGameProfiler::monoMemory() { return static_cast<long long>(mallinfo2().uordblks); }
float InGameProfiler::monoMemoryInMB() { return static_cast<float>(monoMemory()) / 1048576.0f; }

std::string InGameProfiler::processorType() { return App() ? App()->processorType : std::string(); }
int InGameProfiler::systemMem() { return App() ? App()->systemMemoryMB : 0; }
int InGameProfiler::processorCount() { return App() ? App()->processorCount : 0; }
int InGameProfiler::processorFrequency() { return App() ? App()->processorFrequency : 0; }
std::string InGameProfiler::gpu() { return App() ? App()->graphicsDeviceName : std::string(); }
std::string InGameProfiler::gpuType() { return App() ? App()->graphicsDeviceType : std::string(); }
int InGameProfiler::maxTextureSize() { return App() ? App()->maxTextureSize : 0; }

InGameProfiler::Resolution InGameProfiler::resolution() {
  return App() ? Resolution{App()->screenWidth, App()->screenHeight} : Resolution{};
}

int InGameProfiler::batteryLevel() {
  const float level = App() ? App()->batteryLevel : -1.0f;
  return RoundHalfEven(level * 100.0);
}

int InGameProfiler::astcSupport() {
  if (!App()) return 0;
  const char* blocks[] = {"12x12", "10x10", "8x8", "6x6", "5x5", "4x4"};
  const std::string list = "," + App()->supportedAstcBlocks + ",";
  int bits = 0;
  for (int bit = 0; bit < 6; ++bit)
    if (list.find(std::string(",") + blocks[bit] + ",") != std::string::npos) bits |= 1 << bit;
  return bits;
}

std::optional<std::string> InGameProfiler::GetUIAtlasInfo(engine::SceneObject* go, bool includeInactive) {
  engine::Image* image = go ? go->GetComponentInChildren<engine::Image>(includeInactive) : nullptr;
  if (!image || !image->sprite) return std::nullopt;
  const std::string name = image->sceneObject().name();
  const auto& texture = image->sprite->texture;
  if (!texture) return "go:" + name + "-tex:null";
  return "go:" + name + "-tex:" + texture->name + " " + std::to_string(texture->width) + "x" +
         std::to_string(texture->height) + " " + kTextureFormatName;
}

void InGameProfiler::Crash() {
  // A write through a null pointer, as a native crash in the field would be; volatile keeps the
  // compiler from proving it away.
  volatile int* nowhere = nullptr;
  *nowhere = 0;
  std::abort();
}

void InGameProfiler::Awake() {
  engine::Engine& engine = engine::Engine::Get();
  if (!s_inst) {
    s_inst = this;
    if (!transform().parent()) engine.MarkSurviveSceneLoads(sceneObject());
  }
  m_awakeTime = static_cast<float>(engine.time().realtimeSinceStartup);
}

void InGameProfiler::Start() { m_watchingLowMemory = true; }

void InGameProfiler::OnLowMemory() {
  if (!m_watchingLowMemory) return;
  engine::Log::Warning("Low memory warning received.");
  FirebaseManager::Instance().CrashlyticsLog("Low memory warning received.");
}

void InGameProfiler::OnDestroy() {
  m_watchingLowMemory = false;
  if (s_inst.get() == this) s_inst.reset();
}

void InGameProfiler::OnApplicationPause(bool paused) {
  if (m_pause && !paused) m_frameFromBackground = true;
  m_pause = paused;
}

void InGameProfiler::Update() {
  if (m_pause) return;
  const float delta = m_frameFromBackground ? 0.0f : engine::Engine::Get().time().unscaledDeltaTime;
  m_frameFromBackground = false;
  m_fpsCheckTimer += delta;
  m_gameTime += delta;
  ++m_fpsFrameCount;
  if (m_fpsCheckTimer >= m_fpsCheckInterval) {
    if (m_fpsCheckTimer > 0) m_fps = static_cast<float>(m_fpsFrameCount) / m_fpsCheckTimer;
    m_fpsCheckTimer = 0;
    m_fpsFrameCount = 0;
  }
}

}  // namespace harbor::platform
