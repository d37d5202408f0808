#include "engine/font_library.h"

namespace harbor::engine {

std::shared_ptr<FontAsset> FontLibrary::Font(const std::string& name) {
  if (name.empty()) return nullptr;
  auto found = m_fonts.find(name);
  if (found != m_fonts.end()) return found->second;
  return m_fonts.emplace(name, FontAsset::CreateFixedWidth(name, kPointSize, kAdvance)).first->second;
}

std::shared_ptr<Material> FontLibrary::MaterialPreset(const FontAsset& font, const std::string& materialName) {
  auto& preset = m_presets[{font.name, materialName}];
  if (!preset) {
    preset = font.material ? std::make_shared<Material>(*font.material) : std::make_shared<Material>();
    preset->name = materialName;
    preset->SetMainTexture(font.atlasTexture);
  }
  return preset;
}

}  // namespace harbor::engine
