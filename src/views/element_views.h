// Element views: an item of the game shown by its name, resolved through the data configuration to
// its image or template, loaded, and sized and placed by the element's display settings.
// ElementInUI (a UI image), ElementSprite (a scene sprite), ElementPrefabInUI (a whole template
// copied into three UI images) and ElementEffectPlayer (pooled particle effects). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/particle_system.h"
#include "engine/renderer.h"
#include "engine/task.h"
#include "engine/ui.h"
#include "views/data_resource.h"
#include "views/view_content.h"

namespace harbor::engine {
class ComponentRegistry;
}

namespace harbor::views {

// The image entry of an element: "ImageFileConfig" by its sprite reference name, then without a
// trailing "_pr". None without the table or the entry.
ResConfigPtr FindElementImage(std::string_view elementName);

class ElementInUI : public engine::Component {
  HARBOR_COMPONENT(ElementInUI)
 public:
  static constexpr float ELEMENT_BASE_SIZE = 100;
  static constexpr float ELEMENT_BASE_SCALE = 0.7f;

  engine::Ref<engine::Image> content;
  bool UseConfigScaleAll = false;
  bool bLoading = false;

  // Shows the element; the callback runs when the image is shown or failed (not for a request
  // that a newer one replaced, nor for a repeat while the same load runs).
  void Init(const std::string& elementName, bool doColorAnim, std::function<void()> callback);
  void UpdateShow();
  const ResConfigPtr& currentConfig() const { return m_currentConfig; }

 private:
  engine::Task<void> Load(ResConfigPtr config, std::string name, bool doColorAnim, std::function<void()> callback);

  ElementUIConfigPtr m_config;
  ResConfigPtr m_currentConfig;
  std::string m_fileKey;
};

class ElementSprite : public engine::Component {
  HARBOR_COMPONENT(ElementSprite)
 public:
  static constexpr float ELEMENT_BASE_SCALE = 0.7f;

  engine::Ref<engine::SpriteRenderer> content;
  bool UseConfigScaleAll = false;

  void Init(const std::string& elementName, bool doColorAnim, std::function<void()> callback);
  void UpdateShow();

 private:
  engine::Task<void> Load(ResConfigPtr config, std::string name, bool doColorAnim, std::int32_t mark,
                          std::function<void()> callback);
  engine::Task<void> FadeIn(float seconds);

  ElementUIConfigPtr m_config;
  std::int32_t spriteLoadingMark = 1;
};

class ElementPrefabInUI : public engine::Component {
  HARBOR_COMPONENT(ElementPrefabInUI)
 public:
  engine::Ref<engine::RectTransform> imgRect;
  engine::Ref<engine::RectTransform> grassRect;
  engine::Ref<engine::RectTransform> tileRect;
  engine::Ref<engine::SceneObject> scaleRoot;

  // Shows the element's template: its sprite and grass (and with sizeOnlyByTile its ground tile,
  // which alone then decides the fit), fitted into this rectangle, centred or on its bottom edge.
  engine::Task<void> Init(std::string name, bool sizeOnlyByTile, bool toBottom);

 private:
  bool TryLoadSprite(engine::SceneObject& source, const std::string& subGoPath, engine::RectTransform* tarRect,
                     bool checkActive, bool adapatSize);
  void AdapatSize(bool bottom);

  std::vector<engine::Ref<engine::RectTransform>> m_loadedSubRect;
};

class ElementEffectPlayer : public engine::Component {
  HARBOR_COMPONENT(ElementEffectPlayer)
 public:
  std::vector<AssetReference> effectAssets;
  std::vector<engine::Ref<engine::SceneObject>> EffectParents;

  // Plays effectAssets[index mod 100] under EffectParents[index / 100].
  void PlayEffect(int index);
  // Returns every running effect to the pool.
  void Clear();
  std::size_t runningCount() const { return m_particleSystems.size(); }

  void Update() override;

 private:
  engine::Task<void> Play(AssetReference effect, engine::Ref<engine::SceneObject> parent);
  std::vector<engine::Ref<engine::ParticleSystem>> m_particleSystems;
};

void RegisterElementComponents(engine::ComponentRegistry& registry);

}  // namespace harbor::views
