/*
 * Plays particle effects at the pointer, distorts the camera picture and animates a caustic
 * material. CameraPostProcessing switches a DistortionCameraEffect on and off; while enabled, that
 * component renders its own camera into a temporary texture, which the post processing passes to
 * its material every frame. Pointer effects are loaded from the pool in tasks and run through
 * EffectPlayer, which stops them after their longest particle system. RenderCustomDistortion and
 * CausticEffect work apart from these and only set material values.
 */
#include "ui/camera_effects.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/registry.h"
#include "engine/scene_object.h"
#include "views/game_object_pool.h"

namespace harbor::ui {
namespace {

float UnscaledDelta() { return engine::Engine::Get().time().unscaledDeltaTime; }

}  // namespace

// ---- EffectPlayer ----

void EffectPlayer::CollectParticleSystems() {
  // Play calls this while no list is held. An object without particle systems gets an empty list
  // and a play time of 0, so the next Update ends its play.
  std::vector<engine::ParticleSystem*> found;
  sceneObject().GetComponentsInChildren(found);
  m_particleSystems.emplace(found.begin(), found.end());
  // One play lasts as long as the longest system; a looping one plays until stopped.
  m_time = 0;
  for (const engine::ParticleSystem* system : found) {
    if (system->loop) {
      // One looping system outweighs all durations: with systems of 1 s and 3 s and a looping one
      // the time is -1, which Update takes as endless.
      m_time = -1;
      break;
    }
    m_time = std::max(m_time, system->duration);
  }
}

void EffectPlayer::Play() {
  if (!m_particleSystems) CollectParticleSystems();
  // A second Play during a running one neither restarts the systems nor resets the timer.
  if (m_isPlaying) return;
  m_isPlaying = true;
  m_timer = 0;
  for (const auto& system : *m_particleSystems)
    if (system) system->Play();
}

void EffectPlayer::Stop() {
  if (m_particleSystems)
    for (const auto& system : *m_particleSystems)
      if (system) system->Stop();
  m_isPlaying = false;
  m_timer = -1;
  // Recycling comes last, after the state is reset, so that the object taken from the pool again
  // is not refused by the m_isPlaying check in Play.
  if (m_recycleWhenComplete) views::RecycleToPool(&sceneObject());
}

void EffectPlayer::Update() {
  if (!m_isPlaying || m_time < 0) return;
  m_timer += UnscaledDelta();
  if (m_timer >= m_time) Stop();
}

// ---- DistortionCameraEffect ----

void DistortionCameraEffect::OnEnable() {
  if (!m_cam || !m_mainCam) return;
  m_cam->SetEnabled(true);
  // Half the width and half the height: a main camera of 1920x1080 gives a 960x540 texture, a
  // quarter of the pixels. WorldPointOf relies on the same factor.
  m_targetTexture = engine::RenderTexture::GetTemporary(m_mainCam->pixelWidth() / 2, m_mainCam->pixelHeight() / 2, 24,
                                                        engine::RenderTextureFormat::Default);
  m_cam->targetTexture = m_targetTexture;
}

void DistortionCameraEffect::OnDisable() {
  // The camera is switched off and lets go of the texture before it is released, since a temporary
  // texture may be handed to someone else afterwards.
  if (m_cam) {
    m_cam->SetEnabled(false);
    m_cam->targetTexture.reset();
  }
  engine::RenderTexture::ReleaseTemporary(std::move(m_targetTexture));
  m_targetTexture.reset();
}

// Follows the main camera's zoom and clip planes each frame, so that both pictures keep covering
// the same extent.
void DistortionCameraEffect::Update() {
  if (!m_cam || !m_mainCam) return;
  m_cam->orthographicSize = m_mainCam->orthographicSize;
  m_cam->nearClipPlane = m_mainCam->nearClipPlane;
  m_cam->farClipPlane = m_mainCam->farClipPlane;
}

// Callers must have checked m_cam. A pointer at (800, 600) is looked up at (400, 300), at a depth
// 0.1 beyond the near plane so that the point falls inside the visible range.
engine::Vec3 DistortionCameraEffect::WorldPointOf(engine::Vec2 screenPoint) const {
  // The distortion camera renders at half size, so the screen point is halved.
  return m_cam->ScreenToWorldPoint({screenPoint.x * 0.5f, screenPoint.y * 0.5f, m_cam->nearClipPlane + 0.1f});
}

void DistortionCameraEffect::PlayPointerDown(engine::Vec2 screenPoint) {
  if (!m_cam || !m_cam->enabled()) return;
  // The point is stored relative to the camera because loading may take several frames; if the
  // camera moves meanwhile, the effect still appears where the pointer went down on the screen.
  const engine::Vec3 local = m_cam->sceneObject().transform().InverseTransformPoint(WorldPointOf(screenPoint));
  engine::Engine::Get().StartTask(PointerDown(local), this, "PlayPointerDown");
}

engine::Task<void> DistortionCameraEffect::PointerDown(engine::Vec3 localPoint) {
  auto load = views::LoadFromPool(m_pointerDownAsset, engine::Ref<engine::SceneObject>(&m_cam->sceneObject()), localPoint);
  engine::Ref<engine::SceneObject> effect = co_await load;
  if (!effect) co_return;
  effect->transform().SetLocalPosition(localPoint);
  if (EffectPlayer* player = effect->GetComponent<EffectPlayer>()) player->Play();
}

void DistortionCameraEffect::PlayPointerDrag(engine::Vec2 screenPoint) {
  if (!m_cam || !m_cam->enabled()) return;
  // Set before the task starts, as PointerDrag reads the flag when its effect is ready.
  m_pointerDragPlaying = true;
  engine::Engine::Get().StartTask(PointerDrag(WorldPointOf(screenPoint)), this, "PlayPointerDrag");
}

// One drag effect is shared by all drag calls. The first call loads it, and calls arriving
// meanwhile wait on m_pointerDragLoading instead of loading a second one; afterwards each only
// moves the effect to its own point. If the load fails, the flag is already cleared and a waiting
// call tries again.
engine::Task<void> DistortionCameraEffect::PointerDrag(engine::Vec3 worldPoint) {
  while (m_pointerDragLoading) co_await engine::NextFrame{};
  if (!m_pointerDragEffect) {
    m_pointerDragLoading = true;
    auto load = views::LoadFromPool(m_pointerDragAsset, engine::Ref<engine::SceneObject>(), worldPoint);
    engine::Ref<engine::SceneObject> effect = co_await load;
    m_pointerDragLoading = false;
    if (!effect) co_return;
    if (auto* system = effect->GetComponentInChildren<engine::ParticleSystem>()) {
      system->simulationSpace = engine::ParticleSystemSimulationSpace::Custom;
      // Simulating in the distortion camera's space makes particles already emitted move along
      // with that camera.
      system->customSimulationSpace = engine::Ref<engine::SceneObject>(&m_cam->sceneObject());
    }
    m_pointerDragEffect = engine::Ref<EffectPlayer>(effect->GetComponent<EffectPlayer>());
  }
  if (!m_pointerDragEffect) co_return;
  m_pointerDragEffect->sceneObject().transform().SetPosition(worldPoint);
  // StopPointerDrag may have run while the effect was loading, so the current flag decides, not
  // the call that started this task.
  if (m_pointerDragPlaying) m_pointerDragEffect->Play();
  else m_pointerDragEffect->Stop();
}

void DistortionCameraEffect::StopPointerDrag() {
  m_pointerDragPlaying = false;
  if (m_pointerDragEffect) m_pointerDragEffect->Stop();
}

// ---- CameraPostProcessing ----

void CameraPostProcessing::Awake() {
  m_distortionMat = std::make_shared<engine::Material>(m_distortionShader);
  m_distortionMat->name = "CPP-distortion";
  // A camera assigned in the data wins; otherwise the one on the same object is used.
  if (!m_cam) m_cam = engine::Ref<engine::Camera>(sceneObject().GetComponent<engine::Camera>());
  if (GraphicsSettings::Instance) GraphicsSettings::Instance->SetPostProcessing(this);
}

void CameraPostProcessing::SetDistortion(bool on) {
  // Returning on an unchanged state keeps the command buffer from being added to the camera twice.
  if (on == m_distortion) return;
  m_distortion = on;
  // The distortion camera runs only if distortion is wanted and this component is enabled. When it
  // is enabled later, OnEnable applies the remembered m_distortion.
  SwitchDistortionCamera(on && enabled());
  if (!m_cam) return;
  if (on) {
    m_distortionCommandBuffer = std::make_shared<engine::CommandBuffer>();
    m_distortionCommandBuffer->name = "distortion";
    const engine::RenderTargetIdentifier temp{kDistortionTempTextureId}, active{};
    m_distortionCommandBuffer->GetTemporaryRT(kDistortionTempTextureId, m_cam->pixelWidth(), m_cam->pixelHeight(), 0);
    // A pass cannot read the target it draws to, so the picture is copied to the temporary texture
    // and drawn back through the distortion material.
    m_distortionCommandBuffer->Blit(active, temp);
    m_distortionCommandBuffer->Blit(temp, active, m_distortionMat);
    m_cam->AddCommandBuffer(engine::CameraEvent::BeforeImageEffects, m_distortionCommandBuffer);
  } else if (m_distortionCommandBuffer) {
    // Removal needs the same buffer that was added, which is why it is kept in a member.
    m_cam->RemoveCommandBuffer(engine::CameraEvent::BeforeImageEffects, m_distortionCommandBuffer);
    m_distortionCommandBuffer.reset();
  }
}

void CameraPostProcessing::SwitchDistortionCamera(bool on) {
  if (m_distortionEffect) m_distortionEffect->SetEnabled(on);
}

void CameraPostProcessing::OnEnable() { SwitchDistortionCamera(m_distortion); }
void CameraPostProcessing::OnDisable() { SwitchDistortionCamera(false); }

void CameraPostProcessing::OnDestroy() {
  if (GraphicsSettings::Instance) GraphicsSettings::Instance->UnsetPostProcessing(this);
}

void CameraPostProcessing::Update() {
  if (!m_distortion) return;
  m_distortionMat->SetFloat(kTextureFactor, m_distortionFactor);
  // The effect takes a new texture each time it is enabled and has none while disabled, so the
  // material is given the current one every frame.
  if (m_distortionEffect && m_distortionEffect->targetTexture())
    m_distortionMat->SetTexture(kDistortionTexture, m_distortionEffect->targetTexture()->texture);
}

// ---- CustomDistortion ----

void RenderCustomDistortion(const CustomDistortion& settings, const engine::Camera& camera, double unscaledTime,
                            engine::Material& sheet) {
  sheet.shader = "Hidden/Custom/Distortion";
  const float s = camera.orthographicSize, a = camera.aspect(), t = static_cast<float>(unscaledTime);
  const engine::Vec3 p = camera.sceneObject().transform().position();
  // The camera position in units of the visible size, shifted by half: with s = 5, a = 2 and p.x =
  // 10 the view is 20 wide and the offset is 10 / 20 - 0.5 = 0.
  sheet.SetColor("_CameraOffset", {p.x / (2 * s * a) - 0.5f, p.y / (2 * s) - 0.5f, 0, 0});
  // k is the zoom relative to a half height of 4.9. At s = 9.8 it is 2: the texture scale doubles
  // and the strength below is halved, so the waves keep their size in the world.
  const float k = s / 4.9f;
  // r and g are scroll speeds per second and become the offset; b and a are scales, with the width
  // also multiplied by the aspect ratio.
  auto scroll = [&](engine::Color v) { return engine::Color{v.r * t - 0.5f, v.g * t - 0.5f, k * a * v.b, k * v.a}; };
  // Built on the first call and shared by later ones; it stands in when no first wave texture is
  // set.
  static const auto black = [] {
    auto texture = std::make_shared<engine::Texture2D>();
    texture->name = "Black";
    texture->width = texture->height = 1;
    texture->pixels = {0, 0, 0, 255};
    return texture;
  }();
  sheet.SetTexture("_Texture1", settings.waveTexture1 ? settings.waveTexture1 : black);
  sheet.SetColor("_Texture1_ST", scroll(settings.texture1OffsetScaling));
  if (settings.waveTexture2) {
    sheet.EnableKeyword("_SECOND_WAVE_TEXTURE");
    sheet.SetTexture("_Texture2", settings.waveTexture2);
    sheet.SetColor("_Texture2_ST", scroll(settings.texture2OffsetScaling));
  } else {
    // The sheet may still carry the keyword from an earlier call, so it has to be switched off
    // explicitly.
    sheet.DisableKeyword("_SECOND_WAVE_TEXTURE");
  }
  sheet.SetFloat("_TextureFactor", settings.textureFactor / k);
}

// ---- CausticEffect ----

engine::Material* CausticEffect::Block() {
  // The renderer is looked up once and kept; an object without one yields null, which Start and
  // Advance check.
  if (!m_renderer) m_renderer = engine::Ref<engine::Renderer>(sceneObject().GetComponent<engine::Renderer>());
  return m_renderer ? m_renderer->material() : nullptr;
}

void CausticEffect::Start() {
  if (engine::Material* block = Block()) {
    block->SetColor("_CausticTexSettings", m_offsetScaling);
    block->SetColor("_Lerp", {1, 1, 1, 1});
  }
}

void CausticEffect::Update() { Advance(UnscaledDelta()); }

void CausticEffect::Advance(float seconds) {
  engine::Material* block = Block();
  // Must come before the divisions: no frames would make the fmod divisor 0, and m_fps divides
  // directly.
  if (m_frames.empty() || !block || m_fps <= 0) return;
  m_timer += seconds;
  const float d = 1.0f / m_fps;
  // Each frame lasts three steps of d seconds. With 4 frames at 10 fps, d is 0.1 and the cycle 1.2
  // s. At a timer of 0.75, c is 7, so frame 7 / 3 = 2 is shown with step 1, and _Lerp becomes {1,
  // 2, 0.5, m_intensity}, the third value being the progress within the step.
  const float tau = std::fmod(m_timer, 3.0f * static_cast<float>(m_frames.size()) * d);
  const int c = static_cast<int>(std::floor(tau / d));
  const float step = static_cast<float>(c % 3);
  // The modulo keeps the index in range if rounding lifts c to the full count of steps.
  block->SetTexture("_CausticTex", m_frames[static_cast<std::size_t>(c / 3) % m_frames.size()]);
  block->SetColor("_Lerp", {step, step + 1, (tau - static_cast<float>(c) * d) / d, m_intensity});
}

void RegisterCameraEffects(engine::ComponentRegistry& registry) {
  registry.Register<EffectPlayer>().Field("m_recycleWhenComplete", &EffectPlayer::m_recycleWhenComplete);
  // The asset references are read by views::ReadAssetReference through FieldWith, and its result
  // is returned to the registry. The field names are the keys used in the data, so renaming a
  // member must leave the string alone.
  registry.Register<DistortionCameraEffect>()
      .Field("m_cam", &DistortionCameraEffect::m_cam)
      .Field("m_mainCam", &DistortionCameraEffect::m_mainCam)
      .FieldWith("m_pointerDownAsset",
                 [](DistortionCameraEffect& effect, const rapidjson::Value& v, engine::TemplateContext&) {
                   return views::ReadAssetReference(v, effect.m_pointerDownAsset);
                 })
      .FieldWith("m_pointerDragAsset",
                 [](DistortionCameraEffect& effect, const rapidjson::Value& v, engine::TemplateContext&) {
                   return views::ReadAssetReference(v, effect.m_pointerDragAsset);
                 });
  registry.Register<CameraPostProcessing>()
      .Field("m_cam", &CameraPostProcessing::m_cam)
      .Field("m_distortionEffect", &CameraPostProcessing::m_distortionEffect)
      .Field("m_distortionShader", &CameraPostProcessing::m_distortionShader)
      .Field("m_distortionFactor", &CameraPostProcessing::m_distortionFactor);
  registry.Register<CausticEffect>()
      .Field("m_offsetScaling", &CausticEffect::m_offsetScaling)
      .Field("m_frames", &CausticEffect::m_frames)
      .Field("m_fps", &CausticEffect::m_fps)
      .Field("m_intensity", &CausticEffect::m_intensity)
      .Field("m_renderer", &CausticEffect::m_renderer);
}

}  // namespace harbor::ui
