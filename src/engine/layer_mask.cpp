/*
 * Keeps one table of 32 layer names, created with the built-in names on first use and shared by
 * the static methods without a lock. An empty entry means the layer is unnamed. Settings are
 * written over the current table, so names they do not mention stay as they were.
 */
#include "engine/layer_mask.h"

#include <array>
#include <charconv>

#include "engine/log.h"
#include "engine/settings.h"

namespace harbor::engine {
namespace {

using Names = std::array<std::string, LayerMask::kLayerCount>;

Names BuiltInNames() {
  Names names;
  names[0] = "Default";
  names[1] = "TransparentFX";
  names[2] = "Ignore Raycast";
  names[4] = "Water";
  names[5] = "UI";
  return names;
}

Names& LayerNames() {
  static Names names = BuiltInNames();
  return names;
}

}  // namespace

int LayerMask::NameToLayer(std::string_view name) {
  // Without this test an empty name would match the first unnamed layer, which is 3 at the start.
  if (name.empty()) return -1;
  const Names& names = LayerNames();
  // If two layers share a name, the lowest index wins.
  for (int layer = 0; layer < kLayerCount; ++layer)
    if (names[layer] == name) return layer;
  return -1;
}

std::string LayerMask::LayerToName(int layer) {
  return layer >= 0 && layer < kLayerCount ? LayerNames()[layer] : std::string();
}

int LayerMask::GetMask(std::initializer_list<std::string_view> names) {
  unsigned mask = 0;
  // "Default" and "UI" give 1 | 32 = 33. The shift is unsigned so that layer 31 can use the top
  // bit.
  for (std::string_view name : names)
    if (const int layer = NameToLayer(name); layer >= 0) mask |= 1u << layer;
  return static_cast<int>(mask);
}

bool LayerMask::SetLayerName(int layer, std::string name) {
  if (layer < 0 || layer >= kLayerCount) return false;
  LayerNames()[layer] = std::move(name);
  return true;
}

void LayerMask::ResetNames() { LayerNames() = BuiltInNames(); }

void LayerMask::ApplySettings(const Settings& settings) {
  const rapidjson::Value* layers = settings.Find("layers");
  if (!layers) return;
  if (!layers->IsObject()) {
    Log::Error("[Layers] Failed to read 'layers': it is not an object of layer numbers to names.");
    return;
  }
  for (const auto& entry : layers->GetObject()) {
    const std::string_view key(entry.name.GetString(), entry.name.GetStringLength());
    int layer = -1;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), layer);
    // The end check refuses keys such as "8x". SetLayerName runs last, only for a fully parsed
    // number with a string value, and refuses numbers out of range. A bad entry is logged and the
    // others still apply.
    if (error != std::errc() || end != key.data() + key.size() || !entry.value.IsString() ||
        !SetLayerName(layer, entry.value.GetString())) {
      Log::Error("[Layers] Failed to name layer '" + std::string(key) + "': not a layer number from 0 to 31 with a name.");
    }
  }
}

}  // namespace harbor::engine
