/*
 * Measures frame rate and play time per frame, and answers static queries about the device and
 * about how objects are drawn. The first profiler to wake registers itself in s_inst, and the
 * timing queries read that one; device queries go to the current engine's application info instead
 * and need no profiler. Pause events and Update share two flags, so time spent in the background
 * stays out of both measurements. Values fall back to zero, empty or "unknown" results when their
 * source is absent.
 */
#include "platform/profiler/in_game_profiler.h"

#include <malloc.h>

#include <cmath>
#include <csignal>
#include <cstddef>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/renderer.h"
#include "engine/scene_object.h"
#include "engine/ui.h"
#include "platform/analytics/firebase_manager.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HARBOR_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Nested rather than joined to the line above with &&, because a preprocessor without
// __has_feature could not parse the call.
#define HARBOR_SANITIZER_HEAP 1
#endif
#endif
#ifdef HARBOR_SANITIZER_HEAP
// From the sanitizer runtime (its header does not ship with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace harbor::platform {
namespace {

// Null while no engine is current, which is why the device queries below test it before reading.
const engine::ApplicationInfo* App() {
  engine::Engine* engine = engine::Engine::Current();
  return engine ? &engine->app() : nullptr;
}

// Rounds to the nearest integer, halves to the even neighbour.
int RoundHalfEven(double value) { return static_cast<int>(std::nearbyint(value)); }

// For example "bark 256x128 R8G8B8A8_UNorm".
std::string TextureText(const std::shared_ptr<engine::Texture2D>& texture) {
  if (!texture) return "null";
  return texture->name + " " + std::to_string(texture->width) + "x" + std::to_string(texture->height) + " " +
         kTextureFormatName;
}

// The software renderer draws every named shader; a material without one draws nothing.
std::string ShaderText(const engine::Material& material) {
  if (material.shader.empty()) return "null";
  return material.shader + " True";
}

std::string MaterialText(const engine::Material& material, const std::shared_ptr<engine::Texture2D>& texture) {
  return "-mat:" + material.name + "-shader:" + ShaderText(material) +
         "-tex:" + TextureText(texture);
}

}  // namespace

float InGameProfiler::fps() { return s_inst ? s_inst->m_fps : 0; }
int InGameProfiler::roundFps() { return RoundHalfEven(fps()); }
// The cast drops the fraction: 59.9 seconds reads as 59.
int InGameProfiler::gameTime() { return s_inst ? static_cast<int>(s_inst->m_gameTime) : 0; }
float InGameProfiler::timeSinceStartup() { return s_inst ? s_inst->m_awakeTime : 0; }

long long InGameProfiler::monoMemory() {
#ifdef HARBOR_SANITIZER_HEAP
  // A sanitizer's allocator replaces malloc's, whose figures then read 0.
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
  // mallinfo2 reports in size_t, where the int fields of the older mallinfo wrap on large heaps.
  return static_cast<long long>(mallinfo2().uordblks);
#endif
}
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
  // A level of 0.125 gives 12.5 and rounds to 12; the missing-engine level of -1 gives -100.
  return RoundHalfEven(level * 100.0);
}

int InGameProfiler::astcSupport() {
  if (!App()) return 0;
  // The position in this array is the bit number, so reordering it changes the meaning of the
  // result.
  const char* blocks[] = {"12x12", "10x10", "8x8", "6x6", "5x5", "4x4"};
  // Commas at both ends let the first and last entries match like the others, as whole names.
  // "4x4,8x8" becomes ",4x4,8x8," and sets bits 5 and 2, giving 36. An entry with a space beside
  // its comma would not match.
  const std::string list = "," + App()->supportedAstcBlocks + ",";
  int bits = 0;
  for (int bit = 0; bit < 6; ++bit)
    if (list.find(std::string(",") + blocks[bit] + ",") != std::string::npos) bits |= 1 << bit;
  return bits;
}

std::optional<std::string> InGameProfiler::GetRendererInfo(engine::SceneObject* go, bool includeInactive) {
  engine::Renderer* renderer = go ? go->GetComponentInChildren<engine::Renderer>(includeInactive) : nullptr;
  if (!renderer) return std::nullopt;
  // Names the object that holds the renderer, which may be a child of the one passed in.
  const std::string prefix = "go:" + renderer->sceneObject().name();
  const engine::Material* material = renderer->sharedMaterial.get();
  if (!material) return prefix + "-mat:null";
  return prefix + MaterialText(*material, material->mainTexture());
}

std::optional<std::string> InGameProfiler::GetSpriteRendererInfo(engine::SceneObject* go, bool includeInactive) {
  engine::SpriteRenderer* renderer = go ? go->GetComponentInChildren<engine::SpriteRenderer>(includeInactive) : nullptr;
  if (!renderer) return std::nullopt;
  const std::string prefix = "go:" + renderer->sceneObject().name();
  // The texture comes from the sprite, not from the material's main texture, so it can still be
  // reported when the material is missing.
  const auto texture = renderer->sprite ? renderer->sprite->texture : nullptr;
  if (!renderer->sharedMaterial) return prefix + "-mat:null-shader:null-tex:" + TextureText(texture);
  return prefix + MaterialText(*renderer->sharedMaterial, texture);
}

std::optional<std::string> InGameProfiler::GetUIAtlasInfo(engine::SceneObject* go, bool includeInactive) {
  engine::Image* image = go ? go->GetComponentInChildren<engine::Image>(includeInactive) : nullptr;
  if (!image || !image->sprite) return std::nullopt;
  const std::string name = image->sceneObject().name();
  return "go:" + name + "-tex:" + TextureText(image->sprite->texture);
}

void InGameProfiler::Crash() {
  // A write through a null pointer, as a native crash in the field would be; volatile keeps the
  // compiler from proving it away.
  volatile int* nowhere = nullptr;
  *nowhere = 0;
  // Reached only if the write does not fault; it keeps the promise of [[noreturn]].
  std::abort();
}

void InGameProfiler::Awake() {
  engine::Engine& engine = engine::Engine::Get();
  // A later profiler still measures for itself, but the static figures keep reading the first.
  // Only a profiler on a root object asks to survive scene loads.
  if (!s_inst) {
    s_inst = this;
    if (!transform().parent()) engine.MarkSurviveSceneLoads(sceneObject());
  }
  m_awakeTime = static_cast<float>(engine.time().realtimeSinceStartup);
}

void InGameProfiler::Start() { m_watchingLowMemory = true; }

void InGameProfiler::OnLowMemory() {
  // Warnings that arrive before Start or after OnDestroy are ignored.
  if (!m_watchingLowMemory) return;
  engine::Log::Warning("Low memory warning received.");
  FirebaseManager::Instance().CrashlyticsLog("Low memory warning received.");
}

void InGameProfiler::OnDestroy() {
  m_watchingLowMemory = false;
  // Destroying a second profiler must not unregister the first. Once the registered one goes, the
  // timing figures read 0 until another profiler wakes; one already awake does not take over.
  if (s_inst.get() == this) s_inst.reset();
}

void InGameProfiler::OnApplicationPause(bool paused) {
  // Set only on a real change from paused to running, so a resume event without a pause before it
  // costs no frame time.
  if (m_pause && !paused) m_frameFromBackground = true;
  m_pause = paused;
}

void InGameProfiler::Update() {
  if (m_pause) return;
  // The first frame after a resume may carry the whole stay in the background as its delta. It
  // counts as zero time, though still as a frame.
  const float delta = m_frameFromBackground ? 0.0f : engine::Engine::Get().time().unscaledDeltaTime;
  m_frameFromBackground = false;
  m_fpsCheckTimer += delta;
  m_gameTime += delta;
  ++m_fpsFrameCount;
  if (m_fpsCheckTimer >= m_fpsCheckInterval) {
    // Divides by the time actually elapsed, not by the interval, so overshoot does not skew the
    // rate: 32 frames over 1.0 s give 32, and 30 over 1.25 s give 24. With an interval of 0 the
    // check passes even on a zero delta; the guard then avoids a division by zero and keeps the
    // last rate.
    if (m_fpsCheckTimer > 0) m_fps = static_cast<float>(m_fpsFrameCount) / m_fpsCheckTimer;
    m_fpsCheckTimer = 0;
    m_fpsFrameCount = 0;
  }
}

}  // namespace harbor::platform
