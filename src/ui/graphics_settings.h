// The player's graphics switches (post-processing, the distortion pass and its strength, global
// shader keywords) applied to the post-processing of the camera in use, and the unscaled shader time.
#pragma once

#include <string_view>

#include "engine/component.h"
#include "engine/object.h"
#include "util/singleton.h"

namespace harbor::ui {

// A camera's post-processing component as the graphics settings switch it: the component itself
// on or off, its distortion pass and the distortion strength. The camera effects implement it and
// hand themselves to GraphicsSettings.SetPostProcessing when they are created.
class SwitchablePostProcessing : public engine::Component {
 public:
  virtual bool distortion() const = 0;
  virtual void SetDistortion(bool on) = 0;
  virtual float distortionFactor() const = 0;
  virtual void SetDistortionFactor(float factor) = 0;
};

class GraphicsSettings : public util::SingletonInSceneDontDestroy<GraphicsSettings> {
  HARBOR_COMPONENT(GraphicsSettings)
 public:
  static constexpr std::string_view kCustomDistortion = "CustomDistortion";
  static constexpr std::string_view kUnscaledTime = "_UnscaledTime";

  // Makes `pp` current and applies the switches to it.
  void SetPostProcessing(SwitchablePostProcessing* pp);
  // Forgets the current component when it is `pp`.
  void UnsetPostProcessing(SwitchablePostProcessing* pp);
  void EnablePostProcess(bool enable);
  // Only while a component is current: "CustomDistortion" stores the distortion switch; any name
  // then re-applies.
  void EnableImageEffect(std::string_view effectName, bool enable);
  // Distortion off; post-processing itself stays as it is.
  void ResetImageEffects();
  void SetCustomDistortionFactor(float factor);
  static void SetShaderKeyword(std::string_view keyword, bool enable);

  SwitchablePostProcessing* postProcessing() const { return m_postProcessing.get(); }
  bool postProcessEnable() const { return m_postProcessEnable; }
  bool distortionEnable() const { return m_distortionEnable; }

  // Publishes the time since start-up that ignores the time scale as "_UnscaledTime".
  void Update() override;

 private:
  void RefreshPostProcessing();

  engine::Ref<SwitchablePostProcessing> m_postProcessing;
  bool m_postProcessEnable = true;
  bool m_distortionEnable = false;
};

void RegisterGraphicsSettings(engine::ComponentRegistry& registry);

}  // namespace harbor::ui
