/*
 * Holds the switches for post-processing and distortion and pushes both to the one registered
 * component whenever a switch or the component changes. The switches outlive the component, so a
 * newly set one takes them over at once. Update also publishes the unscaled time to the shaders.
 */
#include "ui/graphics_settings.h"

#include "engine/engine.h"
#include "engine/registry.h"
#include "engine/shader_globals.h"

namespace harbor::ui {

void GraphicsSettings::SetPostProcessing(SwitchablePostProcessing* pp) {
  m_postProcessing = pp;
  RefreshPostProcessing();
}

// Ignores a component that is no longer the current one, so a late call cannot remove its
// successor.
void GraphicsSettings::UnsetPostProcessing(SwitchablePostProcessing* pp) {
  if (pp && m_postProcessing.get() == pp) m_postProcessing.reset();
}

void GraphicsSettings::EnablePostProcess(bool enable) {
  m_postProcessEnable = enable;
  RefreshPostProcessing();
}

// Without a component the request is dropped, not remembered, unlike in EnablePostProcess.
void GraphicsSettings::EnableImageEffect(std::string_view effectName, bool enable) {
  if (!m_postProcessing) return;
  if (effectName == kCustomDistortion) m_distortionEnable = enable;
  RefreshPostProcessing();
}

void GraphicsSettings::ResetImageEffects() {
  m_distortionEnable = false;
  RefreshPostProcessing();
}

// Not stored here: a component set later keeps its own factor.
void GraphicsSettings::SetCustomDistortionFactor(float factor) {
  if (m_postProcessing) m_postProcessing->SetDistortionFactor(factor);
}

void GraphicsSettings::SetShaderKeyword(std::string_view keyword, bool enable) {
  if (enable) {
    engine::Shader::EnableKeyword(keyword);
  } else {
    engine::Shader::DisableKeyword(keyword);
  }
}

void GraphicsSettings::RefreshPostProcessing() {
  SwitchablePostProcessing* pp = m_postProcessing.get();
  if (!pp) return;
  pp->SetEnabled(m_postProcessEnable);
  pp->SetDistortion(m_distortionEnable);
}

void GraphicsSettings::Update() {
  engine::Shader::SetGlobalFloat(kUnscaledTime, static_cast<float>(engine::Engine::Get().time().unscaledTime));
}

void RegisterGraphicsSettings(engine::ComponentRegistry& registry) { registry.Register<GraphicsSettings>(); }

}  // namespace harbor::ui
