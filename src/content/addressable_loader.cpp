/*
 * Turns file keys and asset references into loaded assets, template instances, texts, sprites and
 * scenes, with the waiting done in coroutines that the engine runs. Asset and template loads look
 * up a location, wait for its download, then ask the catalog system for the result; scenes go to
 * the catalog system directly by runtime key. Static counters show what is in flight, and a map
 * counts loaded assets by pointer. Assets handed to a caller stay counted until ReleaseAsset or
 * Clear, while instances go back through Destroy. Overlapping scene and asset work is only
 * reported, not held back.
 */
#include "content/addressable_loader.h"

#include <openssl/evp.h>

#include "content/crypt.h"

namespace harbor::content {
namespace {

// Standard Base64 with padding; none for anything else.
std::optional<std::string> DecodeBase64(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (c != '\n' && c != '\r' && c != ' ') clean += c;
  // Padded Base64 comes in groups of four characters. Refusing empty text here also keeps the look
  // at the last characters below within bounds.
  if (clean.empty() || clean.size() % 4 != 0) return std::nullopt;
  // Four characters give three bytes, so 8 characters need room for 6.
  std::string out(clean.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the bytes that stand for padding as output, so they are cut off
  // afterwards. "TWE=" decodes to n = 3 with one padding character, which leaves the 2 bytes "Ma".
  std::size_t padding = 0;
  while (padding < 2 && clean[clean.size() - 1 - padding] == '=') ++padding;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

}  // namespace

std::string AddressableLoader::ValidateFileKey(const std::string& fileKey) {
  // An empty key must stay empty: GetLocation then leaves it out and searches by the asset
  // reference alone. "Data/a.bytes" becomes "Assets/Data/a.bytes", and a second pass changes
  // nothing.
  if (fileKey.empty() || fileKey.starts_with("Assets/")) return fileKey;
  return "Assets/" + fileKey;
}

void AddressableLoader::Trace(const std::string& message) {
  engine::Log::Info(message);
  if (breadcrumbs) breadcrumbs(message);
}

void AddressableLoader::Report(const std::string& message) {
  engine::Log::Warning(message);
  if (breadcrumbs) breadcrumbs(message);
}

// Only warns, and the load goes on. When scenes are being both loaded and unloaded, just the
// loading is mentioned.
void AddressableLoader::LoadCheck(const std::string& fileKey) {
  if (isLoadingScene()) Report("Loading " + fileKey + " while loading scene");
  else if (isUnloadingScene()) Report("Loading " + fileKey + " while unloading scene");
}

// A new entry starts at 0, so the first load of an asset makes its count 1.
void AddressableLoader::Count(const catalog::Asset* asset) { ++m_loadedAssets[asset]; }

int AddressableLoader::LoadedCount(const catalog::Asset* asset) {
  // Looks up with find because operator[] would add an entry with count 0 for an asset that was
  // merely asked about.
  auto it = m_loadedAssets.find(asset);
  return it == m_loadedAssets.end() ? 0 : it->second;
}

// The order of the keys is their priority: GetLocation puts the file key before the reference's
// runtime key, and the merge mode asks for the first match.
engine::Task<LocationPtr> AddressableLoader::FindLocation(std::vector<std::string> keys, catalog::TypeFilter type) {
  catalog::CatalogSystem* system = catalog::CatalogSystem::Current();
  if (!system || keys.empty()) co_return nullptr;
  auto handle = system->LoadResourceLocationsAsync(keys, catalog::MergeMode::UseFirst, type);
  co_await handle;
  // The location is copied out before the handle is released, and front() is reached only when the
  // list has an entry.
  LocationPtr first = handle.succeeded() && !handle.result().empty() ? handle.result().front() : nullptr;
  handle.Release();
  co_return first;
}

// Waits frame by frame until the collection is done, whether it succeeded or not, so callers must
// check its status. They also have to release it.
engine::Task<DownloadCollection> AddressableLoader::DownloadFor(LocationPtr location, bool dependenciesOnly) {
  DownloadManager* manager = DownloadManager::Instance.get();
  if (!manager) co_return DownloadCollection::Create();
  std::vector<LocationPtr> list{std::move(location)};
  DownloadCollection collection = dependenciesOnly ? manager->DownloadDependencies(list) : manager->Download(list);
  while (!collection.isDone()) co_await engine::NextFrame{};
  co_return collection;
}

engine::Task<engine::Ref<engine::SceneObject>> AddressableLoader::LoadPrefab(std::string fileKey, AssetReference asset,
                                                                             engine::Transform* parent,
                                                                             engine::Vec3 position,
                                                                             engine::Quaternion rotation) {
  LoadCheck(fileKey);
  // The world position is worked out before the first wait, while the raw parent pointer can still
  // be used. After a wait only parentObject tells whether the parent is still there.
  const engine::Vec3 worldPos = parent ? parent->TransformPoint(position) : position;
  engine::Ref<engine::SceneObject> parentObject(parent ? &parent->sceneObject() : nullptr);
  engine::Ref<engine::SceneObject> result;
  {
    // Counts as an asset load until the inner block ends, so needWait reports true while the
    // prefab is being prepared.
    Counted counted(m_assetLoadingCounter);
    auto lookup = GetLocation<catalog::TemplateAsset>(ValidateFileKey(fileKey), asset);
    LocationPtr location = co_await lookup;
    catalog::CatalogSystem* system = catalog::CatalogSystem::Current();
    if (location && system) {
      auto download = DownloadFor(location, true);
      DownloadCollection collection = co_await download;
      // A load without a parent goes on, but one whose parent has disappeared during the waits
      // gives null rather than an object at the root.
      if (collection.status() == AsyncOperationStatus::Succeeded && (!parent || parentObject)) {
        engine::Transform* under = parentObject ? &parentObject->transform() : nullptr;
        auto instantiate = system->InstantiateAsync(location, worldPos, rotation, under, true);
        while (!instantiate.isDone()) co_await engine::NextFrame{};
        if (instantiate.succeeded()) result = instantiate.result();
      }
      // Released only after instantiation has finished, and also when it failed or was skipped.
      collection.Release();
    }
  }
  // With an unrotated, unscaled parent at (10,0,0) and position (1,0,0), the object is created at
  // (11,0,0) and its local position is then set to (1,0,0). If the parent moved meanwhile, the
  // object still ends up at the requested offset from it.
  if (engine::SceneObject* object = result.get()) object->transform().SetLocalPosition(position);
  co_return result;
}

void AddressableLoader::LoadPrefab(std::string fileKey, AssetReference asset, engine::Transform* parent,
                                   engine::Vec3 position, engine::Quaternion rotation,
                                   std::function<void(engine::SceneObject*)> callback) {
  // Adapts the caller's raw pointer callback to the Ref that the coroutine returns. The callback
  // gets null when nothing was instantiated.
  std::function<void(engine::Ref<engine::SceneObject>)> deliver = [callback](engine::Ref<engine::SceneObject> object) {
    callback(object.get());
  };
  // Without a callback argument this picks the coroutine overload, not this function again.
  auto task = LoadPrefab(std::move(fileKey), std::move(asset), parent, position, rotation);
  engine::Engine::Get().StartTask(ThenCall<engine::Ref<engine::SceneObject>>(std::move(task), std::move(deliver)),
                                  nullptr, "LoadPrefab");
}

namespace {

engine::Task<SceneInstance> SceneLoadTask(AssetReference asset, engine::LoadSceneMode mode) {
  catalog::CatalogSystem* system = catalog::CatalogSystem::Current();
  if (!system) co_return SceneInstance{};
  auto load = system->LoadSceneAsync(asset.RuntimeKey(), mode, true);
  co_await load;
  co_return load.succeeded() ? load.result() : SceneInstance{};
}

}  // namespace

void AddressableLoader::LoadScene(AssetReference asset, engine::LoadSceneMode mode,
                                  std::function<void(SceneInstance)> callback) {
  if (m_assetLoadingCounter > 0) Report("Loading scene while loading assets");
  else if (isUnloadingScene()) Report("Loading scene while unloading scene");
  if (m_logEnabled) Trace("loading scene");
  // The lambda captures nothing and takes its values as parameters, which live in the coroutine
  // frame. Captures would belong to the lambda object, which is gone once LoadScene returns while
  // the task is still waiting.
  auto run = [](AssetReference asset, engine::LoadSceneMode mode,
                std::function<void(SceneInstance)> callback) -> engine::Task<void> {
    SceneInstance instance;
    {
      // The scope closes before the callback runs, so a callback that starts another load is not
      // warned about this one.
      Counted counted(m_loadingSceneOp);
      auto load = SceneLoadTask(std::move(asset), mode);
      instance = co_await load;
      // Only an instance with a scene is remembered; UnloadScene finds scenes by name in this
      // list.
      if (engine::Scene* scene = instance.scene()) {
        m_loadedScenes.push_back(instance);
        engine::Engine::Get().SetActiveScene(*scene);
      }
    }
    Guard([&] { callback(instance); });
  };
  engine::Engine::Get().StartTask(run(std::move(asset), mode, std::move(callback)), nullptr, "LoadScene");
}

void AddressableLoader::UnloadScene(std::string sceneName, std::function<void(const std::string&)> callback) {
  if (m_assetLoadingCounter > 0) Report("Unloading scene while loading assets");
  else if (isLoadingScene()) Report("Unloading scene while loading scene");
  if (m_logEnabled) Trace("Unloading scene " + sceneName);
  auto run = [](std::string name, std::function<void(const std::string&)> callback) -> engine::Task<void> {
    {
      Counted counted(m_unloadingSceneOp);
      SceneInstance found;
      auto it = std::find_if(m_loadedScenes.begin(), m_loadedScenes.end(),
                             [&name](const SceneInstance& s) { return s.name() == name; });
      // The entry leaves the list before the wait, so a second request for the same name meanwhile
      // takes the next scene of that name or none. The copy comes first because erase invalidates
      // the iterator.
      if (it != m_loadedScenes.end()) {
        found = *it;
        m_loadedScenes.erase(it);
      }
      catalog::CatalogSystem* system = catalog::CatalogSystem::Current();
      // An unknown name skips the unloading and goes straight to the callback.
      if (found.IsValid() && system) {
        auto unload = system->UnloadSceneAsync(found);
        co_await unload;
      }
    }
    Guard([&] { callback(name); });
  };
  engine::Engine::Get().StartTask(run(std::move(sceneName), std::move(callback)), nullptr, "UnloadScene");
}

void AddressableLoader::LoadText(std::string fileKey, AssetReference asset,
                                 std::function<void(std::optional<std::string>)> callback) {
  auto run = [](std::string key, AssetReference asset,
                std::function<void(std::optional<std::string>)> callback) -> engine::Task<void> {
    auto load = LoadAsset<catalog::TextAsset>(key, std::move(asset));
    std::shared_ptr<catalog::TextAsset> text = co_await load;
    std::optional<std::string> result;
    if (text) {
      // Tests the key as the caller gave it, before "Assets/" is added: "Data/a.bytes" qualifies,
      // but "Assets/Data/a.bytes" or an empty key with a reference does not.
      if (key.ends_with(".bytes") && key.starts_with("Data/") && !Crypt::IsJsonStarted(text->bytes())) {
        // CryptBytes changes its argument in place, so it works on a copy and leaves the shared
        // asset as it was.
        std::string bytes = text->bytes();
        Crypt::CryptBytes(bytes);
        result = std::move(bytes);
      }
      if (!result || result->empty()) result = text->text();
      // The result holds its own copy of the text, so the count taken by LoadAsset can be given
      // back at once and the caller has nothing to release.
      ReleaseAsset(text.get());
    }
    Guard([&] { callback(std::move(result)); });
  };
  engine::Engine::Get().StartTask(run(std::move(fileKey), std::move(asset), std::move(callback)), nullptr, "LoadText");
}

// A sprite passed to the callback is counted, so the receiver must hand it to ReleaseAsset when
// done. A null result is not counted.
void AddressableLoader::LoadSprite(std::string fileKey, AssetReference asset,
                                   std::function<void(std::shared_ptr<catalog::SpriteAsset>)> callback) {
  LoadAsset<catalog::SpriteAsset>(std::move(fileKey), std::move(asset), std::move(callback));
}

void AddressableLoader::LoadAudioClip(std::string fileKey, AssetReference asset,
                                      std::function<void(std::shared_ptr<catalog::AudioClipAsset>)> callback) {
  LoadAsset<catalog::AudioClipAsset>(std::move(fileKey), std::move(asset), std::move(callback));
}

void AddressableLoader::LoadGameObject(std::string fileKey, AssetReference asset,
                                       std::function<void(std::shared_ptr<catalog::TemplateAsset>)> callback) {
  LoadAsset<catalog::TemplateAsset>(std::move(fileKey), std::move(asset), std::move(callback));
}

std::shared_ptr<engine::Sprite> AddressableLoader::LoadSpriteByBase64(const std::string& strBase64) {
  const std::size_t first = strBase64.find(',');
  if (first == std::string::npos)
    throw std::invalid_argument("Failed to load a Base64 sprite: the text has no comma.");
  // The payload ends at a second comma if there is one. In "h,QUJD,x" the commas are at 1 and 6,
  // so 6 - 1 - 1 = 4 characters are taken: "QUJD".
  const std::size_t second = strBase64.find(',', first + 1);
  auto bytes = DecodeBase64(std::string_view(strBase64).substr(first + 1, second == std::string::npos ? std::string::npos
                                                                                                     : second - first - 1));
  if (!bytes) throw std::invalid_argument("Failed to load a Base64 sprite: the payload is not Base64.");
  std::string error;
  auto texture = engine::Texture2D::DecodePng(*bytes, "Base64", &error);
  if (!texture) throw std::invalid_argument("Failed to load a Base64 sprite: " + error + ".");
  auto sprite = std::make_shared<engine::Sprite>();
  // Name and size must be read before the texture is moved into the sprite below.
  sprite->name = texture->name;
  sprite->rect = {0, 0, static_cast<float>(texture->width), static_cast<float>(texture->height)};
  sprite->pivot = {0.5f, 0.5f};
  sprite->texture = std::move(texture);
  return sprite;
}

void AddressableLoader::ReleaseAsset(const catalog::Asset* asset) {
  auto it = m_loadedAssets.find(asset);
  if (it == m_loadedAssets.end()) return;
  // With a count of 2, the first call leaves 1 and the second erases the entry; each call passes
  // one release on to the catalog system.
  if (--it->second <= 0) m_loadedAssets.erase(it);
  if (catalog::CatalogSystem* system = catalog::CatalogSystem::Current()) system->ReleaseAsset(asset);
}

void AddressableLoader::Destroy(engine::SceneObject* go) {
  if (!go) return;
  catalog::CatalogSystem* system = catalog::CatalogSystem::Current();
  // Instances made by the catalog system are given back to it; the engine destroys the object only
  // when ReleaseInstance declines it or there is no system.
  if (system && system->ReleaseInstance(go)) return;
  engine::Engine::Get().Destroy(go);
}

void AddressableLoader::MoveToActiveScene(engine::SceneObject* go) {
  engine::Engine& engine = engine::Engine::Get();
  if (go && engine.activeScene()) engine.MoveToScene(*go, *engine.activeScene());
}

void AddressableLoader::Clear() {
  catalog::CatalogSystem* system = catalog::CatalogSystem::Current();
  // The map is emptied before any release or the cleared hook runs, so code called from there sees
  // no counted assets. The explicit clear is needed because a moved-from map has an unspecified
  // content.
  auto assets = std::move(m_loadedAssets);
  m_loadedAssets.clear();
  for (const auto& [asset, count] : assets)
    for (int i = 0; i < count && system; ++i) system->ReleaseAsset(asset);
  if (cleared) cleared();
}

void AddressableLoader::OnMessageReceived(const std::string& condition, const std::string&, engine::LogType) {
  if (breadcrumbs) breadcrumbs(condition);
}

void AddressableLoader::EnableLogging() {
  // A second registration would overwrite the token of the first, which could then no longer be
  // removed.
  if (m_logEnabled) return;
  m_logEnabled = true;
  m_logToken = engine::Log::mainThreadHook().Add(&OnMessageReceived);
}

void AddressableLoader::DisableLogging() {
  if (!m_logEnabled) return;
  m_logEnabled = false;
  engine::Log::mainThreadHook().Remove(m_logToken);
  m_logToken = 0;
}

}  // namespace harbor::content
