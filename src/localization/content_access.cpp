#include "localization/content_access.h"

#include <filesystem>

#include "catalog/assets.h"
#include "catalog/catalog_system.h"
#include "content/addressable_loader.h"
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

std::string NameOf(const catalog::Asset& asset) { return std::filesystem::path(asset.name()).stem().string(); }

}  // namespace

ContentAccess& ContentAccess::Instance() {
  static PackagedContent packaged;
  static CatalogContent catalogContent;
  if (auto& installed = Installed()) return *installed;
  if (catalog::CatalogSystem::Current()) return catalogContent;
  return packaged;
}

void ContentAccess::Install(std::unique_ptr<ContentAccess> access) { Installed() = std::move(access); }

engine::Task<std::optional<std::string>> PackagedContent::LoadTextAsset(std::string key) {
  co_await engine::NextFrame{};
  co_return ReadPackaged(key);
}

engine::Task<std::optional<std::string>> PackagedContent::LoadAsset(std::string reference) {
  co_await engine::NextFrame{};
  if (!ReadPackaged(reference)) co_return std::nullopt;
  co_return std::filesystem::path(reference).stem().string();
}

std::optional<std::string> PackagedContent::LoadCachedText(const std::string& path) {
  return content::CDNLoader::LoadText(path);
}

engine::Task<std::optional<std::string>> CatalogContent::LoadTextAsset(std::string key) {
  auto load = content::AddressableLoader::LoadAsset<catalog::TextAsset>(key, {});
  const std::shared_ptr<catalog::TextAsset> asset = co_await load;
  if (!asset) co_return std::nullopt;
  std::string text = asset->text();
  content::AddressableLoader::ReleaseAsset(asset.get());
  co_return text;
}

engine::Task<std::optional<std::string>> CatalogContent::LoadAsset(std::string reference) {
  std::shared_ptr<catalog::Asset> asset;
  auto font = content::AddressableLoader::LoadAsset<catalog::FontAsset>(reference, {});
  asset = co_await font;
  if (!asset) {
    auto material = content::AddressableLoader::LoadAsset<catalog::MaterialAsset>(reference, {});
    asset = co_await material;
  }
  if (!asset) {
    auto text = content::AddressableLoader::LoadAsset<catalog::TextAsset>(reference, {});
    asset = co_await text;
  }
  if (!asset) co_return std::nullopt;
  std::string name = NameOf(*asset);
  m_held.emplace(std::move(reference), std::move(asset));
  co_return name;
}

void CatalogContent::ReleaseAsset(const std::string& reference) {
  auto held = m_held.find(reference);
  if (held == m_held.end()) return;
  content::AddressableLoader::ReleaseAsset(held->second.get());
  m_held.erase(held);
}

std::optional<std::string> CatalogContent::LoadCachedText(const std::string& path) {
  return content::CDNLoader::LoadText(path);
}

}  // namespace harbor::localization
