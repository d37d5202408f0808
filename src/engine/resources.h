// Packaged resources: the application's built-in files (boot screens, their texts and sprites),
// read by path below one folder. Paths have no extension, as callers name them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/template.h"
#include "engine/texture.h"

namespace harbor::engine {

class Resources {
 public:
  explicit Resources(std::string root) : m_root(std::move(root)) {}

  const std::string& root() const { return m_root; }
  // Tries "<path>", then "<path>.json", ".txt" and ".bytes". Paths that climb out of the root are refused.
  std::optional<std::string> LoadText(std::string_view path) const;
  // "<path>.json" as a template; cached until Unload.
  std::shared_ptr<const Template> LoadTemplate(std::string_view path);
  // "<path>.png" as a sprite covering the whole texture; cached until Unload.
  std::shared_ptr<Sprite> LoadSprite(std::string_view path);
  // "Scenes/<name>.json" as a scene description.
  std::shared_ptr<const SceneDescription> LoadScene(std::string_view name) const;
  // Drops the cached sprite (and its texture) loaded from that path.
  void UnloadSprite(std::string_view path);
  void UnloadAll();

 private:
  std::optional<std::string> ResolveInside(std::string_view relative) const;

  std::string m_root;
  std::map<std::string, std::shared_ptr<const Template>, std::less<>> m_templates;
  std::map<std::string, std::shared_ptr<Sprite>, std::less<>> m_sprites;
};

}  // namespace harbor::engine
