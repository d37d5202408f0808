/*
 * Sizes and fills the loading background, runs the forced-restart window, and registers the boot
 * components with their fields. LoadingBackground picks its sprites in Awake from the stored
 * island type and the manager's bHasEnteredIsland flag, remembers the names it loaded, and gives
 * just those back in OnDisable. ForceRestartWindow binds its buttons in Awake and takes its
 * content through Open and Init; a click on the main button then quits, or destroys the window and
 * asks ApplicationManager to restart. Texts and the title logo come from BootServices and may be
 * absent, in which case keys are shown and the title keeps its sprite.
 */
#include "boot/boot_screens.h"

#include <algorithm>

#include "boot/application_manager.h"
#include "boot/boot_services.h"
#include "boot/pre_init_view.h"
#include "boot/config/project_config.h"
#include "engine/engine.h"
#include "engine/ui.h"
#include "views/ease_slider.h"

namespace harbor::boot {

// A 1920 × 1080 screen gives 1920 × 960 ÷ 1080 ≈ 1706.7 and so about 1.0998; 1024 × 768 gives 1280
// and so about 0.825. A height of zero or less returns the cap instead of dividing by it.
float LoadingBackground::BackgroundScale(int screenWidth, int screenHeight) {
  if (screenHeight <= 0) return 1.1f;
  const float b = (static_cast<float>(screenWidth) * 960.0f / static_cast<float>(screenHeight)) * 1.1f / 1707.0f;
  return std::min(b, 1.1f);
}

void LoadingBackground::Awake() {
  engine::Engine& engine = engine::Engine::Get();
  engine::Resources& resources = engine.resources();
  const std::string islandType = engine.prefs().GetString("EnterIslandType");
  ApplicationManager* manager = ApplicationManager::Instance.get();
  // The island type is a stored preference, so it counts only once the manager's flag says that an
  // island was entered; without a manager it is ignored.
  const bool entered = manager && manager->bHasEnteredIsland;

  engine::Image* background = m_bgTrans ? m_bgTrans->sceneObject().GetComponent<engine::Image>() : nullptr;
  if (background) {
    std::string sprite;
    // After entry, a matching island type replaces even a sprite the image already has. Otherwise
    // m_bgImageName fills only an empty image; a sprite already there stays and is not recorded
    // for unloading.
    if (entered && islandType == "ocean") sprite = "Loading/loading_ocean";
    else if (entered && islandType == "bana") sprite = "Loading/loading_bana";
    else if (entered && islandType.starts_with("episode")) sprite = "Loading/loading_episode";
    else if (!background->sprite) sprite = m_bgImageName;
    if (!sprite.empty()) {
      background->sprite = resources.LoadSprite(sprite);
      m_loadedBackground = sprite;
    }
  }

  const float b = BackgroundScale(engine.app().screenWidth, engine.app().screenHeight);
  if (m_bgTrans) m_bgTrans->transform().SetLocalScale({b, b, 1});

  if (m_title) {
    const auto& localisation = BootServices::Get().localisation;
    const std::string path = localisation ? localisation->TitleLogo() : std::string();
    if (!path.empty()) {
      m_title->sprite = resources.LoadSprite(path);
      m_loadedTitle = path;
      m_title->SetNativeSize();
    }
    engine::Vec3 scale = m_title->transform().localScale();
    // Both axes take the title's x scale: b = 0.825 turns (2, 2, 1) into (1.65, 1.65, 1). The
    // factor multiplies the current scale, so running this twice would apply it twice.
    m_title->transform().SetLocalScale({b * scale.x, b * scale.x, scale.z});
    if (entered && islandType == "bana") m_title->transform().SetLocalPosition({-350, 0, 0});
  }
}

// Each image drops its sprite before the resource is unloaded, and clearing the name keeps a
// second disable from unloading it again.
void LoadingBackground::OnDisable() {
  engine::Resources& resources = engine::Engine::Get().resources();
  if (!m_loadedBackground.empty()) {
    if (m_bgTrans)
      if (auto* image = m_bgTrans->sceneObject().GetComponent<engine::Image>()) image->sprite.reset();
    resources.UnloadSprite(m_loadedBackground);
    m_loadedBackground.clear();
  }
  if (!m_loadedTitle.empty()) {
    if (m_title) m_title->sprite.reset();
    resources.UnloadSprite(m_loadedTitle);
    m_loadedTitle.clear();
  }
}

void ForceRestartWindow::Awake() {
  if (m_button) m_button->onClick.Add([this] { OnButtonClick(); });
  if (m_btnClose)
    if (auto* close = m_btnClose->GetComponent<engine::Button>()) close->onClick.Add([this] { OnClose(); });
}

void ForceRestartWindow::Start() {
  if (!m_canvasScaler) return;
  const auto& app = engine::Engine::Get().app();
  // The reference height stays 960 and the width follows the screen's aspect ratio: 1920 × 1080
  // gives about 1706.7 × 960.
  m_canvasScaler->referenceResolution = {960.0f * static_cast<float>(app.screenWidth) / static_cast<float>(app.screenHeight),
                                         960.0f};
}

void ForceRestartWindow::Open(const std::string& descKey, bool exitGame, std::function<void()> closeCallback) {
  Init(descKey, exitGame ? ButtonClickType::ExitGame : ButtonClickType::Restart, std::move(closeCallback));
}

void ForceRestartWindow::Init(const std::string& descKey, ButtonClickType bcType, std::function<void()> closeCallback) {
  const auto& texts = BootServices::Get().texts;
  // Without the text service, or for a key it has no text for, the key itself is shown, so the
  // window still works before the texts are loaded.
  auto text = [&](const std::string& key) {
    auto found = texts ? texts->Text(key) : std::nullopt;
    return found ? *found : key;
  };
  if (m_descText) m_descText->text = text(descKey);
  if (m_btnText) m_btnText->text = text(bcType == ButtonClickType::Restart ? "force_restart_btn" : "common_exit_button");
  // This test must come before closeCallback is moved from below. In test mode the close button
  // shows even without a callback, which is why OnClose checks for one.
  if (m_btnClose) m_btnClose->SetActive(closeCallback != nullptr || ProjectConfig::IS_TEST_MODE);
  m_buttonClickType = bcType;
  m_closeCallback = std::move(closeCallback);
  PlayerWindowOpened().Raise(text(descKey));
}

void ForceRestartWindow::OnButtonClick() {
  if (m_buttonClickType == ButtonClickType::ExitGame) {
    ApplicationManager::Exit();
    return;
  }
  // The restart is asked of the manager, not of this window, so nothing after Destroy uses a
  // member.
  engine::Engine::Get().Destroy(&sceneObject());
  if (auto* manager = ApplicationManager::Instance.get()) manager->CheckRemoteHotfixRestart();
}

void ForceRestartWindow::OnClose() {
  // The callback is a member of this window, so it runs before the window is destroyed.
  if (m_closeCallback) m_closeCallback();
  engine::Engine::Get().Destroy(&sceneObject());
}

void RegisterBootComponents(engine::ComponentRegistry& registry) {
  views::RegisterEaseSlider(registry);
  // Only the three configurable strings are registered; run-time state such as bHasEnteredIsland
  // and gameStarted is left out.
  registry.Register<ApplicationManager>()
      .Field("_initScene", &ApplicationManager::_initScene)
      .Field("m_cleanupCacheVersion", &ApplicationManager::m_cleanupCacheVersion)
      .Field("m_autoTestingPrefab", &ApplicationManager::m_autoTestingPrefab);
  registry.Register<PreInitView>()
      .Field("_sliderText", &PreInitView::_sliderText)
      .Field("_slider", &PreInitView::_slider)
      .Field("_errorWindow", &PreInitView::_errorWindow)
      .Field("_mask", &PreInitView::_mask)
      .Field("_retryButton", &PreInitView::_retryButton)
      .Field("_exitButton", &PreInitView::_exitButton);
  registry.Register<PreInitText>().Field("_text", &PreInitText::_text).Field("key", &PreInitText::key);
  registry.Register<LoadingBackground>()
      .Field("m_bgTrans", &LoadingBackground::m_bgTrans)
      .Field("m_title", &LoadingBackground::m_title)
      .Field("m_bgImageName", &LoadingBackground::m_bgImageName);
  registry.Register<ForceRestartWindow>()
      .Field("m_descText", &ForceRestartWindow::m_descText)
      .Field("m_btnText", &ForceRestartWindow::m_btnText)
      .Field("m_btnClose", &ForceRestartWindow::m_btnClose)
      .Field("m_canvasScaler", &ForceRestartWindow::m_canvasScaler)
      .Field("m_button", &ForceRestartWindow::m_button);
}

}  // namespace harbor::boot
