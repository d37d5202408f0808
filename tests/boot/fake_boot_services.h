// Stand-ins for every seam of the boot flow, each step a test-set callback; an empty one does
// nothing, or succeeds at once where a result is due. Install() puts them in BootServices and
// sends game events to `sendBIInfo`.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "boot/boot_services.h"
#include "engine/engine.h"
#include "support/callback_reporter.h"

namespace harbor::boot {

struct FakeBootServices {
  using ResultCallback = ContentUpdate::ResultCallback;
  using ProgressCallback = ContentUpdate::ProgressCallback;
  using State = LuaBuild::State;

  // A coroutine lambda keeps its captures in the function stored here, not in its task. Replacing
  // the callback or calling Reset() while such a task is suspended leaves it with captures that no
  // longer exist.
  std::function<engine::Task<void>()> initializeContent;
  std::function<engine::Task<void>()> checkRemoteHotfixFolder;
  std::function<void()> contentInit;
  // The callback must call the function it is given to deliver a result. When empty, success is
  // reported at once.
  std::function<engine::Task<void>(ResultCallback)> updateCatalog;
  // When empty, each label has 0 bytes to download.
  std::function<engine::Task<long long>(std::string label)> downloadSize;
  // When empty, success is reported without a single progress call.
  std::function<engine::Task<void>(std::vector<std::string>, ResultCallback, ProgressCallback)> tryDownload;
  // Replaces scene loading completely, so it must call `loaded` itself once the scene counts as
  // loaded.
  std::function<void(const std::string& scene, std::function<void()> loaded)> loadScene;
  std::function<std::string()> getLatestVersionInCache;
  // When empty, any two versions compare as equal (0).
  std::function<int(const std::string&, const std::string&)> compareVersion;
  std::function<void()> deleteCatalogCache;
  std::function<void()> clearCache;

  // An exception among the steps with a result: when empty, the start reports false, not success.
  std::function<bool()> luaInit;
  std::function<void()> luaMarkOutOfDate;
  std::function<void()> luaClearComponentsUpdate;
  std::function<void(bool)> luaApplicationFocus;
  std::function<void(bool)> luaApplicationPause;
  // When empty, the state is NotStarted, and the two questions below are answered with false.
  std::function<State()> luaBuildState;
  std::function<bool()> luaOutOfDate;
  std::function<bool()> luaEnvironmentBuilt;
  // Has no silent default: starting the game while this is empty throws.
  std::function<void()> luaManagerInitialize;

  std::function<void()> networkInit;
  std::function<void()> monitorInit;
  std::function<void()> monitorResetDatas;
  // Reached through the monitor reporter and not through BootServices, so it receives events from
  // any code that reports there.
  std::function<void(const std::string& event, const std::string& action, const std::string& scene,
                     const std::string& message)>
      sendBIInfo;

  std::function<engine::Task<void>()> localizationInit;
  std::function<engine::Task<void>()> tryUpdateLanguage;
  std::function<int()> cachedLanguage;
  std::function<std::string()> titleLogo;
  std::function<engine::Task<void>()> gameTextInit;
  // No value means that the key has no text, which is also the answer when this is empty.
  std::function<std::optional<std::string>(const std::string& key)> gameText;
  std::function<engine::Task<bool>()> loadDataConfig;
  std::function<void()> poolInit;
  std::function<void()> poolClear;

  // Puts stand-ins calling `fake`'s callbacks behind every seam, and sends game events to its
  // `sendBIInfo`; `fake` must outlive them (Uninstall).
  static void Install(FakeBootServices& fake);
  static void Uninstall() {
    BootServices::Get().Reset();
    monitor::Reporter::Install(nullptr);
  }
  // Empties every callback.
  void Reset() { *this = FakeBootServices{}; }
};

namespace fake_boot {

inline engine::Task<void> Nothing() { co_return; }
// Not a coroutine itself: it passes on the step's own task, so the reference `step` is not needed
// after the call returns.
inline engine::Task<void> RunOrNothing(const std::function<engine::Task<void>()>& step) {
  return step ? step() : Nothing();
}
// Takes `done` by value so that the coroutine owns it, even if the caller's copy is gone when the
// body runs.
inline engine::Task<void> Succeed(ContentUpdate::ResultCallback done) {
  done(true);
  co_return;
}
inline engine::Task<long long> Zero() { co_return 0; }
// Calling an empty std::function throws std::bad_function_call, so the check is what makes an
// unset callback harmless.
inline void Call(const std::function<void()>& step) {
  if (step) step();
}

// Holds a reference rather than a copy, so changes to the fake show at once, but the fake must
// live longer than this object.
struct Content : ContentUpdate {
  FakeBootServices& f;
  explicit Content(FakeBootServices& fake) : f(fake) {}
  engine::Task<void> InitializeContent() override { return RunOrNothing(f.initializeContent); }
  engine::Task<void> CheckRemoteHotfixFolder() override { return RunOrNothing(f.checkRemoteHotfixFolder); }
  void ContentInit() override { Call(f.contentInit); }
  engine::Task<void> UpdateCatalog(ResultCallback done) override {
    // Just one branch of the conditional is evaluated, so `done` is moved once at most.
    return f.updateCatalog ? f.updateCatalog(std::move(done)) : Succeed(std::move(done));
  }
  engine::Task<long long> DownloadSize(std::string label) override {
    return f.downloadSize ? f.downloadSize(std::move(label)) : Zero();
  }
  engine::Task<void> TryDownload(std::vector<std::string> labels, ResultCallback done, ProgressCallback progress) override {
    return f.tryDownload ? f.tryDownload(std::move(labels), std::move(done), std::move(progress)) : Succeed(std::move(done));
  }
  void LoadScene(const std::string& scene, std::function<void()> loaded) override;
  std::string LatestVersionInCache() override { return f.getLatestVersionInCache ? f.getLatestVersionInCache() : ""; }
  int CompareVersion(const std::string& first, const std::string& second) override {
    return f.compareVersion ? f.compareVersion(first, second) : 0;
  }
  void DeleteCatalogCache() override { Call(f.deleteCatalogCache); }
  void ClearCache() override { Call(f.clearCache); }
};

struct Lua : LuaBuild {
  FakeBootServices& f;
  explicit Lua(FakeBootServices& fake) : f(fake) {}
  // The && stops at an empty callback, which gives false without calling it.
  bool Start() override { return f.luaInit && f.luaInit(); }
  void MarkOutOfDate() override { Call(f.luaMarkOutOfDate); }
  State BuildState() override { return f.luaBuildState ? f.luaBuildState() : State::NotStarted; }
  bool OutOfDate() override { return f.luaOutOfDate && f.luaOutOfDate(); }
  bool EnvironmentBuilt() override { return f.luaEnvironmentBuilt && f.luaEnvironmentBuilt(); }
  void StartGame() override {
    // Throws instead of doing nothing, so a test that reaches the game start without preparing it
    // fails with a clear message.
    if (!f.luaManagerInitialize) throw std::runtime_error("Failed to start the game: there is no Lua manager.");
    f.luaManagerInitialize();
  }
  void ClearComponentsUpdate() override { Call(f.luaClearComponentsUpdate); }
  void ApplicationFocus(bool hasFocus) override {
    if (f.luaApplicationFocus) f.luaApplicationFocus(hasFocus);
  }
  void ApplicationPause(bool paused) override {
    if (f.luaApplicationPause) f.luaApplicationPause(paused);
  }
};

struct Network : NetworkStart {
  FakeBootServices& f;
  explicit Network(FakeBootServices& fake) : f(fake) {}
  void Init() override { Call(f.networkInit); }
};

struct Monitor : MonitorStart {
  FakeBootServices& f;
  explicit Monitor(FakeBootServices& fake) : f(fake) {}
  void Init() override { Call(f.monitorInit); }
  void ResetDatas() override { Call(f.monitorResetDatas); }
};

struct Language : Localisation {
  FakeBootServices& f;
  explicit Language(FakeBootServices& fake) : f(fake) {}
  engine::Task<void> Init() override { return RunOrNothing(f.localizationInit); }
  engine::Task<void> TryUpdateLanguage() override { return RunOrNothing(f.tryUpdateLanguage); }
  int CachedLanguage() override;
  std::string TitleLogo() override { return f.titleLogo ? f.titleLogo() : ""; }
};

struct GameTexts : Texts {
  FakeBootServices& f;
  explicit GameTexts(FakeBootServices& fake) : f(fake) {}
  engine::Task<void> Init() override { return RunOrNothing(f.gameTextInit); }
  std::optional<std::string> Text(const std::string& key) override { return f.gameText ? f.gameText(key) : std::nullopt; }
};

struct Pool : ObjectPool {
  FakeBootServices& f;
  explicit Pool(FakeBootServices& fake) : f(fake) {}
  void Init() override { Call(f.poolInit); }
  void Clear() override { Call(f.poolClear); }
};

struct Data : DataConfiguration {
  FakeBootServices& f;
  explicit Data(FakeBootServices& fake) : f(fake) {}
  engine::Task<bool> Load() override;
};

}  // namespace fake_boot

// Without a callback the packaged scene loads, as the boot flow does without a content update.
inline void fake_boot::Content::LoadScene(const std::string& scene, std::function<void()> loaded) {
  // With a callback the engine is not touched, and `loaded` is handed over completely.
  if (f.loadScene) return f.loadScene(scene, std::move(loaded));
  engine::Engine& engine = engine::Engine::Get();
  auto packaged = engine.resources().LoadScene(scene);
  // Names the scene, so a test that forgot to package it does not just wait for a load that never
  // ends.
  if (!packaged) throw std::runtime_error("no packaged scene '" + scene + "'");
  // Single mode replaces the open scenes, which is why objects of the boot scene are gone
  // afterwards. `loaded` is copied into the lambda because the load may finish after this function
  // has returned.
  engine.LoadScene(packaged, engine::LoadSceneMode::Single, [loaded](engine::Scene&) { loaded(); });
}

// English (2) without a callback, as the loading view falls back to.
inline int fake_boot::Language::CachedLanguage() { return f.cachedLanguage ? f.cachedLanguage() : 2; }

inline engine::Task<bool> fake_boot::Data::Load() {
  if (!f.loadDataConfig) co_return true;
  auto load = f.loadDataConfig();
  co_return co_await load;
}

// Each seam gets its own object, but they share the one fake. Installing another fake replaces
// them.
inline void FakeBootServices::Install(FakeBootServices& fake) {
  BootServices& services = BootServices::Get();
  services.content = std::make_shared<fake_boot::Content>(fake);
  services.lua = std::make_shared<fake_boot::Lua>(fake);
  services.network = std::make_shared<fake_boot::Network>(fake);
  services.monitor = std::make_shared<fake_boot::Monitor>(fake);
  services.localisation = std::make_shared<fake_boot::Language>(fake);
  services.texts = std::make_shared<fake_boot::GameTexts>(fake);
  services.pool = std::make_shared<fake_boot::Pool>(fake);
  services.dataConfig = std::make_shared<fake_boot::Data>(fake);
  // The reporter keeps the lambda after this function returns, so it captures a plain pointer by
  // value. The callback is tested at each event, so it may be set later or stay empty.
  FakeBootServices* raw = &fake;
  testing::CallbackReporter::Install([raw](const std::string& e, const std::string& a, const std::string& s,
                                           const std::string& m) {
    if (raw->sendBIInfo) raw->sendBIInfo(e, a, s, m);
  });
}

}  // namespace harbor::boot
