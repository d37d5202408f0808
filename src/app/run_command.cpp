#include "app/run_command.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/client.h"
#include "boot/application_manager.h"
#include "boot/pre_init_view.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "lua/lua_manager.h"
#include "ui/element_text_manager.h"
#include "util/time_stamp.h"
#include "views/ease_slider.h"
#include "views/island_snapshot.h"

namespace harbor::app {
namespace {

struct RunOptions {
  std::string settingsPath;
  double maxSeconds = 60;   // the boot must reach the game by then
  double gameSeconds = 3;   // how long the game runs before the client exits
  std::string snapshotPath;  // where to write a picture of the sample island, if anywhere
  std::string elementSheetPath;  // where to write the sheet of the texts' element icons, if anywhere
};

bool ParseOptions(int argc, char** argv, RunOptions& options) {
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--settings" && i + 1 < argc) options.settingsPath = argv[++i];
    else if (arg == "--max-seconds" && i + 1 < argc) options.maxSeconds = std::atof(argv[++i]);
    else if (arg == "--game-seconds" && i + 1 < argc) options.gameSeconds = std::atof(argv[++i]);
    else if (arg == "--snapshot" && i + 1 < argc) options.snapshotPath = argv[++i];
    else if (arg == "--element-sheet" && i + 1 < argc) options.elementSheetPath = argv[++i];
    else {
      std::fprintf(stderr, "harbor run: unknown option '%s'\n", arg.c_str());
      return false;
    }
  }
  if (options.settingsPath.empty()) std::fprintf(stderr, "harbor run: --settings FILE is required\n");
  return !options.settingsPath.empty();
}

// The loading view in the terminal: one line per boot state, and on a terminal a live line with
// the progress bar and the status text while a state lasts.
class StatusLine {
 public:
  explicit StatusLine(bool live) : m_live(live) {}

  void State(double seconds, boot::PreInitState state) {
    EndLiveLine();
    std::printf("[%7.3fs] %s\n", seconds, std::string(boot::PreInitStateName(state)).c_str());
    std::fflush(stdout);
  }

  void Progress(const boot::PreInitView& view) {
    const float shown = view._slider ? view._slider->GetValueForDisplay() : 0.0f;
    const std::string status = view._sliderText ? view._sliderText->text : std::string();
    if (status == m_status && shown == m_shown) return;
    m_status = status;
    m_shown = shown;
    constexpr int kWidth = 24;
    const int filled = static_cast<int>(shown * kWidth + 0.5f);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    if (m_live) {
      std::printf("\r\033[K           [%s] %3d%%  %s", bar.c_str(), static_cast<int>(shown * 100 + 0.5f), status.c_str());
      m_open = true;
    } else if (!status.empty()) {
      std::printf("           [%s] %3d%%  %s\n", bar.c_str(), static_cast<int>(shown * 100 + 0.5f), status.c_str());
    }
    std::fflush(stdout);
  }

  void Line(const std::string& text) {
    EndLiveLine();
    std::printf("           %s\n", text.c_str());
    std::fflush(stdout);
  }

  void EndLiveLine() {
    if (m_open) std::printf("\n");
    m_open = false;
  }

 private:
  bool m_live;
  bool m_open = false;
  std::string m_status;
  float m_shown = -1;
};

void PrintTimeStamps() {
  std::printf("\n  %-22s %s\n  %-22s %s\n", "time stamp", "duration", "----------", "--------");
  for (const auto& stamp : util::TimeStamp::stamps())
    std::printf("  %-22s %s\n", stamp->label().c_str(), util::TimeStamp::FormatDuration(stamp->timeSpan()).c_str());
}

void WriteSnapshot(engine::Engine& engine, const std::string& path) {
  std::string error;
  if (views::WriteIslandSnapshot(engine, path, &error)) std::printf("island picture written to %s\n", path.c_str());
  else std::fprintf(stderr, "harbor run: %s\n", error.c_str());
}

void WriteElementSheet(const std::string& path) {
  std::string error;
  const ui::ElementTextManager* manager = ui::ElementTextManager::Instance.get();
  if (!manager) std::fprintf(stderr, "harbor run: no element text manager runs, so there is no sheet to write\n");
  else if (manager->WriteSheetPng(path, &error)) std::printf("element icon sheet written to %s\n", path.c_str());
  else std::fprintf(stderr, "harbor run: %s\n", error.c_str());
}

bool GameStarted() { return lua::LuaManager::Instance && lua::LuaManager::Instance->Initialized(); }

}  // namespace

int RunCommand(int argc, char** argv) {
  RunOptions options;
  if (!ParseOptions(argc, argv, options)) return 2;
  try {
    engine::Settings settings = engine::Settings::LoadFile(options.settingsPath);
    engine::Log::SetConsoleLevel(engine::LogType::Warning);
    Client client(settings);
    client.Boot();
    engine::Engine& engine = client.engine();
    StatusLine status(isatty(STDOUT_FILENO) != 0);
    auto token = boot::PreInitView::StateChanged().Add(
        [&status, &engine](boot::PreInitState state) { status.State(engine.time().realtimeSinceStartup, state); });
    // The game's own log lines go to the terminal too (warnings and errors already do).
    auto luaLines = engine::Log::mainThreadHook().Add(
        [&status](const std::string& message, const std::string&, engine::LogType type) {
          if (type == engine::LogType::Log && message.starts_with("[Lua]")) status.Line(message);
        });
    const auto frameTime = std::chrono::duration<double>(1.0 / std::max(1, engine.app().targetFrameRate));
    double gameStart = -1;
    while (!engine.quitRequested()) {
      const auto frameStart = std::chrono::steady_clock::now();
      engine.Frame();
      boot::ApplicationManager* manager = boot::ApplicationManager::Instance.get();
      if (manager && manager->_preInitView) status.Progress(*manager->_preInitView);
      const double now = engine.time().realtimeSinceStartup;
      if (gameStart < 0 && GameStarted()) {
        status.EndLiveLine();
        gameStart = now;
        std::printf("[%7.3fs] game started in Lua\n", now);
        std::fflush(stdout);
      }
      if (gameStart >= 0 && now - gameStart >= options.gameSeconds) boot::ApplicationManager::Exit();
      if (gameStart < 0 && now > options.maxSeconds) {
        status.EndLiveLine();
        boot::PreInitView::StateChanged().Remove(token);
        engine::Log::mainThreadHook().Remove(luaLines);
        std::fprintf(stderr, "harbor run: the game did not start within %.0f s (see %s/harbor.log)\n",
                     options.maxSeconds, engine.app().writablePath.c_str());
        PrintTimeStamps();
        return 1;
      }
      std::this_thread::sleep_until(frameStart + frameTime);
    }
    if (!options.snapshotPath.empty()) WriteSnapshot(engine, options.snapshotPath);
    if (!options.elementSheetPath.empty()) WriteElementSheet(options.elementSheetPath);
    engine.SendApplicationQuit();
    status.EndLiveLine();
    boot::PreInitView::StateChanged().Remove(token);
    engine::Log::mainThreadHook().Remove(luaLines);
    std::printf("exited after %llu frames in scene '%s'\n", static_cast<unsigned long long>(engine.time().frameCount),
                engine.activeScene() ? engine.activeScene()->name().c_str() : "?");
    PrintTimeStamps();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "harbor run: %s\n", e.what());
    return 1;
  }
}

}  // namespace harbor::app
