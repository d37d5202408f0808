// Stand-in for the rich-text renderer's scene element: the values localisation sets on it.
// Nothing draws scene texts headless.
#pragma once

#include <optional>
#include <string>

#include "engine/component.h"
#include "engine/ui.h"

namespace harbor::localization {

class RichText3D : public engine::Component {
  HARBOR_COMPONENT(RichText3D)
 public:
  std::string text;
  std::string font;                     // name of the font asset
  std::optional<std::string> material;  // shared material; none: the font's own
  engine::FontStyle fontStyle = engine::FontStyle::Normal;
  float characterSpacing = 0;
};

}  // namespace harbor::localization
