/*
 * Drives the loading view: UpdateState sets the status line and resets the bar for the states that
 * have a text, UpdateProgress fills both during a download, and the error window waits for Retry
 * or Exit. Both buttons lead to ApplicationManager, Retry for another hotfix check and Exit to
 * quit. Two static events let listeners follow without a reference to the view. Scene references
 * that are not assigned are skipped, so a partly wired view still tracks its state.
 */
#include "boot/pre_init_view.h"

#include <cmath>
#include <cstdio>

#include "boot/application_manager.h"
#include "boot/pre_init_localization.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "util/string_helper.h"
#include "views/ease_slider.h"

namespace harbor::boot {
namespace {

constexpr float kWindowTweenSeconds = 1.0f / 6.0f;

std::string OneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

std::string_view PreInitStateName(PreInitState state) {
  switch (state) {
    case PreInitState::None: return "None";
    case PreInitState::BeginInit: return "BeginInit";
    case PreInitState::CheckGrayRelease: return "CheckGrayRelease";
    case PreInitState::CheckUpdate: return "CheckUpdate";
    case PreInitState::DownLoadUpdate: return "DownLoadUpdate";
    case PreInitState::HotfixFinish: return "HotfixFinish";
    case PreInitState::SwitchScene: return "SwitchScene";
  }
  // Reached only by a value that is none of the enumerators.
  return "Unknown";
}

engine::Event<const std::string&>& PlayerWindowOpened() {
  // Built on the first call, so listeners may subscribe even during static initialisation.
  static engine::Event<const std::string&> event;
  return event;
}

engine::Event<PreInitState>& PreInitView::StateChanged() {
  static engine::Event<PreInitState> event;
  return event;
}

void PreInitView::Awake() {
  if (_retryButton) _retryButton->onClick.Add([this] { OnRetryBtnClick(); });
  if (_exitButton) _exitButton->onClick.Add([this] { OnExitBtnClick(); });
}

void PreInitView::SetStatus(const std::string& text) {
  if (_sliderText) _sliderText->text = text;
}

void PreInitView::SetBar(float value) {
  if (_slider) _slider->SetValue(value);
}

void PreInitView::UpdateState(PreInitState state) {
  if (state == _state) return;
  // Stored before the event is raised, so a listener that calls back with the same state returns
  // at once. Listeners run before the bar and status line change.
  _state = state;
  engine::Log::Info("[PreInitView]Update state -> " + std::string(PreInitStateName(state)));
  StateChanged().Raise(state);
  switch (state) {
    case PreInitState::None:
    // Bar and text stay as they are here; UpdateProgress sets both once figures arrive.
    case PreInitState::DownLoadUpdate: break;
    case PreInitState::BeginInit:
      SetBar(0);
      SetStatus("");
      break;
    case PreInitState::CheckGrayRelease:
      SetBar(0);
      // The arguments are the step and the number of steps, here 1 of 3.
      SetStatus(PreInitLocalization::GetText("initialize_init_desc", {"1", "3"}));
      break;
    case PreInitState::CheckUpdate:
      SetBar(0);
      SetStatus(PreInitLocalization::GetText("initialize_init_desc", {"2", "3"}));
      break;
    case PreInitState::HotfixFinish:
      SetStatus(PreInitLocalization::GetText("initialize_init_desc", {"3", "3"}));
      SetBar(0);
      break;
    case PreInitState::SwitchScene:
      SetStatus(PreInitLocalization::GetText("initialize_init_finish"));
      SetBar(0);
      break;
  }
}

void PreInitView::UpdateProgress(float fProgress, double flTotalInBytes) {
  SetBar(fProgress);
  std::string unit;
  const double size = util::GetFormatedDownloadSize(flTotalInBytes, unit);
  // Read after SetBar and from the slider instead of fProgress, so the amount agrees with the
  // value the bar displays. A size of 50 at a displayed 0.5 gives "25.0" and "50.0".
  const double shown = _slider ? _slider->GetValueForDisplay() : 0.0;
  SetStatus(PreInitLocalization::GetText("init_download", {OneDecimal(size * shown), OneDecimal(size), unit}));
}

void PreInitView::OpenNetworkErrorWindow() {
  engine::Tweens& tweens = engine::Engine::Get().tweens();
  if (_errorWindow) tweens.Scale(_errorWindow->transform(), {1, 1, 1}, kWindowTweenSeconds);
  if (_mask) tweens.Color(*_mask, {0, 0, 0, 0.7f}, kWindowTweenSeconds);
  // The message goes to the listeners only; the window's own text is not set here.
  PlayerWindowOpened().Raise(PreInitLocalization::GetText("network_error_desc"));
}

void PreInitView::OnRetryBtnClick() {
  if (_errorWindow) _errorWindow->transform().SetLocalScale({0, 0, 0});
  if (_mask) engine::Engine::Get().tweens().Color(*_mask, {0, 0, 0, 0}, kWindowTweenSeconds);
  if (auto* manager = ApplicationManager::Instance.get()) manager->CheckRemoteHotfixRestart();
}

void PreInitView::OnExitBtnClick() { ApplicationManager::Exit(); }

void PreInitText::Awake() {
  // An empty key keeps the text the component already has.
  if (_text && !key.empty()) _text->text = PreInitLocalization::GetText(key);
}

}  // namespace harbor::boot
