// Names of the 32 object layers and masks built from them, so content and scripts can name a
// layer instead of its number. Main thread only.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace harbor::engine {

class Settings;

class LayerMask {
 public:
  static constexpr int kLayerCount = 32;

  // The layer's index, or -1 when no layer has that name.
  static int NameToLayer(std::string_view name);
  // The layer's name; empty for an unnamed or out-of-range layer.
  static std::string LayerToName(int layer);
  // The mask of the named layers; names that name no layer add nothing.
  static int GetMask(std::initializer_list<std::string_view> names);
  static int GetMask(std::string_view name) { return GetMask({name}); }

  // Names a layer (an empty name unnames it); false for an index out of range.
  static bool SetLayerName(int layer, std::string name);
  // The built-in names ("Default", "TransparentFX", "Ignore Raycast", "Water", "UI") and no others;
  // each new engine starts so.
  static void ResetNames();
  // Names the layers of the settings' "layers" object ({"8": "Map", ...}) over the built-in ones.
  static void ApplySettings(const Settings& settings);
};

}  // namespace harbor::engine
