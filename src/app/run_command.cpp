#include "app/run_command.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/client.h"
#include "app/command_line.h"
#include "boot/application_manager.h"
#include "boot/pre_init_view.h"
#include "catalog/catalog_system.h"
#include "desktop/desktop_window.h"
#include "engine/log.h"
#include "engine/software_renderer.h"
#include "engine/ui.h"
#include "lua/lua_manager.h"
#include "testinput/br_input_manager.h"
#include "testinput/session_file.h"
#include "ui/element_text_manager.h"
#include "util/time_stamp.h"
#include "views/ease_slider.h"

namespace harbor::app {
namespace {

struct RunOptions {
  std::string settingsPath;
  double maxSeconds = 60;   // the boot must reach the game by then
  double gameSeconds = 3;   // how long the game runs before the client exits
  std::string snapshotPath;  // where to write the final frame as a PNG, if anywhere
  std::string elementSheetPath;  // where to write the sheet of the texts' element icons, if anywhere
  bool window = false;           // show the game in a desktop window until the player closes it
  std::string recordPath;        // where to write the session's input records, if anywhere
  std::string replayPath;        // a recorded session to replay once the game has started
};

// Records the player's input into a session file from the game's start, or replays one.
class Session {
 public:
  // False with a message on the error stream when the file cannot be read or written.
  bool Prepare(const RunOptions& options) {
    std::string error;
    if (!options.replayPath.empty() && !testinput::ReadSessionFile(options.replayPath, m_records, error)) {
      std::fprintf(stderr, "harbor run: %s\n", error.c_str());
      return false;
    }
    if (!options.recordPath.empty()) {
      if (!m_writer.Open(options.recordPath, error)) {
        std::fprintf(stderr, "harbor run: %s\n", error.c_str());
        return false;
      }
      m_recordPath = options.recordPath;
    }
    return true;
  }

  // Called once the game has started in Lua; false when the input could not be taken over.
  bool Start() {
    testinput::BRInputManager& manager = testinput::BRInputManager::Instance();
    if (!m_recordPath.empty()) {
      m_recording = manager.StartRecord([this](const std::string& record) { m_writer.Write(record); });
      if (!m_recording) std::fprintf(stderr, "harbor run: there is no event system to record from\n");
      return m_recording;
    }
    if (m_records.empty()) return true;
    m_replaying = manager.StartReplay(
        m_records, [this](bool result, const std::string& message) { m_result = std::pair{result, message}; }, nullptr);
    if (!m_replaying) std::fprintf(stderr, "harbor run: there is no event system to replay into\n");
    return m_replaying;
  }

  bool replays() const { return !m_records.empty(); }
  // The replay's end (result, message), once it has ended.
  const std::optional<std::pair<bool, std::string>>& result() const { return m_result; }

  // Ends a recording or a replay still running; false when the session file was not written whole.
  bool Finish() {
    testinput::BRInputManager& manager = testinput::BRInputManager::Instance();
    if (m_recording) manager.StopRecord();
    if (m_replaying && !m_result) manager.StopReplay();
    m_recording = m_replaying = false;
    if (m_recordPath.empty()) return true;
    const int written = m_writer.written();
    if (!m_writer.Close()) {
      std::fprintf(stderr, "harbor run: Failed to write the session '%s' whole.\n", m_recordPath.c_str());
      return false;
    }
    std::printf("%d input records written to %s\n", written, m_recordPath.c_str());
    m_recordPath.clear();
    return true;
  }

 private:
  std::vector<std::string> m_records;
  testinput::SessionFileWriter m_writer;
  std::string m_recordPath;
  bool m_recording = false;
  bool m_replaying = false;
  std::optional<std::pair<bool, std::string>> m_result;
};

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
  if (engine::SoftwareRenderer::RenderFrameToPng(engine, path, &error))
    std::printf("final frame written to %s\n", path.c_str());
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

// A handler on one of the boot's events for as long as the run lasts.
template <typename... Args>
class Subscription {
 public:
  Subscription(engine::Event<Args...>& event, typename engine::Event<Args...>::Handler handler)
      : m_event(event), m_token(event.Add(std::move(handler))) {}
  ~Subscription() { m_event.Remove(m_token); }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

 private:
  engine::Event<Args...>& m_event;
  typename engine::Event<Args...>::Token m_token;
};

// The build folder that holds this executable (BUILD/src/app/harbor), or a placeholder.
std::string OwnBuildFolder() {
  std::error_code ec;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path app = executable.parent_path();
  if (ec || app.filename() != "app" || app.parent_path().filename() != "src") return "BUILD_DIR";
  return app.parent_path().parent_path().string();
}

// Without a packaged release the boot could only fail later on; name it and how to build it.
bool HasPackagedRelease() {
  const catalog::CatalogSystem* catalogs = catalog::CatalogSystem::Current();
  if (!catalogs || !catalog::FindPackagedStem(catalogs->options().packagedFolder).empty()) return true;
  std::fprintf(stderr,
               "harbor run: no packaged release in '%s' (the settings' content.packagedFolder); build the "
               "sample game's releases with 'bash scripts/build_sample.sh %s' or 'make demo'\n",
               catalogs->options().packagedFolder.c_str(), OwnBuildFolder().c_str());
  return false;
}

int Run(const RunOptions& options) {
  try {
    engine::Settings settings = engine::Settings::LoadFile(options.settingsPath);
    engine::Log::SetConsoleLevel(engine::LogType::Warning);
    Session session;
    if (!session.Prepare(options)) return 1;
    Client client(settings);
    engine::Engine& engine = client.engine();
    std::unique_ptr<desktop::DesktopWindow> window;
    if (options.window) window = desktop::DesktopWindow::Open(engine, "Harbor");
    if (!HasPackagedRelease()) return 1;
    client.Boot();
    StatusLine status(isatty(STDOUT_FILENO) != 0);
    Subscription states(boot::PreInitView::StateChanged(), [&status, &engine](boot::PreInitState state) {
      status.State(engine.time().realtimeSinceStartup, state);
    });
    // The game's own log lines go to the terminal too (warnings and errors already do).
    Subscription luaLines(engine::Log::mainThreadHook(),
                          [&status](const std::string& message, const std::string&, engine::LogType type) {
                            if (type == engine::LogType::Log && message.starts_with("[Lua]")) status.Line(message);
                          });
    // Headless, nobody answers a window that waits for the player; in the desktop window the player does.
    std::optional<std::string> waitingWindow;
    Subscription windows(boot::PlayerWindowOpened(), [&waitingWindow](const std::string& message) {
      if (!waitingWindow) waitingWindow = message;
    });
    const auto frameTime = std::chrono::duration<double>(1.0 / std::max(1, engine.app().targetFrameRate));
    double gameStart = -1;
    int exitStatus = 0;
    while (!engine.quitRequested()) {
      const auto frameStart = std::chrono::steady_clock::now();
      if (window && !window->PumpEvents()) {
        boot::ApplicationManager::Exit();
        break;
      }
      engine.Frame();
      if (window) window->Present(*desktop::RenderScreen(engine));
      boot::ApplicationManager* manager = boot::ApplicationManager::Instance.get();
      if (manager && manager->_preInitView) status.Progress(*manager->_preInitView);
      const double now = engine.time().realtimeSinceStartup;
      if (waitingWindow && !window) {
        status.EndLiveLine();
        std::fprintf(stderr, "harbor run: a window waits for the player: \"%s\" (see %s/harbor.log)\n",
                     waitingWindow->c_str(), engine.app().writablePath.c_str());
        PrintTimeStamps();
        return 1;
      }
      if (gameStart < 0 && GameStarted()) {
        status.EndLiveLine();
        gameStart = now;
        std::printf("[%7.3fs] game started in Lua\n", now);
        std::fflush(stdout);
        if (!session.Start()) {
          exitStatus = 1;
          boot::ApplicationManager::Exit();
        }
      }
      if (const auto& result = session.result()) {
        status.EndLiveLine();
        if (result->first) {
          std::printf("[%7.3fs] replay finished\n", now);
        } else {
          std::fprintf(stderr, "harbor run: the replay failed: %s\n", result->second.c_str());
          exitStatus = 1;
        }
        boot::ApplicationManager::Exit();
      }
      // A window runs until the player closes it, a replay until its last record.
      const bool playsOn = window || session.replays();
      if (!playsOn && gameStart >= 0 && now - gameStart >= options.gameSeconds) boot::ApplicationManager::Exit();
      if (gameStart < 0 && now > options.maxSeconds) {
        status.EndLiveLine();
        std::fprintf(stderr, "harbor run: the game did not start within %.0f s (see %s/harbor.log)\n",
                     options.maxSeconds, engine.app().writablePath.c_str());
        PrintTimeStamps();
        session.Finish();
        return 1;
      }
      std::this_thread::sleep_until(frameStart + frameTime);
    }
    if (!session.Finish()) exitStatus = 1;
    if (!options.snapshotPath.empty()) WriteSnapshot(engine, options.snapshotPath);
    if (!options.elementSheetPath.empty()) WriteElementSheet(options.elementSheetPath);
    engine.SendApplicationQuit();
    status.EndLiveLine();
    std::printf("exited after %llu frames in scene '%s'\n", static_cast<unsigned long long>(engine.time().frameCount),
                engine.activeScene() ? engine.activeScene()->name().c_str() : "?");
    PrintTimeStamps();
    return exitStatus;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "harbor run: %s\n", e.what());
    return 1;
  }
}

}  // namespace

void AddRunCommand(CLI::App& harbor, int& status) {
  auto options = std::make_shared<RunOptions>();
  CLI::App* run = harbor.add_subcommand("run", "boot the client, headless or in a window, until the game has run a while");
  run->add_option("--settings", options->settingsPath, "the run's settings file")->required()->type_name("FILE");
  run->add_option("--max-seconds", options->maxSeconds, "fail when the game has not started by then")
      ->check(Seconds())
      ->type_name("S")
      ->capture_default_str();
  run->add_option("--game-seconds", options->gameSeconds, "how long the game runs before the client exits")
      ->check(Seconds())
      ->type_name("S")
      ->capture_default_str();
  run->add_option("--snapshot", options->snapshotPath, "write the final frame (world and UI) as a PNG on exit")->type_name("FILE");
  run->add_option("--element-sheet", options->elementSheetPath, "write the texts' element icon sheet as a PNG on exit")
      ->type_name("FILE");
  CLI::Option* window =
      run->add_flag("--window", options->window, "show the game in a desktop window and play it with the mouse");
  CLI::Option* record =
      run->add_option("--record", options->recordPath, "write the input records of the session in the window to FILE")
          ->type_name("FILE")
          ->needs(window);
  run->add_option("--replay", options->replayPath, "replay a recorded session once the game has started, then exit")
      ->type_name("FILE")
      ->check(CLI::ExistingFile)
      ->excludes(record);
  run->callback([options, &status] { status = Run(*options); });
}

}  // namespace harbor::app
