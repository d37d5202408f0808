// What the views need of the content loader: sprites, templates, atlases and configuration texts
// by file key or asset reference. A small seam that the content subsystem's loader fills; until it
// is installed, the views load packaged resources of the engine.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/math.h"
#include "engine/sprite.h"
#include "engine/task.h"
#include "engine/template.h"

namespace harbor::engine {
class SceneObject;
class Transform;
}  // namespace harbor::engine

namespace harbor::views {

// An asset reference: the content's identifier of one asset. Empty when it names nothing.
struct AssetReference {
  std::string runtimeKey;
  bool RuntimeKeyIsValid() const { return !runtimeKey.empty(); }
  friend bool operator==(const AssetReference&, const AssetReference&) = default;
};

// Template field reader of a reference: its runtime key as a string.
bool ReadAssetReference(const rapidjson::Value& v, AssetReference& out);

// Loads on the main thread; each load yields null (or none) when the asset is missing or is not
// of the asked kind. A file key wins over the reference when both are given.
class ViewAssetLoader {
 public:
  virtual ~ViewAssetLoader() = default;
  virtual engine::Task<std::shared_ptr<engine::Sprite>> LoadSprite(std::string fileKey, AssetReference reference) = 0;
  virtual engine::Task<std::shared_ptr<const engine::Template>> LoadTemplate(std::string fileKey,
                                                                             AssetReference reference) = 0;
  virtual engine::Task<std::shared_ptr<engine::SpriteAtlas>> LoadAtlas(AssetReference reference) = 0;
  // A configuration asset's text (JSON).
  virtual engine::Task<std::optional<std::string>> LoadText(std::string fileKey) = 0;

  // The installed loader, or the packaged-resources loader when none is installed.
  static ViewAssetLoader& Instance();
  // Not owned; null restores the packaged-resources loader.
  static void Install(ViewAssetLoader* loader);
};

// Loads packaged resources of the running engine: the file key without its extension is the
// resource path (a reference's key when the file key is empty). Completes without waiting a frame.
class ResourcesAssetLoader : public ViewAssetLoader {
 public:
  engine::Task<std::shared_ptr<engine::Sprite>> LoadSprite(std::string fileKey, AssetReference reference) override;
  engine::Task<std::shared_ptr<const engine::Template>> LoadTemplate(std::string fileKey,
                                                                     AssetReference reference) override;
  engine::Task<std::shared_ptr<engine::SpriteAtlas>> LoadAtlas(AssetReference reference) override;
  engine::Task<std::optional<std::string>> LoadText(std::string fileKey) override;

  // "Assets/Art/apple.png" → "Assets/Art/apple".
  static std::string ResourcePath(const std::string& fileKey, const AssetReference& reference);
};

// Builds a template under `parent` (null: a root of the active scene) at a local position,
// placing it before its components wake.
engine::SceneObject* InstantiateAt(const engine::Template& source, engine::Transform* parent, engine::Vec3 localPosition);

// Loads a template and instantiates it; null when it could not be loaded.
engine::Task<engine::Ref<engine::SceneObject>> LoadPrefab(std::string fileKey, AssetReference reference,
                                              engine::Ref<engine::SceneObject> parent, engine::Vec3 localPosition);

// A load begun at once as its own task, awaited later: `co_await load.done(); load.result()`.
template <typename T>
class StartedLoad {
 public:
  StartedLoad() = default;
  explicit StartedLoad(engine::Task<T> task);
  bool finished() const { return m_state && m_state->finished; }
  // Waits (frame by frame) until the load has finished.
  engine::WaitUntil done() const {
    auto state = m_state;
    return engine::WaitUntil([state] { return !state || state->finished; });
  }
  T& result() { return m_state->value; }

 private:
  struct State {
    T value{};
    bool finished = false;
  };
  static engine::Task<void> Run(engine::Task<T> task, std::shared_ptr<State> state);
  std::shared_ptr<State> m_state;
};

void StartLoadTask(engine::Task<void> task);

template <typename T>
StartedLoad<T>::StartedLoad(engine::Task<T> task) : m_state(std::make_shared<State>()) {
  StartLoadTask(Run(std::move(task), m_state));
}

template <typename T>
engine::Task<void> StartedLoad<T>::Run(engine::Task<T> task, std::shared_ptr<State> state) {
  state->value = co_await task;
  state->finished = true;
}

}  // namespace harbor::views
