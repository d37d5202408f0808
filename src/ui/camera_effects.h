// Camera effects: pointer effects drawn by a hidden half-size camera into a texture that the main
// camera's command buffer uses to distort the picture, the full-screen wave distortion of the
// post-processing stack, animated caustics on a renderer, and the player of effect templates.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/command_buffer.h"
#include "engine/component.h"
#include "engine/material.h"
#include "engine/object.h"
#include "engine/particle_system.h"
#include "engine/renderer.h"
#include "engine/task.h"
#include "ui/graphics_settings.h"
#include "views/view_content.h"

namespace harbor::engine {
class ComponentRegistry;
}

namespace harbor::ui {

// Plays, times and stops the particle systems of an effect template; a finished one goes back to
// the object pool.
class EffectPlayer : public engine::Component {
  HARBOR_COMPONENT(EffectPlayer)
 public:
  bool m_recycleWhenComplete = true;
  float m_timer = -1;  // seconds since play, -1 when stopped
  float m_time = -1;   // how long one play lasts; -1 until stopped
  bool m_isPlaying = false;

  void Play();
  void Stop();
  void Update() override;
  const std::vector<engine::Ref<engine::ParticleSystem>>* particleSystems() const {
    return m_particleSystems ? &*m_particleSystems : nullptr;
  }

 private:
  void CollectParticleSystems();

  std::optional<std::vector<engine::Ref<engine::ParticleSystem>>> m_particleSystems;
};

// The hidden camera that renders distortion sources at half the main camera's size.
class DistortionCameraEffect : public engine::Component {
  HARBOR_COMPONENT(DistortionCameraEffect)
 public:
  engine::Ref<engine::Camera> m_cam;
  engine::Ref<engine::Camera> m_mainCam;
  views::AssetReference m_pointerDownAsset;
  views::AssetReference m_pointerDragAsset;
  bool m_pointerDragLoading = false;
  bool m_pointerDragPlaying = false;
  engine::Ref<EffectPlayer> m_pointerDragEffect;

  const std::shared_ptr<engine::RenderTexture>& targetTexture() const { return m_targetTexture; }

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void PlayPointerDown(engine::Vec2 screenPoint);
  void PlayPointerDrag(engine::Vec2 screenPoint);
  void StopPointerDrag();

 private:
  engine::Vec3 WorldPointOf(engine::Vec2 screenPoint) const;
  engine::Task<void> PointerDown(engine::Vec3 localPoint);
  engine::Task<void> PointerDrag(engine::Vec3 worldPoint);

  std::shared_ptr<engine::RenderTexture> m_targetTexture;
};

// On the main camera: while distortion is on, a command buffer before the image effects copies the
// picture and draws it back through the distortion material, which reads the distortion texture.
class CameraPostProcessing : public SwitchablePostProcessing {
  HARBOR_COMPONENT(CameraPostProcessing)
 public:
  static constexpr std::string_view kDistortionTexture = "_DistortionTexture";
  static constexpr std::string_view kTextureFactor = "_TextureFactor";
  static constexpr int kDistortionTempTextureId = 1;  // names "_DistortionTempTextureID"

  engine::Ref<engine::Camera> m_cam;
  engine::Ref<DistortionCameraEffect> m_distortionEffect;
  std::string m_distortionShader = "Hidden/CameraDistortion";
  float m_distortionFactor = 1;

  bool distortion() const override { return m_distortion; }
  void SetDistortion(bool on) override;
  float distortionFactor() const override { return m_distortionFactor; }
  void SetDistortionFactor(float factor) override { m_distortionFactor = factor; }
  const std::shared_ptr<engine::Material>& distortionMaterial() const { return m_distortionMat; }

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Update() override;

 private:
  void SwitchDistortionCamera(bool on);

  bool m_distortion = false;
  std::shared_ptr<engine::Material> m_distortionMat;
  std::shared_ptr<engine::CommandBuffer> m_distortionCommandBuffer;
};

// Settings of the full-screen wave distortion; (x, y) of an offset-scaling scroll per second,
// (z, w) scale.
struct CustomDistortion {
  std::shared_ptr<engine::Texture2D> waveTexture1;
  engine::Color texture1OffsetScaling{0, 0, 1, 1};
  std::shared_ptr<engine::Texture2D> waveTexture2;
  engine::Color texture2OffsetScaling{0, 0, 1, 1};
  float textureFactor = 1;
  void SetTextureFactor(float factor) { textureFactor = factor; }
};

// Sets the "Hidden/Custom/Distortion" sheet for one frame of a camera, so the waves keep their
// world size when the camera zooms and stay fixed to the world as it moves. Vectors are colours
// (r, g, b, a = x, y, z, w).
void RenderCustomDistortion(const CustomDistortion& settings, const engine::Camera& camera, double unscaledTime,
                            engine::Material& sheet);

// An animated caustic texture on one renderer: each texture holds three steps, one per channel.
class CausticEffect : public engine::Component {
  HARBOR_COMPONENT(CausticEffect)
 public:
  engine::Color m_offsetScaling{0, 0, 1, 1};
  float m_fps = 9;
  float m_intensity = 1;
  std::vector<std::shared_ptr<engine::Texture2D>> m_frames;
  engine::Ref<engine::Renderer> m_renderer;
  float m_timer = 0;

  void Start() override;
  void Update() override;
  // Advances the animation by `seconds` and applies it.
  void Advance(float seconds);

 private:
  engine::Material* Block();
};

void RegisterCameraEffects(engine::ComponentRegistry& registry);

}  // namespace harbor::ui
