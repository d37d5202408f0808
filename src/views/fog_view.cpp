/*
 * Covers an area with fog pieces and keeps their look in step with the state of the whole fog.
 * Positions are collected first; Apply then either clones a piece for each index or lets a culling
 * group fetch pieces from the pool as they come into sight and return them when they leave it.
 * Because pieces arrive late, FogView remembers highlight, unlockable and clickable state and
 * applies it to each new piece. A generation number, raised by each Apply, makes loads begun under
 * an earlier one discard their result.
 */
#include "views/fog_view.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "engine/scene_object.h"
#include "views/game_object_pool.h"

namespace harbor::views {

// ---- FogPieceView ----

void FogPieceView::SetClickable(bool enabled) {
  if (m_collider) m_collider->SetEnabled(enabled);
}

void FogPieceView::ShowOverlay(bool shown) {
  if (m_extraRenderer) m_extraRenderer->sceneObject().SetActive(shown);
}

// Restores the starting look. The overlay's depth needs resetting because OnConditionSatisfied
// moves it to 400.
void FogPieceView::Init(int index) {
  m_index = index;
  if (m_renderer) m_renderer->SetEnabled(true);
  ShowOverlay(false);
  if (m_extraRenderer) m_extraRenderer->transform().SetLocalPosition({0, 0, -1});
  SetClickable(true);
  m_highlighting = false;
}

void FogPieceView::PlayHightAnimation() {
  m_highlighting = true;
  if (!m_extraRenderer) return;
  m_extraRenderer->sprite = m_highlightSprite;
  m_extraRenderer->sharedMaterial = m_highlightMat;
  ShowOverlay(true);
}

void FogPieceView::StopHightlightAnimation() {
  // Highlight and thin fog share the overlay renderer, so it is hidden only if this piece was
  // highlighting; otherwise a visible thin fog would vanish.
  if (m_highlighting) ShowOverlay(false);
  m_highlighting = false;
}

// Swaps the full fog for the thin one: the main renderer goes off and the overlay takes the thin
// sprite and material.
void FogPieceView::OnConditionSatisfied() {
  if (m_renderer) m_renderer->SetEnabled(false);
  if (!m_extraRenderer) return;
  m_extraRenderer->sprite = m_thinFogSprite;
  m_extraRenderer->sharedMaterial = m_thinFogMat;
  m_extraRenderer->transform().SetLocalPosition({0, 0, 400});
  ShowOverlay(true);
}

// Fades the overlay, which carries the thin fog by then, whereas UnlockPiece fades the main
// renderer.
void FogPieceView::OnUnlock() { StartFade(0, 0.2f, false); }

void FogPieceView::UnlockPiece() {
  // The collider goes off before the fade, so the piece takes no clicks while it disappears.
  SetClickable(false);
  StartFade(0, 0.5f, true);
}

// Sets the locked or open state at once, without a fade, and removes any overlay.
void FogPieceView::OnUpdatePiece(bool bLock) {
  ShowOverlay(false);
  if (m_renderer) m_renderer->SetEnabled(bLock);
  SetClickable(bLock);
}

void FogPieceView::StartFade(float destAlpha, float time, bool bRender) {
  engine::Engine::Get().StartTask(FadeCoroutine(destAlpha, time, bRender), this, "FogPieceView.Fade");
}

// Moves alpha linearly from its current value: from 0.8 to 0 in 0.5 seconds it is 0.4 after 0.25.
// The renderer is chosen once at the start and tested again after each frame wait; a time of zero
// skips the loop and sets the final alpha directly.
engine::Task<void> FogPieceView::FadeCoroutine(float destAlpha, float time, bool bRender) {
  engine::Ref<engine::SpriteRenderer> target = bRender ? m_renderer : m_extraRenderer;
  if (!target) co_return;
  const float source = target->color.a;
  float timer = 0;
  while (timer < time) {
    target->color.a = source + std::clamp(timer / time, 0.0f, 1.0f) * (destAlpha - source);
    co_await engine::NextFrame{};
    if (!target) co_return;
    timer += engine::Engine::Get().time().deltaTime;
  }
  target->color.a = destAlpha;
}

// ---- FogView ----

engine::Camera* FogView::cam() {
  // The main camera is looked up again whenever the stored reference is empty.
  if (!m_cam) m_cam = engine::Camera::main();
  return m_cam.get();
}

engine::Transform& FogView::FogRoot() { return m_fogRoot ? m_fogRoot->transform() : transform(); }

// Slots are empty while a piece is loading or out of sight, so calls to pieces go through this
// filter.
template <typename Fn>
void FogView::ForLivePieces(Fn fn) {
  for (const auto& piece : m_fogs)
    if (piece) fn(*piece);
}

// Adding index 4 twice leaves two entries in m_positions but one in m_mapPositions, holding the
// later place. Dynamic fog is built from the first list, static fog from the second.
void FogView::AddFogPiecePosition(engine::Vec3 pos, int index) {
  const engine::Vec3 world = FogRoot().position() + pos;
  m_positions.push_back(world);
  auto it = std::find_if(m_mapPositions.begin(), m_mapPositions.end(), [index](const auto& e) { return e.first == index; });
  if (it == m_mapPositions.end())
    m_mapPositions.emplace_back(index, world);
  else
    it->second = world;
}

void FogView::ReturnPieces() {
  const auto live = std::move(m_fogs);
  m_fogs.clear();
  for (const auto& piece : live)
    if (piece) RecycleToPool(&piece->sceneObject());
}

void FogView::Apply() {
  // Raised before anything else, so that a load still waiting from the previous Apply no longer
  // matches when it resumes.
  ++m_generation;
  ReturnPieces();
  m_cullingGroup.reset();
  if (!m_dynamicFog) {
    engine::Engine::Get().StartTask(CreateStaticPieces(m_generation), this, "FogView.CreateStatic");
    return;
  }
  // Position, sphere, piece and loading flag share one index; OnStateChanged relies on this to go
  // from a sphere event to its slot.
  m_fogs.assign(m_positions.size(), nullptr);
  m_loading.assign(m_positions.size(), 0);
  m_spheres.clear();
  for (const engine::Vec3& p : m_positions) m_spheres.push_back({p, m_fogRadius});
  m_cullingGroup = std::make_unique<engine::CullingGroup>();
  m_cullingGroup->SetBoundingSpheres(m_spheres);
  m_cullingGroup->SetBoundingSphereCount(static_cast<int>(m_spheres.size()));
  m_cullingGroup->targetCamera = cam();
  // The callback captures this view, which is sound because the view owns the group.
  m_cullingGroup->onStateChanged = [this](const engine::CullingGroupEvent& e) { OnStateChanged(e); };
}

// Static pieces come fresh from Init, already clickable, so their collider is touched only once
// the fog is unlockable. Dynamic ones may bring any collider state from the pool and always have
// it set.
void FogView::TakeCurrentLook(FogPieceView& piece, bool setCollider) {
  if (m_isHighlight) piece.PlayHightAnimation();
  if (m_isUnlockable) {
    piece.OnConditionSatisfied();
    if (!setCollider) piece.SetClickable(m_isClickable);
  }
  if (setCollider) piece.SetClickable(m_isClickable);
}

engine::Task<void> FogView::CreateStaticPieces(std::uint64_t generation) {
  m_fogs.assign(m_positions.size(), nullptr);
  auto loading = ViewAssetLoader::Instance().LoadTemplate({}, m_fogPiece);
  std::shared_ptr<const engine::Template> source = co_await loading;
  // Tested before any slot is written, since m_fogs now belongs to the later Apply.
  if (generation != m_generation) co_return;  // a later Apply took over
  if (!source) {
    engine::Log::Error("Failed to create the fog pieces of '" + sceneObject().name() + "': the piece template '" +
                       m_fogPiece.runtimeKey + "' could not be loaded.");
    co_return;
  }
  engine::Transform& root = FogRoot();
  std::size_t i = 0;
  for (const auto& [index, world] : m_mapPositions) {
    // Stored positions are in world space, while the clone is placed relative to the root.
    engine::SceneObject* clone = InstantiateAt(*source, &root, root.InverseTransformPoint(world));
    auto* piece = clone ? clone->GetComponent<FogPieceView>() : nullptr;
    if (piece && i < m_fogs.size()) {
      m_fogs[i] = piece;
      piece->Init(index);
      TakeCurrentLook(*piece, false);
      // Applied last, so a recorded lock state overrides the general look just given.
      if (auto state = m_mapFogPiecesSt.find(index); state != m_mapFogPiecesSt.end()) piece->OnUpdatePiece(state->second);
    }
    // Counts failed clones too, which keeps slots in step with the order of m_mapPositions.
    ++i;
  }
}

void FogView::OnStateChanged(const engine::CullingGroupEvent& e) {
  const auto k = static_cast<std::size_t>(e.index);
  if (k >= m_fogs.size()) return;
  // The loading flag prevents a second load for a slot whose piece is still on its way.
  if (e.hasBecomeVisible() && !m_fogs[k] && !m_loading[k]) {
    m_loading[k] = 1;
    engine::Engine::Get().StartTask(ShowDynamicPiece(e.index, m_generation), this, "FogView.ShowPiece");
  } else if (e.hasBecomeInvisible() && m_fogs[k]) {
    engine::Ref<FogPieceView> piece = std::exchange(m_fogs[k], nullptr);
    RecycleToPool(&piece->sceneObject());
  }
}

engine::Task<void> FogView::ShowDynamicPiece(int k, std::uint64_t generation) {
  engine::Ref<engine::SceneObject> root(&FogRoot().sceneObject());
  // Undoes the addition made in AddFogPiecePosition, giving back the offset from the root.
  const engine::Vec3 local = m_positions[k] - FogRoot().position();
  auto loading = LoadFromPool(m_fogPiece, root, local);
  engine::Ref<engine::SceneObject> object = co_await loading;
  // The object returns to the pool, and m_loading is left alone because its flags now describe the
  // newer Apply's loads.
  if (generation != m_generation) {
    if (object) RecycleToPool(object.get());
    co_return;
  }
  m_loading[k] = 0;
  auto* piece = object ? object->GetComponent<FogPieceView>() : nullptr;
  if (!piece) {
    if (object) RecycleToPool(object.get());
    co_return;
  }
  m_fogs[k] = piece;
  TakeCurrentLook(*piece, true);
}

void FogView::PlayHightlightAnimation() {
  // Once unlockable, the overlay belongs to the thin fog and a highlight would replace it.
  if (m_isUnlockable) return;
  m_isHighlight = true;
  ForLivePieces([](FogPieceView& p) { p.PlayHightAnimation(); });
  if (m_animator) {
    m_animator->SetEnabled(true);
    m_animator->Play("FogClick");
  }
}

void FogView::StopHighlightAnimation() {
  if (!m_isHighlight) return;
  m_isHighlight = false;
  ForLivePieces([](FogPieceView& p) { p.StopHightlightAnimation(); });
}

void FogView::OnConditionSatisfied() {
  // The highlight must end first: stopping it hides the overlay, which the thin fog is about to
  // use.
  StopHighlightAnimation();
  m_isUnlockable = true;
  ForLivePieces([](FogPieceView& p) { p.OnConditionSatisfied(); });
  if (m_animator) {
    m_animator->SetEnabled(true);
    m_animator->Play("FogThinIdle");
  }
}

void FogView::Unlock() {
  ForLivePieces([](FogPieceView& p) { p.OnUnlock(); });
}

void FogView::UnlockPiece(int index) {
  ForLivePieces([index](FogPieceView& p) {
    if (p.IsSame(index)) p.UnlockPiece();
  });
}

void FogView::OnUpdatePiece(int index, bool bLock) {
  // Remembered even when the piece does not exist yet; CreateStaticPieces applies it on creation.
  m_mapFogPiecesSt[index] = bLock;
  ForLivePieces([index, bLock](FogPieceView& p) {
    if (p.IsSame(index)) p.OnUpdatePiece(bLock);
  });
}

void FogView::SetCollidersEnabled(bool enable) {
  // Kept for pieces that appear later, which take it in TakeCurrentLook.
  m_isClickable = enable;
  ForLivePieces([enable](FogPieceView& p) { p.SetClickable(enable); });
}

bool FogView::IsHit(const engine::Component* collider) const {
  // Without this test a null argument would match a piece that has no collider.
  if (!collider) return false;
  return std::any_of(m_fogs.begin(), m_fogs.end(),
                     [collider](const auto& piece) { return piece && piece->m_collider.get() == collider; });
}

// Ends the visibility events only; pieces on show remain until the next Apply returns them.
void FogView::Clear() { m_cullingGroup.reset(); }

namespace {

// {"ref": "path/from/root", "type": "TypeName"}: the first component of that registered type there.
bool ReadTypedComponent(const rapidjson::Value& v, engine::Ref<engine::Component>& out, engine::TemplateContext& ctx) {
  if (!v.IsObject() || !v.HasMember("ref") || !v["ref"].IsString() || !v.HasMember("type") || !v["type"].IsString())
    return false;
  // The lookup is deferred and therefore copies both strings instead of keeping the JSON value. It
  // writes through a reference to the caller's field, so the component must still exist when it
  // runs. No match leaves the field null.
  ctx.Defer([&out, path = std::string(v["ref"].GetString()), type = std::string(v["type"].GetString())](
                const engine::TemplateContext& c) {
    out = nullptr;
    if (engine::SceneObject* object = c.FindObject(path))
      for (const auto& component : object->components())
        if (component->typeName() == type) {
          out = component.get();
          break;
        }
  });
  return true;
}

}  // namespace

void RegisterFogComponents(engine::ComponentRegistry& registry) {
  registry.Register<FogPieceView>()
      .Field("m_renderer", &FogPieceView::m_renderer)
      .Field("m_extraRenderer", &FogPieceView::m_extraRenderer)
      .Field("m_highlightSprite", &FogPieceView::m_highlightSprite)
      .Field("m_highlightMat", &FogPieceView::m_highlightMat)
      .Field("m_thinFogSprite", &FogPieceView::m_thinFogSprite)
      .Field("m_thinFogMat", &FogPieceView::m_thinFogMat)
      .FieldWith("m_collider", [](FogPieceView& piece, const rapidjson::Value& v, engine::TemplateContext& ctx) {
        return ReadTypedComponent(v, piece.m_collider, ctx);
      });
  registry.Register<FogView>()
      .FieldWith("m_fogPiece",
                 [](FogView& view, const rapidjson::Value& v, engine::TemplateContext&) {
                   return ReadAssetReference(v, view.m_fogPiece);
                 })
      .Field("m_dynamicFog", &FogView::m_dynamicFog)
      .Field("m_fogRadius", &FogView::m_fogRadius)
      .Field("m_animator", &FogView::m_animator)
      .Field("m_fogRoot", &FogView::m_fogRoot);
}

}  // namespace harbor::views
