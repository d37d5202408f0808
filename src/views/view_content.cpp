/*
 * Turns file keys and asset references into sprites, templates, atlases and texts, and builds
 * loaded templates into scene objects. LoadPrefab asks ViewAssetLoader::Instance for the template,
 * awaits it, checks that the parent still lives and passes both to InstantiateAt. The choice of
 * loader is made anew at each call to Instance, so installing another one affects later loads.
 */
#include "views/view_content.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_object.h"

namespace harbor::views {
namespace {

// Not owned: whoever installs a loader must install null or another one before destroying it, or
// Instance returns a dangling reference.
ViewAssetLoader* g_installed = nullptr;

}  // namespace

bool ReadAssetReference(const rapidjson::Value& v, AssetReference& out) {
  // A value that is not a string leaves `out` untouched.
  if (!v.IsString()) return false;
  out.runtimeKey = v.GetString();
  return true;
}

ViewAssetLoader& ViewAssetLoader::Instance() {
  static ResourcesAssetLoader packaged;
  return g_installed ? *g_installed : packaged;
}

void ViewAssetLoader::Install(ViewAssetLoader* loader) { g_installed = loader; }

std::string ResourcesAssetLoader::ResourcePath(const std::string& fileKey, const AssetReference& reference) {
  std::string path = fileKey.empty() ? reference.runtimeKey : fileKey;
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  // Cuts the extension only when the last dot comes after the last slash: "Art/apple.png" becomes
  // "Art/apple", while "Art.v2/apple" stays whole.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
  return path;
}

engine::Task<std::shared_ptr<engine::Sprite>> ResourcesAssetLoader::LoadSprite(std::string fileKey,
                                                                              AssetReference reference) {
  co_return engine::Engine::Get().resources().LoadSprite(ResourcePath(fileKey, reference));
}

engine::Task<std::shared_ptr<const engine::Template>> ResourcesAssetLoader::LoadTemplate(std::string fileKey,
                                                                                      AssetReference reference) {
  co_return engine::Engine::Get().resources().LoadTemplate(ResourcePath(fileKey, reference));
}

engine::Task<std::shared_ptr<engine::SpriteAtlas>> ResourcesAssetLoader::LoadAtlas(AssetReference reference) {
  // A packaged atlas is a sprite sheet: the whole texture as one sprite named after the reference.
  auto sprite = engine::Engine::Get().resources().LoadSprite(ResourcePath({}, reference));
  if (!sprite) co_return nullptr;
  auto atlas = std::make_shared<engine::SpriteAtlas>();
  atlas->name = sprite->name;
  atlas->sprites.push_back(sprite);
  co_return atlas;
}

engine::Task<std::optional<std::string>> ResourcesAssetLoader::LoadText(std::string fileKey) {
  // The key goes through unchanged, extension included, unlike the sprite and template paths.
  co_return engine::Engine::Get().resources().LoadText(fileKey);
}

engine::SceneObject* InstantiateAt(const engine::Template& source, engine::Transform* parent,
                                   engine::Vec3 localPosition) {
  engine::Engine& engine = engine::Engine::Get();
  auto built = source.Build(engine.registry());
  built->transform().SetLocalPosition(localPosition);
  if (parent) return &parent->AddChild(std::move(built));
  // With neither a parent nor an active scene, a scene is created to hold the new root.
  engine::Scene* scene = engine.activeScene() ? engine.activeScene() : &engine.CreateScene("Untitled");
  return &scene->AddRoot(std::move(built));
}

engine::Task<engine::Ref<engine::SceneObject>> LoadPrefab(std::string fileKey, AssetReference reference,
                                              engine::Ref<engine::SceneObject> parent, engine::Vec3 localPosition) {
  // Noted before the wait, because a reference whose object was destroyed tests false just like
  // one that was never set. The check after the load needs to tell the two apart.
  const bool hadParent = static_cast<bool>(parent);
  auto loading = ViewAssetLoader::Instance().LoadTemplate(fileKey, reference);
  auto source = co_await loading;
  if (!source) {
    engine::Log::Error("Failed to load prefab '" + (fileKey.empty() ? reference.runtimeKey : fileKey) +
                       "': no such template.");
    co_return nullptr;
  }
  // A parent destroyed while loading leaves nothing to build under.
  if (hadParent && !parent) co_return nullptr;
  co_return InstantiateAt(*source, parent ? &parent->transform() : nullptr, localPosition);
}

void StartLoadTask(engine::Task<void> task) { engine::Engine::Get().StartTask(std::move(task), nullptr, "ViewLoad"); }

}  // namespace harbor::views
