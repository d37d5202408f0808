/*
 * Opens the configuration tables, the object pool and the URL image loader to Lua. Config entries
 * that the native side shares as constant objects cross over as copies in both directions;
 * DataResource.ConfigMap is instead the live map. Loads that take time report through a Lua
 * function rather than a return value. RegisterContentViewsLua adds the three groups to one
 * environment, while AddViewsLuaBindings puts the whole set of view bindings on the list for new
 * environments.
 */
#include "engine/engine.h"
#include "lua/lua_bindings.h"
#include "luabind/luabind.h"
#include "views/data_resource.h"
#include "views/game_object_pool.h"
#include "views/load_url_image.h"
#include "views/lua/views_lua.h"

namespace harbor::views {
namespace {

using engine::SceneObject;

// Lua gets a value of its own, so changing it leaves the table's shared entry as it was. A null
// entry becomes an empty optional.
std::optional<ResConfig> Copy(const ResConfigPtr& config) {
  return config ? std::optional<ResConfig>(*config) : std::nullopt;
}

// As above for UI elements: setting scale on the result does not alter the map.
std::optional<ElementUIConfig> Copy(const ElementUIConfigPtr& config) {
  return config ? std::optional<ElementUIConfig>(*config) : std::nullopt;
}

void RegisterDataResourceLua(luabind::Environment& env) {
  env.Class<AssetReference>("AssetReference")
      .Constructor<>()
      .Constructor([](std::string key) { return AssetReference{std::move(key)}; })
      .Property("RuntimeKey", &AssetReference::runtimeKey)
      .Method("RuntimeKeyIsValid", &AssetReference::RuntimeKeyIsValid);
  env.Class<ResConfig>("ResConfig")
      .Constructor<>()
      .Property("shortName", &ResConfig::shortName)
      .Property("fileKey", &ResConfig::fileKey)
      .Property("assetReference", &ResConfig::assetReference)
      .Method("UpdateFileKey", &ResConfig::UpdateFileKey)
      .Method("UpdateAssetReference", &ResConfig::UpdateAssetReference);
  // A table made in Lua can join DataResource.ConfigMap, which holds tables shared.
  env.Class<ResConfigMap>("ResConfigMap")
      .Constructor([](const std::vector<ResConfig>& entries) {
        // Each entry is copied into a constant object of its own, so later changes to the Lua list
        // do not reach the finished map.
        ResConfigList list;
        list.assetName = "Lua";
        for (const ResConfig& entry : entries) list.resConfigList.push_back(std::make_shared<const ResConfig>(entry));
        return std::make_shared<ResConfigMap>(list);
      })
      .Method("GetConfig", [](const ResConfigMap& map, std::string name, std::optional<bool> withoutError) {
        return Copy(map.GetConfig(name, withoutError.value_or(false)));
      });
  env.Class<ElementNameMap>("ElementNameMap")
      .Method("GetResourceName", [](const ElementNameMap& map, std::string name) { return map.GetResourceName(name); })
      .Method("TryGetValue", [](const ElementNameMap& map, std::string name, luabind::Out<std::string> resource) {
        // The return value says whether the name was found; the resource name itself travels
        // through the Out parameter.
        return map.TryGetValue(name, *resource);
      });
  env.Class<ElementUIConfig>("ElementUIConfig")
      .Property("name", &ElementUIConfig::name)
      .Property("scale", &ElementUIConfig::scale)
      .Property("offset", &ElementUIConfig::offset)
      .Property("manuallyModified", &ElementUIConfig::manuallyModified);
  env.Class<ElementUIConfigMap>("ElementUIConfigMap")
      .Method("GetConfigByName",
              [](const ElementUIConfigMap& map, std::string name) { return Copy(map.GetConfigByName(name)); });
  env.Class<DataResource>("DataResource")
      .StaticProperty("inited", &DataResource::inited)
      // The map itself, not a copy: what Lua adds or removes is what the native side reads.
      .StaticProperty("ConfigMap", [] { return luabind::Unowned(DataResource::ConfigMap); })
      .StaticProperty("ElementSpriteRefNameMap", &DataResource::ElementSpriteRefNameMap)
      .StaticProperty("ElementPrefabRefNameMap", &DataResource::ElementPrefabRefNameMap)
      .StaticProperty("UISpriteRefNameMap", &DataResource::UISpriteRefNameMap)
      .StaticProperty("ElementUIConfigMap", &DataResource::ElementUIConfigMap)
      // The load runs across frames; the callback gets whether every table loaded.
      .Static("LoadDataConfig",
              [](std::function<void(bool)> callback) {
                // The callback is a parameter and not a capture: captures live in the lambda
                // object, which is gone once this function returns, whereas parameters are kept in
                // the coroutine's frame until the load ends.
                auto run = [](std::function<void(bool)> done) -> engine::Task<void> {
                  auto loading = DataResource::LoadDataConfig();
                  const bool loaded = co_await loading;
                  if (done) done(loaded);
                };
                engine::Engine::Get().StartTask(run(std::move(callback)), nullptr, "DataResource.LoadDataConfig");
              })
      .Static("GetElementPrefabRefName", [](std::string name) { return DataResource::GetElementPrefabRefName(name); })
      .Static("GetElementSpriteRefName", [](std::string name) { return DataResource::GetElementSpriteRefName(name); })
      .Static("GetUISpriteRefName", [](std::string name) { return DataResource::GetUISpriteRefName(name); });
}

void RegisterPoolLua(luabind::Environment& env) {
  env.Class<AssetRefContainer, engine::Component>("AssetRefContainer")
      .Property("assetRef", &AssetRefContainer::assetRef)
      .Method("Init", &AssetRefContainer::Init)
      .Method("Reinit", &AssetRefContainer::Reinit)
      .Method("Cleanup", &AssetRefContainer::Cleanup);
  // Instance is looked up on each read, so Lua follows the current pool instead of one fixed at
  // registration.
  env.Class<GameObjectPool, engine::Component>("GameObjectPool")
      .StaticProperty("Instance", [] { return GameObjectPool::Instance.get(); })
      .Property("recycleEnabled", &GameObjectPool::recycleEnabled)
      .Method("Init", &GameObjectPool::Init)
      .Method("GetFromPool", &GameObjectPool::GetFromPool)
      .Method("LoadPrefab",
              [](GameObjectPool& pool, const ResConfig& config, SceneObject* parent, engine::Vec3 pos,
                 std::function<void(SceneObject*)> callback) {
                // The pool takes a shared config, so Lua's value is copied; edits made while the
                // load runs have no effect on it.
                pool.LoadPrefab(std::make_shared<const ResConfig>(config), parent, pos, std::move(callback));
              },
              [](GameObjectPool& pool, std::string fileKey, AssetReference assetRef, SceneObject* parent,
                 engine::Vec3 pos, std::function<void(SceneObject*)> callback) {
                // The second form builds the config from a file key and an asset reference. Its
                // first field stays empty.
                pool.LoadPrefab(std::make_shared<const ResConfig>(ResConfig{{}, std::move(fileKey), std::move(assetRef)}),
                                parent, pos, std::move(callback));
              })
      .Method("Recycle", &GameObjectPool::Recycle)
      .Method("Clear", &GameObjectPool::Clear);
}

void RegisterUrlImageLua(luabind::Environment& env) {
  env.Class<LoadUrlImage, engine::Component>("LoadUrlImage")
      .Static("LoadSprite", [](std::string url, LoadUrlImage::Callback callback, std::optional<bool> bSave2Local,
                               std::optional<std::string> defFileKey,
                               std::optional<LoadUrlImage::PlaceholderCallback> defCallback) {
        LoadUrlImage* loader = LoadUrlImage::Instance();
        // Instance() can be null, and throwing here gives a message instead of a call through a
        // null pointer.
        if (!loader) throw std::runtime_error("LoadUrlImage needs a running engine");
        // Omitted arguments become false, an empty key and an empty function. BeginDownload starts
        // no placeholder unless both key and function are given, so leaving out either one shows
        // none.
        loader->LoadSprite(url, std::move(callback), bSave2Local.value_or(false), defFileKey.value_or(""),
                           defCallback.value_or(nullptr));
      });
}

}  // namespace

// The pool's functions take ResConfig and AssetReference, which the data group registers first.
void RegisterContentViewsLua(luabind::Environment& env) {
  RegisterDataResourceLua(env);
  RegisterPoolLua(env);
  RegisterUrlImageLua(env);
}

// Call it before creating an environment that needs the views: it only extends the list and
// touches no existing environment.
void AddViewsLuaBindings() { lua::AddLuaBinding("views", RegisterViewsLua); }

}  // namespace harbor::views
