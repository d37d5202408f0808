// Stand-ins for the rich-text renderer's two elements (on the interface and in the scene): the
// values localisation sets on them. Nothing is drawn.
#pragma once

#include <optional>
#include <string>

#include "engine/component.h"
#include "engine/ui.h"

namespace harbor::localization {

class RichText : public engine::Graphic {
  HARBOR_COMPONENT(RichText)
 public:
  std::string text;
  std::string font;                     // name of the font asset
  std::optional<std::string> material;  // shared material; none: the font's own
  engine::FontStyle fontStyle = engine::FontStyle::Normal;
  float characterSpacing = 0;
};

class RichText3D : public engine::Component {
  HARBOR_COMPONENT(RichText3D)
 public:
  std::string text;
  std::string font;
  std::optional<std::string> material;
  engine::FontStyle fontStyle = engine::FontStyle::Normal;
  float characterSpacing = 0;
};

}  // namespace harbor::localization
