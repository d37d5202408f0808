/*
 * Turns an element name into a configuration entry, loads the asset in a task and applies it once
 * the load returns. ElementInUI and ElementSprite share one path: FindElementImage picks the
 * entry, Load assigns the sprite, and UpdateShow places it within the limits of FitOf. A second
 * request can arrive during a load, so ElementInUI recognises a stale result by file key and
 * ElementSprite by a counter. ElementPrefabInUI copies sprites out of a temporary instance and
 * fits them to its own rectangle. ElementEffectPlayer borrows effects from the pool, and its
 * Update hands stopped ones back.
 */
#include "views/element_views.h"

#include <algorithm>
#include <limits>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "engine/scene_object.h"
#include "views/game_object_pool.h"

namespace harbor::views {
namespace {

using engine::Log;

// Null while the display table is not loaded; the callers then leave their previous m_config and
// layout untouched.
ElementUIConfigPtr DisplayConfigOf(const std::string& spriteRefName) {
  return DataResource::ElementUIConfigMap ? DataResource::ElementUIConfigMap->GetConfigByName(spriteRefName) : nullptr;
}

// The configured scale, limited to the base scale unless every configured scale is used as it is;
// `positionFactor` is the factor of the configured offset.
struct Fit {
  float scale;
  float positionFactor;
};
// With a base of 0.7, a configured scale of 1.2 gives {0.7, 0.7}, so the offset shrinks too, while
// 0.5 gives {0.5, 1}. With useConfigScaleAll, 1.2 stays {1.2, 1}.
Fit FitOf(const ElementUIConfig& config, bool useConfigScaleAll, float baseScale) {
  if (config.scale > baseScale && !useConfigScaleAll) return {baseScale, baseScale};
  return {config.scale, 1};
}

// An object without a RectTransform counts as zero-sized, so sizes derived from it become zero as
// well.
engine::Vec2 SizeOf(const engine::SceneObject& object) {
  const auto* rect = object.GetComponent<engine::RectTransform>();
  return rect ? rect->sizeDelta : engine::Vec2{};
}

}  // namespace

ResConfigPtr FindElementImage(std::string_view elementName) {
  const ResConfigMap* images = DataResource::Table(DataResource::kImageFileConfig);
  if (!images) return nullptr;
  const std::string name = DataResource::GetElementSpriteRefName(elementName);
  // Both lookups are quiet because a miss is not yet an error here; the Init methods log it with
  // the name that was asked for.
  ResConfigPtr config = images->GetConfig(name, true);
  if (!config && name.ends_with("_pr")) config = images->GetConfig(std::string_view(name).substr(0, name.size() - 3), true);
  return config;
}

// ---- ElementInUI ----

void ElementInUI::Init(const std::string& elementName, bool doColorAnim, std::function<void()> callback) {
  if (!DataResource::Table(DataResource::kImageFileConfig)) {
    Log::Error("[Element][ElementInUI]ImageConfigList not loaded.");
    return;
  }
  ResConfigPtr config = FindElementImage(elementName);
  // A repeat of the current entry loads nothing: the callback runs at once, or not at all while
  // the load is still under way. None equals none, so a request without an entry on a view that
  // has none also ends here.
  if (SameConfig(config, m_currentConfig)) {
    if (bLoading) return;
    if (callback) callback();
    return;
  }
  m_currentConfig = config;
  if (!config) {
    // An empty name is the way to blank the image; an unknown name is logged and leaves the old
    // sprite in place.
    if (elementName.empty()) {
      if (content) content->sprite = nullptr;
    } else {
      Log::Error("[Element][ElementInUI]no config for " + elementName);
    }
    return;
  }
  // Fully transparent until Load has the sprite and tweens the colour back to opaque white.
  if (doColorAnim && content) content->color = {1, 1, 1, 0};
  bLoading = true;
  // Identifies the latest request; Load compares it with its own entry after the wait.
  m_fileKey = config->fileKey;
  engine::Engine::Get().StartTask(Load(config, elementName, doColorAnim, std::move(callback)), this, "ElementInUI");
}

engine::Task<void> ElementInUI::Load(ResConfigPtr config, std::string name, bool doColorAnim,
                                     std::function<void()> callback) {
  auto loading = ViewAssetLoader::Instance().LoadSprite(config->fileKey, config->assetReference);
  std::shared_ptr<engine::Sprite> sprite = co_await loading;
  bLoading = false;
  if (sprite) {
    if (!content || m_fileKey != config->fileKey) co_return;  // a newer request won
    content->sprite = sprite;
    // The sprite has to be assigned before this point, because UpdateShow takes the image size
    // from the sprite's rectangle.
    if (ElementUIConfigPtr display = DisplayConfigOf(DataResource::GetElementSpriteRefName(name))) {
      m_config = display;
      UpdateShow();
      if (doColorAnim) engine::Engine::Get().tweens().Color(*content, {1, 1, 1, 1}, 0.1f);
    }
  } else {
    Log::Warning("[Element][ElementInUI]assetReference of " + name + " load failed!");
  }
  if (callback) callback();
}

// Scales sprite and offset by the shorter side of this rectangle relative to ELEMENT_BASE_SIZE. In
// a 150 by 200 rectangle k is 1.5; a configured scale of 1.2 is limited to 0.7, so a 100 by 80
// sprite becomes 105 by 84 and an offset of 10 becomes 10.5.
void ElementInUI::UpdateShow() {
  if (!m_config || !content) return;
  auto* image = content->sceneObject().GetComponent<engine::RectTransform>();
  if (!image) return;
  const engine::Vec2 own = SizeOf(sceneObject());
  const float k = std::min(own.x, own.y) / ELEMENT_BASE_SIZE;
  const Fit fit = FitOf(*m_config, UseConfigScaleAll, ELEMENT_BASE_SCALE);
  image->anchoredPosition = m_config->offset * (k * fit.positionFactor);
  const engine::Vec2 spriteSize =
      content->sprite ? engine::Vec2{content->sprite->rect.width, content->sprite->rect.height} : engine::Vec2{};
  image->sizeDelta = spriteSize * (k * fit.scale);
}

// ---- ElementSprite ----

void ElementSprite::Init(const std::string& elementName, bool doColorAnim, std::function<void()> callback) {
  if (!DataResource::Table(DataResource::kImageFileConfig)) {
    Log::Error("[Element][ElementSprite]ImageConfigList not loaded.");
    return;
  }
  // Unlike ElementInUI there is no check for a repeat: each request with an entry loads again and
  // outdates the one before. A request without an entry returns before the mark changes, so a
  // running load still completes.
  ResConfigPtr config = FindElementImage(elementName);
  if (!config) {
    Log::Error("[Element][ElementSprite]no config for " + elementName);
    return;
  }
  if (doColorAnim && content) content->color = {1, 1, 1, 0};
  // Wraps to 1 at the largest value, since overflowing a signed integer is undefined. The task
  // gets its own copy of the mark: two quick requests on a new component carry 2 and 3, and the
  // load holding 2 then finds 3 and gives up.
  spriteLoadingMark = spriteLoadingMark == std::numeric_limits<std::int32_t>::max() ? 1 : spriteLoadingMark + 1;
  engine::Engine::Get().StartTask(Load(config, elementName, doColorAnim, spriteLoadingMark, std::move(callback)), this,
                                  "ElementSprite");
}

engine::Task<void> ElementSprite::Load(ResConfigPtr config, std::string name, bool doColorAnim, std::int32_t mark,
                                       std::function<void()> callback) {
  auto loading = ViewAssetLoader::Instance().LoadSprite(config->fileKey, config->assetReference);
  std::shared_ptr<engine::Sprite> sprite = co_await loading;
  if (mark != spriteLoadingMark) co_return;  // a newer request won
  if (sprite) {
    if (!content) co_return;
    content->sprite = sprite;
    if (ElementUIConfigPtr display = DisplayConfigOf(DataResource::GetElementSpriteRefName(name))) {
      m_config = display;
      UpdateShow();
      // The fade is a task of its own, so the callback below runs without waiting for it.
      if (doColorAnim) engine::Engine::Get().StartTask(FadeIn(0.1f), this, "ElementSprite.Fade");
    }
  } else {
    Log::Warning("[Element][ElementSprite]assetReference of " + name + " load failed!");
  }
  if (callback) callback();
}

// Alpha follows the elapsed share of the time: after 0.05 of 0.1 seconds it is 0.5. The loop tests
// content again after each frame wait, and the last assignment makes the end value exactly 1
// whatever the frame lengths were.
engine::Task<void> ElementSprite::FadeIn(float seconds) {
  for (float elapsed = 0; content && elapsed < seconds; elapsed += engine::Engine::Get().time().deltaTime) {
    content->color = {1, 1, 1, elapsed / seconds};
    co_await engine::NextFrame{};
  }
  if (content) content->color = {1, 1, 1, 1};
}

// Offsets are configured in hundredths of a scene unit: 50 becomes 0.5, or 0.35 when the scale was
// limited to 0.7.
void ElementSprite::UpdateShow() {
  if (!m_config || !content) return;
  const Fit fit = FitOf(*m_config, UseConfigScaleAll, ELEMENT_BASE_SCALE);
  const engine::Vec2 position = m_config->offset / 100 * fit.positionFactor;
  content->transform().SetLocalPosition({position.x, position.y, 0});
  content->transform().SetLocalScale({fit.scale, fit.scale, fit.scale});
}

// ---- ElementPrefabInUI ----

engine::Task<void> ElementPrefabInUI::Init(std::string name, bool sizeOnlyByTile, bool toBottom) {
  // Hidden first, so a failed lookup or load does not leave the previous element's picture
  // standing; TryLoadSprite shows again what it fills.
  if (imgRect) imgRect->sceneObject().SetActive(false);
  if (grassRect) grassRect->sceneObject().SetActive(false);
  const ResConfigMap* prefabs = DataResource::Table(DataResource::kIslandPrefabConfig);
  ResConfigPtr config;
  if (prefabs) {
    // The name itself takes precedence, then its prefab redirection, then its sprite redirection.
    // The lookups are quiet so that only a miss in all of them is logged.
    config = prefabs->GetConfig(name, true);
    if (!config) config = prefabs->GetConfig(DataResource::GetElementPrefabRefName(name), true);
    if (!config) config = prefabs->GetConfig(DataResource::GetElementSpriteRefName(name), true);
  }
  if (!config) {
    Log::Error("no config : " + name);
    co_return;
  }
  // The instance serves only as a source to read sprites and positions from; it must live until
  // the last TryLoadSprite and is destroyed at the end.
  auto loading = LoadPrefab(config->fileKey, config->assetReference, nullptr, {0, 0, 0});
  engine::Ref<engine::SceneObject> instance = co_await loading;
  if (!instance) {
    Log::Error("no prefab : " + name);
    co_return;
  }
  // Holds just the rectangles that decide the fit of this call; leftovers from an earlier element
  // would distort the bounds in AdapatSize.
  m_loadedSubRect.clear();
  TryLoadSprite(*instance, "content/contentAnchor/contentSprite", imgRect.get(), false, !sizeOnlyByTile);
  // The second grass child is tried only when the first is absent, inactive or has no renderer.
  if (!TryLoadSprite(*instance, "content/contentAnchor/grass/inrGrass", grassRect.get(), true, !sizeOnlyByTile))
    TryLoadSprite(*instance, "content/contentAnchor/grass/rerGrass", grassRect.get(), true, !sizeOnlyByTile);
  if (sizeOnlyByTile) TryLoadSprite(*instance, "content/indicate", tileRect.get(), false, true);
  AdapatSize(toBottom);
  engine::Engine::Get().Destroy(instance.get());
}

// Copies one child's sprite, position and size to a UI rectangle and reports whether it did; on
// false the target is unchanged. Scene units become UI units by a factor of 100, so a local
// position of (0.5, 1.2) lands at (50, 120). Only rectangles passed with adapatSize take part in
// the fit.
bool ElementPrefabInUI::TryLoadSprite(engine::SceneObject& source, const std::string& subGoPath,
                                      engine::RectTransform* tarRect, bool checkActive, bool adapatSize) {
  engine::Transform* child = source.transform().Find(subGoPath);
  if (!child || !tarRect || (checkActive && !child->sceneObject().activeSelf())) return false;
  auto* renderer = child->sceneObject().GetComponent<engine::SpriteRenderer>();
  if (!renderer) return false;
  if (auto* image = tarRect->sceneObject().GetComponent<engine::Image>()) image->sprite = renderer->sprite;
  const engine::Vec3 local = child->localPosition() * 100;
  tarRect->anchoredPosition = {local.x, local.y};
  const engine::Vec3 size = renderer->bounds().size() * 100;
  tarRect->sizeDelta = {size.x, size.y};
  if (adapatSize) m_loadedSubRect.emplace_back(tarRect);
  tarRect->sceneObject().SetActive(true);
  return true;
}

// Scales the common root so that the bounds of the collected rectangles fit this one, then shifts
// the contents. A 100 by 200 image at (10, 20) has its centre there and half sizes 50 and 100; in
// an own size of 100 by 300 the factor is min(50/50, 150/100) = 1.
void ElementPrefabInUI::AdapatSize(bool bottom) {
  std::vector<engine::RectTransform*> fitted;
  for (const auto& rect : m_loadedSubRect)
    if (rect) fitted.push_back(rect.get());
  if (fitted.empty()) return;
  // Opposite infinities, so the first rectangle sets all four edges.
  float top = -std::numeric_limits<float>::infinity(), low = std::numeric_limits<float>::infinity();
  float left = low, right = top;
  for (const engine::RectTransform* r : fitted) {
    top = std::max(top, r->anchoredPosition.y + r->sizeDelta.y / 2);
    low = std::min(low, r->anchoredPosition.y - r->sizeDelta.y / 2);
    left = std::min(left, r->anchoredPosition.x - r->sizeDelta.x / 2);
    right = std::max(right, r->anchoredPosition.x + r->sizeDelta.x / 2);
  }
  const float cx = (left + right) / 2, cy = (top + low) / 2;
  const float hw = cx - left, hh = top - cy;
  const engine::Vec2 own = SizeOf(sceneObject());
  const float f = std::min((own.x / 2) / std::max(hw, 0.0f), (own.y / 2) / std::max(hh, 0.0f));
  if (scaleRoot) scaleRoot->transform().SetLocalScale({f, f, 1});
  auto move = [](engine::RectTransform* r, engine::Vec2 by) {
    if (r) r->anchoredPosition = r->anchoredPosition + by;
  };
  if (bottom) {
    // The shift happens inside the scaled root, hence the division by f. In the example above y
    // moves by -(150 - 100) / 1 - 20 = -70, which puts the image's lower edge at -150, half the
    // own height below the centre.
    const engine::Vec2 by{-cx, -(own.y / 2 - f * hh) / f - cy};
    for (const auto& r : {imgRect, grassRect, tileRect}) move(r.get(), by);
  } else {
    for (engine::RectTransform* r : fitted) move(r, {-cx, -cy});
  }
}

// ---- ElementEffectPlayer ----

void ElementEffectPlayer::PlayEffect(int index) {
  // Index 203 plays effect 3 under parent 2. Negative values must go before the casts, which would
  // turn them into huge unsigned numbers; indices beyond either list are ignored.
  if (index < 0) return;
  const auto effect = static_cast<std::size_t>(index % 100), parent = static_cast<std::size_t>(index / 100);
  if (effect >= effectAssets.size() || parent >= EffectParents.size() || !EffectParents[parent]) return;
  engine::Engine::Get().StartTask(Play(effectAssets[effect], EffectParents[parent]), this, "ElementEffectPlayer");
}

engine::Task<void> ElementEffectPlayer::Play(AssetReference effect, engine::Ref<engine::SceneObject> parent) {
  auto loading = LoadFromPool(effect, parent, {0, 0, 0});
  engine::Ref<engine::SceneObject> instance = co_await loading;
  if (!instance) co_return;
  auto* particles = instance->GetComponentInChildren<engine::ParticleSystem>(true);
  if (!particles) co_return;
  // A pooled instance may still hold particles from its last use, so it is emptied before it
  // plays.
  particles->Clear();
  particles->Play();
  m_particleSystems.emplace_back(particles);
}

void ElementEffectPlayer::Update() {
  // Runs backwards so that erasing an entry does not shift those still to be visited. Entries
  // whose particle system is gone are dropped without a recycle.
  for (std::size_t i = m_particleSystems.size(); i-- > 0;) {
    engine::ParticleSystem* particles = m_particleSystems[i].get();
    if (particles && !particles->isStopped()) continue;
    m_particleSystems.erase(m_particleSystems.begin() + static_cast<std::ptrdiff_t>(i));
    if (particles) RecycleToPool(&particles->sceneObject());
  }
}

void ElementEffectPlayer::Clear() {
  // The list is detached before anything is recycled, so the loop does not depend on the member;
  // clear() then gives the moved-from vector a definite empty state.
  const auto running = std::move(m_particleSystems);
  m_particleSystems.clear();
  for (const auto& particles : running)
    if (particles) RecycleToPool(&particles->sceneObject());
}

void RegisterElementComponents(engine::ComponentRegistry& registry) {
  registry.Register<ElementInUI>()
      .Field("content", &ElementInUI::content)
      .Field("UseConfigScaleAll", &ElementInUI::UseConfigScaleAll);
  registry.Register<ElementSprite>()
      .Field("content", &ElementSprite::content)
      .Field("UseConfigScaleAll", &ElementSprite::UseConfigScaleAll);
  registry.Register<ElementPrefabInUI>()
      .Field("imgRect", &ElementPrefabInUI::imgRect)
      .Field("grassRect", &ElementPrefabInUI::grassRect)
      .Field("tileRect", &ElementPrefabInUI::tileRect)
      .Field("scaleRoot", &ElementPrefabInUI::scaleRoot);
  registry.Register<ElementEffectPlayer>()
      .FieldWith("effectAssets",
                 [](ElementEffectPlayer& player, const rapidjson::Value& v, engine::TemplateContext&) {
                   // Replaces the whole list, and stops with false at the first entry that is not
                   // a valid reference.
                   if (!v.IsArray()) return false;
                   player.effectAssets.clear();
                   for (const auto& item : v.GetArray()) {
                     player.effectAssets.emplace_back();
                     if (!ReadAssetReference(item, player.effectAssets.back())) return false;
                   }
                   return true;
                 })
      .Field("EffectParents", &ElementEffectPlayer::EffectParents);
}

}  // namespace harbor::views
