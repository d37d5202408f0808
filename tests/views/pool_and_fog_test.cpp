/*
 * Checks how pooled objects are parked and reused, how atlas sprites named in content are filled
 * in late, and how a fog area drives its pieces. GameObjectPool loads a template by key, and
 * Recycle parks the object so that the next load of that key can take it back. FogView draws its
 * pieces from the same pool, so the fog tests build on the pool fixture. Loads, destruction and
 * culling take effect over frames, which is why Step stands between an action and many of its
 * checks.
 */
#include <gtest/gtest.h>

#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/renderer.h"
#include "engine/ui.h"
#include "views/fog_view.h"
#include "views/game_object_pool.h"
#include "views/script_calls.h"
#include "views/sprite_atlas_loader.h"
#include "views/views_components.h"
#include "views_fixture.h"

namespace harbor::views {
namespace {

// Stands in for a script-bound component: records the script functions called on it.
class RecordingScript : public engine::Component {
  HARBOR_COMPONENT(RecordingScript)
 public:
  // Function names in call order, so comparing the whole vector also rules out extra or repeated
  // calls.
  std::vector<std::string> calls;
};

// A tap target standing in for the piece's collider.
class TapTarget : public engine::Component {
  HARBOR_COMPONENT(TapTarget)
};

class PoolTest : public testing::ViewsFixture {
 protected:
  // Templates create components by type name, so the two types defined here must be registered
  // before one that names them is instantiated.
  void OnEngineCreated(engine::Engine& engine) override {
    RegisterViewComponents(engine.registry());
    engine.registry().Register<RecordingScript>();
    engine.registry().Register<TapTarget>();
  }
  void SetUp() override {
    ViewsFixture::SetUp();
    // The first function decides which components count as scripts, the second delivers a call.
    // The static_cast is valid only for components the first one accepts.
    ScriptCalls::Install([](const engine::Component& c) { return dynamic_cast<const RecordingScript*>(&c) != nullptr; },
                         [](engine::Component& c, std::string_view function) {
                           static_cast<RecordingScript&>(c).calls.emplace_back(function);
                         });
    engine::SceneObject& poolObject = Create("Pool");
    m_pool = poolObject.AddComponent<GameObjectPool>();
    m_pool->Init();
    // The inner child is inactive from the start, so the tests can tell whether script calls also
    // reach inactive objects.
    m_loader.AddTemplate("Piece", R"({"name": "Piece", "components": [{"type": "RecordingScript"}],
        "children": [{"name": "Inner", "active": false, "components": [{"type": "RecordingScript"}]}]})");
  }
  // Runs the pool's coroutine and hands back what it produced. The result is read as soon as
  // StartTask returns, so use it for keys without a load delay.
  engine::Ref<engine::SceneObject> Load(const std::string& key, engine::SceneObject* parent, engine::Vec3 pos) {
    engine::Ref<engine::SceneObject> result;
    // The lambda captures nothing and takes its inputs as parameters, because a coroutine copies
    // its parameters into its own frame, whereas captures would live in a closure that ends with
    // this function.
    auto run = [](GameObjectPool* pool, std::string k, engine::Ref<engine::SceneObject> under, engine::Vec3 at,
                  engine::Ref<engine::SceneObject>* out) -> engine::Task<void> {
      auto loading = pool->LoadPrefab({}, AssetReference{k}, under, at);
      *out = co_await loading;
    };
    eng().StartTask(run(m_pool, key, parent, pos, &result));
    return result;
  }
  void TearDown() override {
    // The hooks are installed through a static call and not on the engine, so they are removed
    // here to keep them from carrying over into another test.
    ScriptCalls::Install(nullptr, nullptr);
    ViewsFixture::TearDown();
  }
  GameObjectPool* m_pool = nullptr;
};

TEST_F(PoolTest, RecycledTemplate_ComesBackReparentedMovedAndReinitialised) {
  engine::SceneObject& first = Create("ParentA");
  engine::SceneObject& second = Create("ParentB");
  engine::Ref<engine::SceneObject> object = Load("Piece", &first, {1, 2, 0});
  ASSERT_TRUE(object);
  std::vector<RecordingScript*> scripts;
  object->GetComponentsInChildren(scripts, true);
  ASSERT_EQ(scripts.size(), 2u);  // the inactive child's too

  m_pool->Recycle(object.get());
  EXPECT_FALSE(object->activeInHierarchy());
  EXPECT_EQ(m_pool->parkedCount({"Piece"}), 1u);
  // Parking calls OnDestroy on the scripts although the objects live on. The exact match also
  // shows that a first load does not call ReinitFromPool.
  for (auto* script : scripts) EXPECT_EQ(script->calls, std::vector<std::string>{"OnDestroy"});

  engine::Ref<engine::SceneObject> again = Load("Piece", &second, {3, 4, 0});
  // The very same object comes back, and the template's load count stays at one. Parent, position
  // and active state must come from the new request and not from the earlier use.
  EXPECT_EQ(again, object);
  EXPECT_EQ(m_loader.loadCounts["Piece"], 1);
  EXPECT_EQ(again->transform().parent(), &second.transform());
  EXPECT_EQ(again->transform().localPosition(), (engine::Vec3{3, 4, 0}));
  EXPECT_TRUE(again->activeInHierarchy());
  for (auto* script : scripts) EXPECT_EQ(script->calls, (std::vector<std::string>{"OnDestroy", "ReinitFromPool"}));
}

TEST_F(PoolTest, Recycle_DestroysObjectsNotFromThePoolOrWhenRecyclingIsOff) {
  engine::Ref<engine::SceneObject> plain(&Create("Plain"));
  m_pool->Recycle(plain.get());
  // The switch is turned off before the load, so even an object that the pool itself produced is
  // destroyed when recycled.
  m_pool->recycleEnabled = false;
  engine::Ref<engine::SceneObject> pooled = Load("Piece", nullptr, {});
  m_pool->Recycle(pooled.get());
  // Destruction completes with a frame, after which an engine::Ref to the object tests false.
  Step(1);
  EXPECT_FALSE(plain);
  EXPECT_FALSE(pooled);
  EXPECT_EQ(m_pool->parkedCount({"Piece"}), 0u);
}

TEST_F(PoolTest, ClearAndDestroyedParkedObjects_LeaveNothingToReuse) {
  engine::Ref<engine::SceneObject> a = Load("Piece", nullptr, {});
  // Both loads come before the first Recycle, otherwise the second would simply reuse the first
  // object.
  engine::Ref<engine::SceneObject> b = Load("Piece", nullptr, {});
  m_pool->Recycle(a.get());
  m_pool->Recycle(b.get());
  // The last object recycled is the first handed out, so b lies on top and its dead entry is met
  // before a.
  eng().Destroy(b.get());  // destroyed while parked
  Step(1);
  EXPECT_EQ(m_pool->GetFromPool({"Piece"}), nullptr);  // the top entry is gone: none, and it is dropped
  // One call drops only the dead entry; a is still parked below it.
  EXPECT_EQ(m_pool->parkedCount({"Piece"}), 1u);
  m_pool->Clear();
  Step(1);
  EXPECT_FALSE(a);
  EXPECT_EQ(m_pool->parkedCount({"Piece"}), 0u);
}

TEST_F(PoolTest, SpritesOfContentNamingAnAtlas_LoadEachAtlasOnceAndAreFilledInWhenItArrives) {
  auto atlas = std::make_shared<engine::SpriteAtlas>();
  atlas->name = "UI";
  const auto star = testing::SolidSprite("star", {250, 220, 0, 255});
  atlas->sprites = {star};
  m_loader.atlases["atlas/ui"] = atlas;
  // The delay opens a window in which the sprites exist but have no texture yet.
  m_loader.delayFrames["atlas/ui"] = 2;
  // Each entry maps the atlas name used by sprites to the key it is loaded by. No atlas is
  // supplied for "atlas/other", so that load fails.
  m_loader.AddTemplate("Atlases", R"({"name": "Atlases", "components": [{"type": "SpriteAtlasLoader", "fields": {
      "m_spriteAtlases": [{"name": "UI", "asset": "atlas/ui"}, {"name": "Other", "asset": "atlas/other"}]}}]})");
  engine::SceneObject* loaderObject = eng().Instantiate(*m_loader.templates["Atlases"]);
  Step(1);  // subscribes before its first frame

  testing::LogCounter log;
  m_loader.AddTemplate("Icons", R"({"name": "Icons", "children": [
      {"name": "Star", "components": [{"type": "SpriteRenderer", "fields": {"sprite": {"atlas": "UI", "sprite": "star"}}}]},
      {"name": "Again", "components": [{"type": "Image", "fields": {"sprite": {"atlas": "UI", "sprite": "star"}}}]},
      {"name": "Unknown", "components": [{"type": "SpriteRenderer", "fields": {"sprite": {"atlas": "UI", "sprite": "moon"}}}]},
      {"name": "Missing", "components": [{"type": "SpriteRenderer", "fields": {"sprite": {"atlas": "Other", "sprite": "sun"}}}]}]})");
  engine::SceneObject* icons = eng().Instantiate(*m_loader.templates["Icons"]);
  // Looks the sprite up afresh on each call, from whichever of the two component types the child
  // has, so it sees a sprite that was filled in or replaced.
  auto sprite = [&](const char* child) -> std::shared_ptr<engine::Sprite> {
    engine::SceneObject& object = icons->transform().Find(child)->sceneObject();
    if (auto* image = object.GetComponent<engine::Image>()) return image->sprite;
    return object.GetComponent<engine::SpriteRenderer>()->sprite;
  };
  // The sprite object must already be there; only its texture is missing.
  ASSERT_TRUE(sprite("Star"));
  EXPECT_FALSE(sprite("Star")->texture) << "nothing to draw while the atlas loads";
  // Three frames outlast the two-frame delay.
  Step(3);
  for (const char* child : {"Star", "Again"}) {
    EXPECT_EQ(sprite(child)->texture, star->texture) << child;
    EXPECT_EQ(sprite(child)->uv, star->uv) << child;
  }
  EXPECT_EQ(m_loader.loadCounts["atlas/ui"], 1) << "one load answers every request";
  // The atlas arrived but holds no "moon", so the placeholder stays without a texture and the
  // failure is logged once.
  EXPECT_FALSE(sprite("Unknown")->texture);
  EXPECT_EQ(log.Count("Failed to load sprite 'moon' of atlas 'UI': the atlas has no such sprite."), 1);
  EXPECT_EQ(log.Count("Failed to load sprite 'sun' of atlas 'Other': the atlas did not load."), 1);

  eng().Destroy(loaderObject);
  Step(1);
  m_loader.AddTemplate("Late", R"({"name": "Late", "components": [
      {"type": "SpriteRenderer", "fields": {"sprite": {"atlas": "UI", "sprite": "star"}}}]})");
  eng().Instantiate(*m_loader.templates["Late"]);
  // The message is expected without a Step: with no subscriber left, the request fails while the
  // object is being instantiated.
  EXPECT_EQ(log.Count("Failed to load sprite 'star' of atlas 'UI': nothing answers atlas requests."), 1)
      << "the destroyed loader unsubscribed";
}

// Adds a fog piece template and a configured FogView to the pool fixture. An empty "ref" points at
// the component's own object, while "Extra" names the child that carries the second renderer.
class FogViewTest : public PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    m_loader.sprites["fog"] = testing::SolidSprite("fog", {200, 200, 200, 255});
    m_loader.AddTemplate("FogPiece", R"({"name": "FogPiece",
        "components": [{"type": "SpriteRenderer"}, {"type": "TapTarget"},
                       {"type": "FogPieceView", "fields": {"m_renderer": {"ref": ""}, "m_extraRenderer": {"ref": "Extra"},
                        "m_collider": {"ref": "", "type": "TapTarget"}}}],
        "children": [{"name": "Extra", "components": [{"type": "SpriteRenderer"}]}]})");
    engine::SceneObject& cameraObject = Create("Camera");
    cameraObject.SetTag("MainCamera");
    cameraObject.transform().SetPosition({0, 0, -10});
    m_camera = cameraObject.AddComponent<engine::Camera>();
    // The view reaches 5 units to each side of the camera, which decides which of the dynamic
    // pieces exist.
    m_camera->orthographicSize = 5;
    m_camera->targetWidth = m_camera->targetHeight = 100;
    // The fog area as content configures it.
    const auto area = engine::Template::Parse(R"({"name": "Area", "components": [{"type": "Animator"},
        {"type": "FogView", "fields": {"m_fogPiece": "FogPiece", "m_animator": {"ref": "", "type": "Animator"},
                                       "m_fogRadius": 1}}]})", "Area");
    ASSERT_TRUE(area);
    engine::SceneObject* object = eng().Instantiate(*area);
    ASSERT_TRUE(object);
    m_animator = object->GetComponent<engine::Animator>();
    m_fog = object->GetComponent<FogView>();
    // Checks that the template's reference was resolved, since the state checks read the animator
    // through m_animator.
    ASSERT_TRUE(m_fog && m_fog->m_animator.get() == m_animator);
  }
  engine::Camera* m_camera = nullptr;
  engine::Animator* m_animator = nullptr;
  FogView* m_fog = nullptr;
};

TEST_F(FogViewTest, FogArea_WalksItsStates) {
  m_fog->AddFogPiecePosition({0, 0, 0}, 1);
  // The second argument is the piece's own index, not its slot: this piece sits in slot 1 but
  // answers to 3.
  m_fog->AddFogPiecePosition({2, 0, 0}, 3);
  m_fog->OnUpdatePiece(3, false);  // remembered for the pieces made later
  m_fog->Apply();
  Step(1);
  ASSERT_EQ(m_fog->pieces().size(), 2u);
  FogPieceView& one = *m_fog->pieces()[0];
  FogPieceView& three = *m_fog->pieces()[1];
  EXPECT_EQ(three.m_index, 3);
  EXPECT_TRUE(one.m_renderer->enabled());
  EXPECT_FALSE(one.m_extraRenderer->sceneObject().activeSelf());
  EXPECT_FALSE(three.m_renderer->enabled());  // the stored state
  EXPECT_FALSE(three.clickable());

  // Stopping must not start an animation when nothing is highlighted, so the play count stays at
  // zero.
  m_fog->StopHighlightAnimation();  // no highlight running: nothing
  EXPECT_EQ(m_animator->playCount(), 0);
  m_fog->PlayHightlightAnimation();
  EXPECT_TRUE(one.m_extraRenderer->sceneObject().activeSelf());
  EXPECT_EQ(m_animator->currentState(), "FogClick");
  m_fog->StopHighlightAnimation();
  EXPECT_FALSE(one.m_extraRenderer->sceneObject().activeSelf());

  // The look is swapped here: the main renderer goes off and the extra one comes on, moved to a
  // local z of 400.
  m_fog->OnConditionSatisfied();
  EXPECT_FALSE(one.m_renderer->enabled());
  EXPECT_TRUE(one.m_extraRenderer->sceneObject().activeSelf());
  EXPECT_EQ(one.m_extraRenderer->transform().localPosition(), (engine::Vec3{0, 0, 400}));
  EXPECT_EQ(m_animator->currentState(), "FogThinIdle");
  m_fog->PlayHightlightAnimation();  // thin fog: a tap changes nothing
  EXPECT_FALSE(m_fog->isHighlight());
  EXPECT_EQ(m_animator->currentState(), "FogThinIdle");

  // This addresses the piece with index 1, which is in slot 0, and so the one held in `one`.
  m_fog->UnlockPiece(1);
  m_fog->Unlock();
  EXPECT_FALSE(one.clickable());
  Step(40);  // both fades (0.2 s and 0.5 s) are over
  EXPECT_EQ(one.m_renderer->color.a, 0.0f);
  EXPECT_EQ(one.m_extraRenderer->color.a, 0.0f);
  // Piece 3 was switched off by its stored state and not faded, so its colour keeps full alpha.
  EXPECT_EQ(three.m_renderer->color.a, 1.0f);
}

TEST_F(FogViewTest, DynamicPieceLeavingTheView_ReturnsToThePool) {
  // With dynamic fog a piece exists only while its position is in view; otherwise its slot is
  // empty.
  m_fog->m_dynamicFog = true;
  m_fog->AddFogPiecePosition({0, 0, 0}, 0);
  m_fog->AddFogPiecePosition({20, 0, 0}, 1);  // out of view
  // Called before any piece exists, so the highlight must be remembered and given to the piece
  // when it is made.
  m_fog->PlayHightlightAnimation();
  m_fog->Apply();
  Step(2);
  ASSERT_TRUE(m_fog->pieces()[0]);
  EXPECT_FALSE(m_fog->pieces()[1]);
  engine::Ref<FogPieceView> piece = m_fog->pieces()[0];
  EXPECT_TRUE(piece->m_highlighting);  // takes the current look
  // The raw pointer stays valid after the piece leaves the view, because the piece is parked and
  // not destroyed.
  const engine::Component* collider = piece->m_collider.get();
  EXPECT_TRUE(m_fog->IsHit(collider));

  // The view now covers x from 45 to 55, clear of both 0 and 20.
  m_camera->transform().SetPosition({50, 0, -10});  // neither piece in view
  Step(2);
  EXPECT_FALSE(m_fog->pieces()[0]);
  // A parked piece's collider no longer counts as part of the fog, even though the component still
  // exists.
  EXPECT_FALSE(m_fog->IsHit(collider));
  EXPECT_EQ(m_pool->parkedCount({"FogPiece"}), 1u);
  EXPECT_FALSE(piece->sceneObject().activeInHierarchy());

  m_camera->transform().SetPosition({20, 0, -10});
  Step(2);
  // The view covers 15 to 25, so slot 1 needs a piece and takes the parked one, with no second
  // load of the template.
  EXPECT_EQ(m_fog->pieces()[1].get(), piece.get());  // the parked piece serves slot 1
  EXPECT_EQ(m_pool->parkedCount({"FogPiece"}), 0u);
  EXPECT_EQ(m_loader.loadCounts["FogPiece"], 1);
  EXPECT_EQ(piece->transform().position(), (engine::Vec3{20, 0, 0}));
}

TEST_F(FogViewTest, SecondApply_ReturnsEveryLivePieceFirst) {
  m_fog->m_dynamicFog = true;
  m_fog->AddFogPiecePosition({0, 0, 0}, 0);
  m_fog->AddFogPiecePosition({30, 0, 0}, 1);
  m_fog->Apply();
  Step(2);
  m_fog->Apply();
  // Checked before any Step, so the return happens inside Apply itself. The count is one because
  // the piece at x = 30 was out of view and never made.
  EXPECT_EQ(m_pool->parkedCount({"FogPiece"}), 1u);
  Step(2);
  EXPECT_TRUE(m_fog->pieces()[0]);
  m_fog->Clear();
  // Clear also lets go of the culling group, so camera moves can no longer bring pieces back.
  EXPECT_EQ(m_fog->cullingGroup(), nullptr);
}

}  // namespace
}  // namespace harbor::views
