// The pre-init loading view: progress bar, status line and the network-error window with Retry
// and Exit, and PreInitText, a text that shows a pre-init text key.
#pragma once

#include <string>

#include "boot/pre_init_state.h"
#include "engine/component.h"
#include "engine/event.h"
#include "engine/object.h"

namespace harbor::engine {
class Button;
class Image;
class SceneObject;
class Text;
}  // namespace harbor::engine
namespace harbor::views {
class EaseSlider;
}

namespace harbor::boot {

class PreInitView : public engine::Component {
  HARBOR_COMPONENT(PreInitView)
 public:
  engine::Ref<engine::Text> _sliderText;
  engine::Ref<views::EaseSlider> _slider;
  engine::Ref<engine::SceneObject> _errorWindow;
  engine::Ref<engine::Image> _mask;
  engine::Ref<engine::Button> _retryButton;
  engine::Ref<engine::Button> _exitButton;
  PreInitState _state = PreInitState::None;

  void Awake() override;

  // Raised on every shown state change, for the terminal status of the headless client.
  static engine::Event<PreInitState>& StateChanged();

  // Shows a state once; the state already shown changes nothing.
  void UpdateState(PreInitState state);
  void UpdateProgress(float fProgress, double flTotalInBytes);
  void OpenNetworkErrorWindow();
  void OnRetryBtnClick();
  void OnExitBtnClick();

 private:
  void SetStatus(const std::string& text);
  void SetBar(float value);
};

class PreInitText : public engine::Component {
  HARBOR_COMPONENT(PreInitText)
 public:
  engine::Ref<engine::Text> _text;
  std::string key;
  void Awake() override;
};

// Raised when a boot window opens that waits for the player (the network-error window, the
// forced-restart window), with the message it shows; the headless client stops on it.
engine::Event<const std::string&>& PlayerWindowOpened();

}  // namespace harbor::boot
