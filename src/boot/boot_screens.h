// The other boot screens: the loading background, sized to the screen and following where the
// player entered, and the forced-restart window that the error monitor opens.
#pragma once

#include <functional>
#include <string>

#include "engine/component.h"
#include "engine/object.h"
#include "monitor/restart_prompt.h"

namespace harbor::engine {
class Button;
class CanvasScaler;
class ComponentRegistry;
class Image;
class RectTransform;
class SceneObject;
class Text;
}  // namespace harbor::engine

namespace harbor::boot {

class LoadingBackground : public engine::Component {
  HARBOR_COMPONENT(LoadingBackground)
 public:
  engine::Ref<engine::RectTransform> m_bgTrans;
  engine::Ref<engine::Image> m_title;
  std::string m_bgImageName;

  void Awake() override;
  void OnDisable() override;
  // (screen width × 960 ÷ screen height) × 1.1 ÷ 1707, at most 1.1.
  static float BackgroundScale(int screenWidth, int screenHeight);

 private:
  std::string m_loadedBackground;
  std::string m_loadedTitle;
};

enum class ButtonClickType : int { Restart = 0, ExitGame = 1 };

class ForceRestartWindow : public engine::Component, public monitor::RestartPrompt {
  HARBOR_COMPONENT(ForceRestartWindow)
 public:
  engine::Ref<engine::Text> m_descText;
  engine::Ref<engine::Text> m_btnText;
  engine::Ref<engine::SceneObject> m_btnClose;
  engine::Ref<engine::CanvasScaler> m_canvasScaler;
  engine::Ref<engine::Button> m_button;  // the main button, bound to OnButtonClick
  std::function<void()> m_closeCallback;
  ButtonClickType m_buttonClickType = ButtonClickType::Restart;

  void Awake() override;
  void Start() override;
  void Init(const std::string& descKey, ButtonClickType bcType, std::function<void()> closeCallback);
  void Open(const std::string& descKey, bool exitGame, std::function<void()> closeCallback) override;
  void OnButtonClick();
  void OnClose();
};

// Registers every boot component with the registry, so templates and scenes can place them.
void RegisterBootComponents(engine::ComponentRegistry& registry);

}  // namespace harbor::boot
