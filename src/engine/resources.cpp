/*
 * Maps resource names without extensions to files below one root folder and loads them as text,
 * templates, sprites or scenes. Whatever is read from disk goes through ResolveInside first, and a
 * refused name ends like an unreadable file, in an empty result. Templates and sprites are cached
 * under the path exactly as given, so repeated loads share one object until it is unloaded, while
 * texts and scenes are read again on each call. Failed loads are not cached, so a later call tries
 * again.
 */
#include "engine/resources.h"

#include <filesystem>

#include "engine/file_io.h"
#include "engine/log.h"

namespace harbor::engine {

std::optional<std::string> Resources::ResolveInside(std::string_view relative) const {
  namespace fs = std::filesystem;
  if (m_root.empty()) return std::nullopt;
  // Normalising comes before the checks so that inner dots are folded: "a/../b" becomes "b" and
  // passes, while "a/../../b" becomes "../b" and is refused.
  fs::path rel = fs::path(relative).lexically_normal();
  if (rel.is_absolute() || rel.empty() || *rel.begin() == "..") return std::nullopt;
  return (fs::path(m_root) / rel).string();
}

std::optional<std::string> Resources::LoadText(std::string_view path) const {
  for (const char* extension : {"", ".json", ".txt", ".bytes"}) {
    auto full = ResolveInside(std::string(path) + extension);
    // Skipping whatever is not a regular file lets a folder share its name with "<name>.json".
    if (!full || !std::filesystem::is_regular_file(*full)) continue;
    return ReadWholeFile(*full);
  }
  return std::nullopt;
}

std::shared_ptr<const Template> Resources::LoadTemplate(std::string_view path) {
  if (auto it = m_templates.find(path); it != m_templates.end()) return it->second;
  auto full = ResolveInside(std::string(path) + ".json");
  auto text = full ? ReadWholeFile(*full) : std::nullopt;
  if (!text) return nullptr;
  std::string error;
  auto parsed = Template::Parse(*text, std::string(path), &error);
  if (!parsed) {
    Log::Error("Failed to load template '" + std::string(path) + "': " + error + ".");
    return nullptr;
  }
  m_templates.emplace(std::string(path), parsed);
  return parsed;
}

std::shared_ptr<Sprite> Resources::LoadSprite(std::string_view path) {
  if (auto it = m_sprites.find(path); it != m_sprites.end()) return it->second;
  auto full = ResolveInside(std::string(path) + ".png");
  auto bytes = full ? ReadWholeFile(*full) : std::nullopt;
  if (!bytes) return nullptr;
  std::string error;
  auto texture = Texture2D::DecodePng(*bytes, std::string(path), &error);
  if (!texture) {
    Log::Error("Failed to load sprite '" + std::string(path) + "': " + error + ".");
    return nullptr;
  }
  auto sprite = Sprite::Create(texture, {0, 0, static_cast<float>(texture->width), static_cast<float>(texture->height)});
  // The name is the last path element, so "UI/logo" gives "logo".
  sprite->name = std::filesystem::path(path).filename().string();
  m_sprites.emplace(std::string(path), sprite);
  return sprite;
}

std::shared_ptr<const SceneDescription> Resources::LoadScene(std::string_view name) const {
  auto full = ResolveInside("Scenes/" + std::string(name) + ".json");
  auto text = full ? ReadWholeFile(*full) : std::nullopt;
  if (!text) return nullptr;
  std::string error;
  auto scene = SceneDescription::Parse(*text, &error);
  if (!scene) Log::Error("Failed to load scene '" + std::string(name) + "': " + error + ".");
  return scene;
}

void Resources::UnloadSprite(std::string_view path) {
  // Only the cache's reference goes; holders keep their sprite, and the next load decodes a
  // separate one.
  if (auto it = m_sprites.find(path); it != m_sprites.end()) m_sprites.erase(it);
}

void Resources::UnloadAll() {
  m_templates.clear();
  m_sprites.clear();
}

}  // namespace harbor::engine
