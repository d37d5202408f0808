// The immediate-mode overlay as recorded draw commands: components draw into it every frame and
// the recording of the last frame can be read (tests) or printed (the headless client).
#pragma once

#include <string>
#include <vector>

#include "engine/math.h"

namespace harbor::engine {

struct DrawCommand {
  enum class Kind { Box, Label, BeginScrollView, EndScrollView };
  Kind kind = Kind::Box;
  Rect rect;
  Rect content;        // scroll views: the content area
  Vec2 scrollPosition; // scroll views
  std::string text;
  Color color;
  int fontSize = 0;
};

class Overlay {
 public:
  Color color() const { return m_color; }
  void SetColor(Color c) { m_color = c; }
  int fontSize() const { return m_fontSize; }
  void SetFontSize(int size) { m_fontSize = size; }

  void Box(Rect rect) { m_commands.push_back({DrawCommand::Kind::Box, rect, {}, {}, {}, m_color, m_fontSize}); }
  void Label(Rect rect, std::string text) {
    m_commands.push_back({DrawCommand::Kind::Label, rect, {}, {}, std::move(text), m_color, m_fontSize});
  }
  // Returns the scroll position to keep for the next frame (no input here, so it is unchanged).
  Vec2 BeginScrollView(Rect rect, Vec2 scrollPosition, Rect content) {
    m_commands.push_back({DrawCommand::Kind::BeginScrollView, rect, content, scrollPosition, {}, m_color, m_fontSize});
    return scrollPosition;
  }
  void EndScrollView() { m_commands.push_back({DrawCommand::Kind::EndScrollView, {}, {}, {}, {}, m_color, m_fontSize}); }

  const std::vector<DrawCommand>& commands() const { return m_commands; }
  // Called by the engine before the overlay pass of each frame; keeps the buffer's capacity.
  void BeginFrame() {
    m_commands.clear();
    m_color = Color{};
    m_fontSize = 0;
  }

 private:
  std::vector<DrawCommand> m_commands;
  Color m_color;
  int m_fontSize = 0;
};

}  // namespace harbor::engine
