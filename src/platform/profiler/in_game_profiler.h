// InGameProfiler: measures frames per second and unpaused play time, and answers questions about
// the device (memory, processor, graphics, battery, screen, texture formats) and about how a scene
// object is drawn.
#pragma once

#include <optional>
#include <string>

#include "engine/component.h"
#include "engine/object.h"

namespace harbor::engine {
class SceneObject;
}

namespace harbor::platform {

class InGameProfiler : public engine::Component {
  HARBOR_COMPONENT(InGameProfiler)
 public:
  float m_fpsCheckInterval = 1;  // seconds between frame-rate measurements

  // Static figures read the first profiler where they need one (0 without one).
  static float fps();
  static int roundFps();            // fps to the nearest integer, halves to even
  static int gameTime();            // whole seconds of unpaused play
  static float timeSinceStartup();  // real time since start-up when the profiler was created
  static long long monoMemory();    // bytes in use on the native heap, without a collection
  static float monoMemoryInMB();
  static std::string processorType();
  static int systemMem();  // MB
  static int processorCount();
  static int processorFrequency();  // MHz
  static std::string gpu();
  static std::string gpuType();
  static int maxTextureSize();
  struct Resolution {
    int width = 0;
    int height = 0;
  };
  static Resolution resolution();
  static int batteryLevel();  // percent, halves to even; -100 when unknown
  // Bit set of supported ASTC blocks: 0 = 12x12, 1 = 10x10, 2 = 8x8, 3 = 6x6, 4 = 5x5, 5 = 4x4.
  static int astcSupport();

  // For the first renderer in the object or its children (inactive ones too when asked), none
  // when there is none: "go:<name>-mat:null" without a material, else "go:<name>-mat:<material>
  // -shader:<shader> <supported>-tex:<main texture> <w>x<h> <format>" ("null" for a missing part).
  static std::optional<std::string> GetRendererInfo(engine::SceneObject* go, bool includeInactive);
  // The same for the first sprite renderer, with the sprite's texture.
  static std::optional<std::string> GetSpriteRendererInfo(engine::SceneObject* go, bool includeInactive);
  // "go:<name>-tex:<texture> <w>x<h> <format>" for the first UI image with a sprite in the object
  // or its children; "-tex:null" when the sprite has no texture; none when there is no sprite.
  static std::optional<std::string> GetUIAtlasInfo(engine::SceneObject* go, bool includeInactive);
  // Forces a native crash (an access violation), to check the crash reporter.
  [[noreturn]] static void Crash();

  static InGameProfiler* registered() { return s_inst.get(); }

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnApplicationPause(bool paused) override;
  void OnLowMemory() override;
  void OnDestroy() override;

 private:
  static inline engine::Ref<InGameProfiler> s_inst;
  float m_fps = 0;
  float m_fpsCheckTimer = 0;
  int m_fpsFrameCount = 0;
  bool m_pause = false;
  bool m_frameFromBackground = false;
  bool m_watchingLowMemory = false;
  double m_gameTime = 0;
  float m_awakeTime = 0;
};

// The graphics format every engine texture has (8-bit RGBA).
inline constexpr const char* kTextureFormatName = "R8G8B8A8_UNorm";

}  // namespace harbor::platform
