/*
 * Runs the game in one SDL window: opens it scaled to fit the desktop, feeds its events to the
 * engine and copies finished frames onto its surface. PumpEvents moves SDL's queue into m_pending
 * and hands events on up to the next press or release, through Handle to the input device or
 * through HandleWindowEvent to the engine. The scale chosen in Open stays fixed and converts
 * pointer positions and new window sizes back to screen pixels. A frame such as RenderScreen
 * returns reaches the window through Present.
 */
#include "desktop/desktop_window.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/engine.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/software_renderer.h"
#include "engine/texture.h"

namespace harbor::desktop {
namespace {

// Guards the single window, because the destructor's SDL_Quit shuts SDL down for the whole process
// and would take a second window with it.
bool g_open = false;

[[noreturn]] void Fail(const std::string& reason) {
  throw std::runtime_error("Failed to open the window: " + reason + ".");
}

// Room left for the window manager's frame and panels.
constexpr float kDesktopShare = 0.9f;

// Both sides are divisors and must be at least 1, which Open ensures. The smaller ratio wins: a
// 1000 x 2000 screen on a usable area of 1600 x 1000 gives min(1.44, 0.45) = 0.45, so a 450 x 900
// window. A screen that already fits keeps scale 1, as does one whose display bounds SDL cannot
// tell.
float FitScale(int width, int height) {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return 1;
  const float fit = std::min(kDesktopShare * static_cast<float>(usable.w) / static_cast<float>(width),
                             kDesktopShare * static_cast<float>(usable.h) / static_cast<float>(height));
  return std::min(1.0f, fit);
}

int Scaled(int pixels, float scale) { return std::max(1, static_cast<int>(std::lround(static_cast<float>(pixels) * scale))); }

}  // namespace

std::shared_ptr<engine::Texture2D> RenderScreen(engine::Engine& engine) {
  auto frame = std::make_shared<engine::Texture2D>();
  engine::SoftwareRenderer::RenderFrame(engine, *frame);
  return frame;
}

std::unique_ptr<DesktopWindow> DesktopWindow::Open(engine::Engine& engine, const std::string& title) {
  if (g_open) Fail("a window is already open");
  // A click that brings the window to the front is a click of the game too, as a tap is.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // Ctrl+C ends the client through its own signal handling, not through a closed window.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The frame is drawn in software and copied as it is: no GL texture in between, which would also
  // make SDL recreate the window.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) Fail(SDL_GetError());
  const int width = std::max(1, engine.app().screenWidth);
  const int height = std::max(1, engine.app().screenHeight);
  const float scale = FitScale(width, height);
  SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        Scaled(width, scale), Scaled(height, scale), SDL_WINDOW_RESIZABLE);
  if (!window) {
    // SDL_Quit may discard SDL's error text, so it is copied first.
    const std::string reason = SDL_GetError();
    SDL_Quit();
    Fail(reason);
  }
  // Set only once the window exists, so that a failed Open can be tried again.
  g_open = true;
  return std::unique_ptr<DesktopWindow>(new DesktopWindow(engine, window, scale));
}

DesktopWindow::DesktopWindow(engine::Engine& engine, SDL_Window* window, float scale)
    : m_engine(engine), m_window(window), m_scale(scale) {}

DesktopWindow::~DesktopWindow() {
  SDL_DestroyWindow(m_window);
  SDL_Quit();
  g_open = false;
}

bool DesktopWindow::IsEdge(const SDL_Event& event) {
  switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return event.button.button == SDL_BUTTON_LEFT;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return event.key.keysym.sym == SDLK_ESCAPE && event.key.repeat == 0;
    default:
      return false;
  }
}

bool DesktopWindow::PumpEvents() {
  // New events go behind those an earlier call left, which keeps their order. A queue of motion,
  // press, motion, release takes four calls: the first motion, the press, the second motion, the
  // release. Whatever stands behind an edge waits too, even a close request.
  for (SDL_Event event; SDL_PollEvent(&event) != 0;) m_pending.push_back(event);
  bool pointerMoved = false;
  while (!m_pending.empty()) {
    const SDL_Event event = m_pending.front();
    const bool edge = IsEdge(event);
    if (edge && pointerMoved) break;
    m_pending.pop_front();
    Handle(event);
    if (edge) break;
    pointerMoved = pointerMoved || event.type == SDL_MOUSEMOTION;
  }
  return !m_closed;
}

void DesktopWindow::MoveMouse(int x, int y) {
  // Window pixels, top-left origin, to screen pixels, bottom-left origin, at the pixel's centre.
  const float height = static_cast<float>(m_engine.app().screenHeight);
  // At scale 0.5 and a screen height of 2000, window pixel (0, 0) becomes (1, 1999): 0.5 / 0.5 = 1
  // from the left and 1 down from the top.
  engine::InputDevice::Get().MoveMouse({(static_cast<float>(x) + 0.5f) / m_scale,
                                        height - (static_cast<float>(y) + 0.5f) / m_scale});
}

void DesktopWindow::Handle(const SDL_Event& event) {
  engine::InputDevice& device = engine::InputDevice::Get();
  switch (event.type) {
    case SDL_QUIT:
      m_closed = true;
      break;
    case SDL_WINDOWEVENT:
      HandleWindowEvent(event.window);
      break;
    case SDL_MOUSEMOTION:
      MoveMouse(event.motion.x, event.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // One pointer, as a finger: the other buttons do nothing.
      if (event.button.button != SDL_BUTTON_LEFT) break;
      // The press must land where the button event says, even when no motion event came before it.
      MoveMouse(event.button.x, event.button.y);
      if (event.type == SDL_MOUSEBUTTONDOWN)
        device.PressMouse(0);
      else
        device.ReleaseMouse(0);
      break;
    case SDL_MOUSEWHEEL: {
      const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      device.Scroll({flip * event.wheel.preciseX, flip * event.wheel.preciseY});
      break;
    }
    case SDL_KEYDOWN:
      if (IsEdge(event)) device.PressKey(engine::KeyCode::Escape);
      break;
    case SDL_KEYUP:
      if (IsEdge(event)) device.ReleaseKey(engine::KeyCode::Escape);
      break;
    default:
      break;
  }
}

void DesktopWindow::HandleWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // A larger window means a larger screen, not a magnified one: at scale 0.45 a window width
      // of 900 becomes 2000 screen pixels.
      m_engine.SetScreenSize(static_cast<int>(std::lround(static_cast<float>(event.data1) / m_scale)),
                             static_cast<int>(std::lround(static_cast<float>(event.data2) / m_scale)));
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      m_engine.SendApplicationFocus(true);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      m_engine.SendApplicationFocus(false);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      if (!m_paused) m_engine.SendApplicationPause(true);
      m_paused = true;
      break;
    case SDL_WINDOWEVENT_RESTORED:
      // SDL also sends RESTORED when a maximized window returns to its normal size, so only a
      // pause sent earlier is ended.
      if (m_paused) m_engine.SendApplicationPause(false);
      m_paused = false;
      break;
    case SDL_WINDOWEVENT_CLOSE:
      m_closed = true;
      break;
    default:
      break;
  }
}

void DesktopWindow::Present(const engine::Texture2D& frame) {
  if (frame.width <= 0 || frame.height <= 0 ||
      frame.pixels.size() < static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 4)
    return;
  // Fetched for each frame because a resize invalidates the old surface. The window owns it, so it
  // is not freed here.
  SDL_Surface* target = SDL_GetWindowSurface(m_window);
  // Wraps the frame's pixels without copying them, so the frame must stay alive until
  // SDL_FreeSurface, which releases only the wrapper. The const_cast holds because the blits below
  // only read from the source.
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(frame.pixels.data()), frame.width,
                                                           frame.height, 32, frame.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (!target || !source) {
    engine::Log::Error(std::string("[Desktop] Failed to show the frame: ") + SDL_GetError() + ".");
    SDL_FreeSurface(source);
    return;
  }
  // The frame replaces what the window showed; its alpha says nothing about the desktop behind.
  SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
  const bool same = source->w == target->w && source->h == target->h;
  const int drawn = same ? SDL_BlitSurface(source, nullptr, target, nullptr)
                         : SDL_BlitScaled(source, nullptr, target, nullptr);
  if (drawn != 0 || SDL_UpdateWindowSurface(m_window) != 0)
    engine::Log::Error(std::string("[Desktop] Failed to show the frame: ") + SDL_GetError() + ".");
  SDL_FreeSurface(source);
}

}  // namespace harbor::desktop
