// The desktop window that stands in for the phone's screen: shows the frames the software renderer
// draws and turns the mouse, Escape and the window's size, focus and minimising into the engine's
// input and lifecycle calls, as a phone's touch screen, back key and app switcher would. SDL2.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include <SDL.h>

namespace harbor::engine {
class Engine;
struct Texture2D;
}  // namespace harbor::engine

namespace harbor::desktop {

// The frame the player sees at the screen's size: the main camera's world with the UI on top.
std::shared_ptr<engine::Texture2D> RenderScreen(engine::Engine& engine);

// One window per process at a time. Main thread only; the engine must outlive the window.
class DesktopWindow {
 public:
  // Opens a window of the engine's screen size, scaled down to fit the desktop when it is larger.
  // Throws std::runtime_error "Failed to open the window: <reason>." without a display.
  static std::unique_ptr<DesktopWindow> Open(engine::Engine& engine, const std::string& title);
  ~DesktopWindow();
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  // Hands what happened to the window since the last call to the engine; call once before each
  // frame. A press, release or Escape is held back to the next call when pointer input came before
  // it, so every edge has a frame of its own and a fast drag still moves between press and release.
  // False once the player closed the window.
  bool PumpEvents();
  // Shows a frame (RGBA, rows from the top) stretched over the window.
  void Present(const engine::Texture2D& frame);

  // Window pixels per screen pixel: below 1 when the screen is larger than the desktop.
  float scale() const { return m_scale; }
  SDL_Window* window() const { return m_window; }

 private:
  DesktopWindow(engine::Engine& engine, SDL_Window* window, float scale);
  // True for the events that change a button or a key.
  static bool IsEdge(const SDL_Event& event);
  void Handle(const SDL_Event& event);
  void HandleWindowEvent(const SDL_WindowEvent& event);
  void MoveMouse(int x, int y);

  engine::Engine& m_engine;
  SDL_Window* m_window;
  float m_scale;
  std::deque<SDL_Event> m_pending;
  bool m_closed = false;
  bool m_paused = false;
};

}  // namespace harbor::desktop
