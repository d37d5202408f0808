// Materials as data: a shader name, named colour, float and texture properties and keywords.
// Copying a material gives an independent copy, the way each renderer's own material is made.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "engine/math.h"
#include "engine/texture.h"

namespace harbor::engine {

class Material {
 public:
  static constexpr std::string_view kMainTexture = "_MainTex";
  static constexpr std::string_view kColor = "_Color";

  explicit Material(std::string shaderName = "Sprites/Default") : shader(std::move(shaderName)) {}

  std::string name;
  std::string shader;
  int renderQueue = 3000;

  void SetColor(std::string_view property, Color value) { m_colors[std::string(property)] = value; }
  // White when the property was never set.
  Color GetColor(std::string_view property) const;
  void SetFloat(std::string_view property, float value) { m_floats[std::string(property)] = value; }
  float GetFloat(std::string_view property) const;
  void SetTexture(std::string_view property, std::shared_ptr<Texture2D> texture) {
    m_textures[std::string(property)] = std::move(texture);
  }
  std::shared_ptr<Texture2D> GetTexture(std::string_view property) const;
  bool HasProperty(std::string_view property) const;

  Color color() const { return GetColor(kColor); }
  void SetColor(Color value) { SetColor(kColor, value); }
  std::shared_ptr<Texture2D> mainTexture() const { return GetTexture(kMainTexture); }
  void SetMainTexture(std::shared_ptr<Texture2D> texture) { SetTexture(kMainTexture, std::move(texture)); }

  void EnableKeyword(std::string_view keyword) { m_keywords.emplace(keyword); }
  void DisableKeyword(std::string_view keyword);
  bool IsKeywordEnabled(std::string_view keyword) const { return m_keywords.contains(keyword); }

 private:
  std::map<std::string, Color, std::less<>> m_colors;
  std::map<std::string, float, std::less<>> m_floats;
  std::map<std::string, std::shared_ptr<Texture2D>, std::less<>> m_textures;
  std::set<std::string, std::less<>> m_keywords;
};

}  // namespace harbor::engine
