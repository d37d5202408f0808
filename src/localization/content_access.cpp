/*
 * Gives localisation one place to get its content. ContentAccess::Instance() returns what
 * Install() last put in the shared slot, or a static PackagedContent while the slot is empty. The
 * packaged loads wait one frame, then read through the engine's resources, and give no text when
 * there is no engine.
 */
#include "localization/content_access.h"

#include <filesystem>

#include "content/cdn_loader.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace harbor::localization {
namespace {

std::unique_ptr<ContentAccess>& Installed() {
  static std::unique_ptr<ContentAccess> access;
  return access;
}

std::optional<std::string> ReadPackaged(const std::string& key) {
  engine::Engine* engine = engine::Engine::Current();
  if (!engine) return std::nullopt;
  return engine->resources().LoadText(key);
}

}  // namespace

ContentAccess& ContentAccess::Instance() {
  static PackagedContent packaged;
  if (auto& installed = Installed()) return *installed;
  return packaged;
}

void ContentAccess::Install(std::unique_ptr<ContentAccess> access) { Installed() = std::move(access); }

engine::Task<std::optional<std::string>> PackagedContent::LoadTextAsset(std::string key) {
  co_await engine::NextFrame{};
  co_return ReadPackaged(key);
}

engine::Task<std::optional<std::string>> PackagedContent::LoadAsset(std::string reference) {
  co_await engine::NextFrame{};
  // The file is read only to learn that it exists; "Fonts/Main.ttf" then yields "Main".
  if (!ReadPackaged(reference)) co_return std::nullopt;
  co_return std::filesystem::path(reference).stem().string();
}

std::optional<std::string> PackagedContent::LoadCachedText(const std::string& path) {
  return content::CDNLoader::LoadText(path);
}

}  // namespace harbor::localization
