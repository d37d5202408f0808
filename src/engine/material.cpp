/*
 * Stores shader properties in one map per type, where looking up a name that was never set gives a
 * default: opaque white, zero or a null texture.
 */
#include "engine/material.h"

namespace harbor::engine {

Color Material::GetColor(std::string_view property) const {
  auto it = m_colors.find(property);
  return it == m_colors.end() ? Color{} : it->second;
}

float Material::GetFloat(std::string_view property) const {
  auto it = m_floats.find(property);
  return it == m_floats.end() ? 0.0f : it->second;
}

std::shared_ptr<Texture2D> Material::GetTexture(std::string_view property) const {
  auto it = m_textures.find(property);
  return it == m_textures.end() ? nullptr : it->second;
}

bool Material::HasProperty(std::string_view property) const {
  return m_colors.contains(property) || m_floats.contains(property) || m_textures.contains(property);
}

// Looks the keyword up first because the set is searched by string_view; an unknown keyword
// changes nothing.
void Material::DisableKeyword(std::string_view keyword) {
  if (auto it = m_keywords.find(keyword); it != m_keywords.end()) m_keywords.erase(it);
}

}  // namespace harbor::engine
