/*
 * Lets Lua scripts work on the scene: create and find objects, move transforms, and drive map
 * layers, fog, culling, element views, Bezier movement and sliders. Many members are bound
 * directly; a lambda stands where Lua needs another shape, such as a default for an omitted
 * argument, null for a bad index, a Transform in place of a scene object, or several results
 * through Out parameters. RegisterWorldViewsLua runs the groups on one environment, and
 * RegisterViewsLua follows it with the content bindings. The quoted names are what scripts call,
 * so changing one breaks them even if the native member stays.
 */
#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/material.h"
#include "engine/registry.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/ui.h"
#include "lua/lua/engine_lua.h"
#include "lua/lua/lua_host_lua.h"
#include "lua/lua_component.h"
#include "luabind/luabind.h"
#include "views/bezier_move.h"
#include "views/cull_group_controller.h"
#include "views/ease_slider.h"
#include "views/element_views.h"
#include "views/fog_view.h"
#include "views/lua/views_lua.h"
#include "views/map_layer_view.h"
#include "views/transform_helpers.h"

namespace harbor::views {
namespace {

using engine::SceneObject;
using engine::Transform;
using engine::Vec3;

// The engine classes the views hand to Lua, as far as the scripts of the views use them.
void RegisterEngineValuesLua(luabind::Environment& env) {
  env.Class<Vec3>("Vec3")
      .Constructor<>()
      .Constructor([](float x, float y, float z) { return Vec3{x, y, z}; })
      .Property("x", &Vec3::x)
      .Property("y", &Vec3::y)
      .Property("z", &Vec3::z);
  // Renderer, Camera, Animator and Slider get no members of their own here: scripts can hold them
  // and pass them on, with just what Component offers. Renderer has to come before SpriteRenderer,
  // which names it as its base.
  env.Class<engine::Renderer, engine::Component>("Renderer");
  env.Class<engine::SpriteRenderer, engine::Renderer>("SpriteRenderer").Property("sprite", &engine::SpriteRenderer::sprite);
  env.Class<engine::Camera, engine::Component>("Camera");
  env.Class<engine::Animator, engine::Component>("Animator");
  env.Class<engine::Image, engine::Component>("Image")
      .Property("sprite", &engine::Image::sprite)
      .Method("SetNativeSize", &engine::Image::SetNativeSize);
  env.Class<engine::Slider, engine::Component>("Slider");
}

// Transforms with the transform helpers as their own operations.
void RegisterTransformLua(luabind::Environment& env) {
  // Assigning position, localPosition or localScale goes through the matching setter. sceneObject
  // returns an address, so Lua acts on the object itself and not on a copy.
  env.Class<Transform>("Transform")
      .Property("sceneObject", [](const Transform& t) { return &t.sceneObject(); })
      .Property("parent", &Transform::parent)
      .Property("position", &Transform::position, &Transform::SetPosition)
      .Property("localPosition", &Transform::localPosition, &Transform::SetLocalPosition)
      .Property("localScale", &Transform::localScale, &Transform::SetLocalScale)
      .Property("childCount", &Transform::childCount)
      .Method("GetChild",
              [](const Transform& t, int index) {
                // Counts from 0, unlike Lua's own lists: with three children 0 to 2 give a child,
                // while -1 and 3 give null and GetChild is not called.
                return index >= 0 && index < t.childCount() ? &t.GetChild(index) : nullptr;
              })
      .Method("DestroyAllChildren", &TransformExt::DestroyAllChildren)
      .Method("SetPosX", &TransformExt::SetPosX)
      .Method("SetPosY", &TransformExt::SetPosY)
      .Method("SetPosZ", &TransformExt::SetPosZ)
      .Method("SetPosXY", &TransformExt::SetPosXY)
      .Method("SetLocalPosX", &TransformExt::SetLocalPosX)
      .Method("SetLocalPosY", &TransformExt::SetLocalPosY)
      .Method("SetLocalPosZ", &TransformExt::SetLocalPosZ)
      .Method("SetLocalPosXY", &TransformExt::SetLocalPosXY)
      .Method("GetLocalPosX", &TransformExt::GetLocalPosX)
      .Method("GetLocalPosY", &TransformExt::GetLocalPosY)
      .Method("SetAnchoredPosX", &TransformExt::SetAnchoredPosX)
      .Method("SetAnchoredPosY", &TransformExt::SetAnchoredPosY)
      .Method("SetLocalScaleX", &TransformExt::SetLocalScaleX)
      .Method("SetLocalScaleY", &TransformExt::SetLocalScaleY)
      .Method("SetLocalScaleXY", &TransformExt::SetLocalScaleXY)
      .Method("SetLocalRotationZ", &TransformExt::SetLocalRotationZ)
      .Method("DORotateLoop", [](Transform& t, float onceDuration) { TransformExt::DORotateLoop(t, onceDuration); });
}

// The first Lua-bound component (of that Lua type, when one is named), initialised, and its table.
luabind::Table GetLuaTable(SceneObject& o, const std::string& luaTypeName) {
  // If Init below leads back into this function, the list is refilled while the outer call is
  // still running. The outer call then goes on with its local component pointer alone and returns,
  // so nothing after Init may read the list again.
  static std::vector<lua::LuaComponent*> shared;  // reused between calls; not reentrant
  shared.clear();
  o.GetComponents(shared);
  for (lua::LuaComponent* component : shared) {
    // An empty name takes the first component. With components of types A and B, the name B skips
    // A, and a name matching neither ends in the empty table.
    if (!luaTypeName.empty() && component->type() != luaTypeName) continue;
    // Runs on every successful lookup, so Init has to bear being called again on the same
    // component.
    component->Init();
    return component->GetLuaTable();
  }
  return {};
}

// Scene objects: made and fitted with components by type name, and the scene object helpers.
void RegisterSceneObjectLua(luabind::Environment& env) {
  env.Class<engine::Object>("Object").NullCheck("IsNull");
  env.Class<engine::Texture2D>("Texture2D").Method("EncodeToPNGData", &SceneObjectExtention::EncodeToPNGData);
  env.Class<SceneObject, engine::Object>("SceneObject")
      .Static("New",
              [](std::string name) -> SceneObject* {
                engine::Engine& engine = engine::Engine::Get();
                // Without an active scene the object goes into the survive scene, so a script can
                // still create one.
                engine::Scene* scene = engine.activeScene() ? engine.activeScene() : &engine.surviveScene();
                return &scene->CreateObject(std::move(name));
              },
              [](std::string name, SceneObject& parent) -> SceneObject* {
                // This form looks up no scene: the new object is handed to the parent's transform,
                // which takes ownership of it.
                return &parent.transform().AddChild(std::make_unique<SceneObject>(std::move(name)));
              })
      .Static("Find", [](std::string path) { return engine::Engine::Get().Find(path); })
      .Property("transform", [](SceneObject& o) { return &o.transform(); })
      .Method("AddComponent",
              [](SceneObject& o, std::string typeName) {
                // Takes a name from the engine's registry. An unknown name throws, where
                // GetComponent below answers null for a component the object does not have.
                const engine::ComponentType* type = engine::Engine::Get().registry().Find(typeName);
                if (!type) throw std::runtime_error("no component type '" + typeName + "'");
                return o.AddComponent(type->create());
              })
      .Method("GetComponent",
              [](SceneObject& o, std::string typeName) -> engine::Component* {
                // Compares names exactly, so asking for Renderer does not find a SpriteRenderer. A
                // component marked for destruction can still be in the list and is passed over, so
                // a script that replaced one gets the new one.
                for (const auto& c : o.components())
                  if (c->typeName() == typeName && !c->destroyRequested()) return c.get();
                return nullptr;
              })
      .Method("RemoveSelf", [](SceneObject& o) { SceneObjectExtention::RemoveSelf(&o); })
      .Method("RemoveChildren", &SceneObjectExtention::RemoveChildren)
      .Method("SetPos", &SceneObjectExtention::SetPos)
      .Method("GetPos",
              [](const SceneObject& o, luabind::Out<float> x, luabind::Out<float> y, luabind::Out<float> z) {
                SceneObjectExtention::GetPos(o, *x, *y, *z);
              })
      .Method("GetLuaTable", [](SceneObject& o, std::optional<std::string> luaTypeName) {
        return GetLuaTable(o, luaTypeName.value_or(""));
      });
}

void RegisterMapAndFogLua(luabind::Environment& env) {
  env.Class<MapLayerView, engine::Component>("MapLayerView")
      .Property("m_materials", &MapLayerView::m_materials)
      .Method("SetTile", &MapLayerView::SetTile)
      .Method("SetTileMaterial", &MapLayerView::SetTileMaterial)
      .Method("SetTileSprite", &MapLayerView::SetTileSprite)
      .Method("Apply", &MapLayerView::Apply)
      .Method("ForceApply", &MapLayerView::ForceApply)
      .Property("isUpdating", &MapLayerView::isUpdating)
      .Property("tileMeshCount", [](const MapLayerView& v) { return static_cast<int>(v.tileMeshes().size()); });
  // FogView stores its root as a scene object, but scripts see a Transform, so the property
  // converts both ways and null clears the root. cam is written through SetCam, so whatever that
  // setter does also happens for scripts.
  env.Class<FogView, engine::Component>("FogView")
      .Property("m_fogPiece", &FogView::m_fogPiece)
      .Property("m_dynamicFog", &FogView::m_dynamicFog)
      .Property("m_fogRadius", &FogView::m_fogRadius)
      .Property("m_animator", &FogView::m_animator)
      .Property("m_fogRoot", [](const FogView& v) { return v.m_fogRoot ? &v.m_fogRoot->transform() : nullptr; },
                [](FogView& v, Transform* root) { v.m_fogRoot = root ? &root->sceneObject() : nullptr; })
      .Property("cam", &FogView::cam, &FogView::SetCam)
      .Method("AddFogPiecePosition", &FogView::AddFogPiecePosition)
      .Method("Apply", &FogView::Apply)
      .Method("PlayHightlightAnimation", &FogView::PlayHightlightAnimation)
      .Method("StopHighlightAnimation", &FogView::StopHighlightAnimation)
      .Method("OnConditionSatisfied", &FogView::OnConditionSatisfied)
      .Method("Unlock", &FogView::Unlock)
      .Method("UnlockPiece", &FogView::UnlockPiece)
      .Method("OnUpdatePiece", &FogView::OnUpdatePiece)
      .Method("SetCollidersEnabled", &FogView::SetCollidersEnabled)
      .Method("IsHit", &FogView::IsHit)
      .Method("Clear", &FogView::Clear);
}

void RegisterCullingLua(luabind::Environment& env) {
  // The two controllers are bound with separate sets of calls, and neither is declared as the
  // other's base: UpdatePos and AutoSize exist for this one, AddBoundingSphere, Clear and Apply
  // for the one below.
  env.Class<CullGroupController, engine::Component>("CullGroupController")
      .Property("Radius", &CullGroupController::Radius)
      .Property("Offset", &CullGroupController::Offset)
      .Method("Init", &CullGroupController::Init)
      .Method("PublicOnDestroy", &CullGroupController::PublicOnDestroy)
      .Method("UpdatePos", &CullGroupController::UpdatePos)
      .Method("AutoSize", &CullGroupController::AutoSize);
  env.Class<MultipleCullGroupController, engine::Component>("MultipleCullGroupController")
      .Property("Radius", &MultipleCullGroupController::Radius)
      .Property("Offset", &MultipleCullGroupController::Offset)
      .Method("AddBoundingSphere", &MultipleCullGroupController::AddBoundingSphere)
      .Method("Clear", &MultipleCullGroupController::Clear)
      .Method("Apply", &MultipleCullGroupController::Apply)
      .Method("PublicOnDestroy", &MultipleCullGroupController::PublicOnDestroy);
  env.Class<SceneCamera, engine::Component>("SceneCamera").Static("IsInViewport", &SceneCamera::IsInViewport);
}

void RegisterElementsLua(luabind::Environment& env) {
  env.Class<ElementInUI, engine::Component>("ElementInUI")
      .Property("content", &ElementInUI::content)
      .Property("UseConfigScaleAll", &ElementInUI::UseConfigScaleAll)
      .Method("Init",
              [](ElementInUI& e, std::string name, std::optional<bool> doColorAnim, std::function<void()> callback) {
                // Leaving out doColorAnim means false.
                e.Init(name, doColorAnim.value_or(false), std::move(callback));
              })
      .Method("UpdateShow", &ElementInUI::UpdateShow);
  env.Class<ElementEffectPlayer, engine::Component>("ElementEffectPlayer")
      .Property("effectAssets", &ElementEffectPlayer::effectAssets)
      .Property("EffectParents", &ElementEffectPlayer::EffectParents)
      .Method("PlayEffect", &ElementEffectPlayer::PlayEffect)
      .Method("Clear", &ElementEffectPlayer::Clear);
}

void RegisterBezierLua(luabind::Environment& env) {
  // The values are written out by number and have to agree with the native enumerators that
  // posType and easeType hold; a change there needs the same change here.
  env.Enum("EBezierPosType", {{"Local", 0}, {"World", 1}});
  env.Enum("EBezierEaseType", {{"Linear", 0}, {"Sin", 1}});
  // The config keeps a scene object while scripts give and read its Transform; null passes through
  // both ways. onCompleted holds a single function: reading returns a copy, and assigning replaces
  // the one before.
  env.Class<BezierConfig>("BezierConfig")
      .Constructor<>()
      .Property("control1", &BezierConfig::control1)
      .Property("control2", &BezierConfig::control2)
      .Property("to", &BezierConfig::to)
      .Property("from", &BezierConfig::from)
      .Property("posType", &BezierConfig::posType)
      .Property("easeType", &BezierConfig::easeType)
      .Property("transform", [](const BezierConfig& c) { return c.transform ? &c.transform->transform() : nullptr; },
                [](BezierConfig& c, Transform* t) { c.transform = t ? &t->sceneObject() : nullptr; })
      .Property("onCompleted", [](const BezierConfig& c) { return c.onCompleted; },
                [](BezierConfig& c, std::function<void()> callback) { c.onCompleted = std::move(callback); })
      .Property("time", &BezierConfig::time)
      .Property("timer", &BezierConfig::timer)
      .Property("completed", &BezierConfig::completed)
      .Method("Update", &BezierConfig::Update)
      .Method("GetBezier3D", [](const BezierConfig& c, luabind::Out<Vec3> start, luabind::Out<Vec3> end,
                                luabind::Out<Vec3> startTangent, luabind::Out<Vec3> endTangent) {
        c.GetBezier3D(*start, *end, *startTangent, *endTangent);
      });
  // Instance is asked for on each read, so the manager need not exist yet when the bindings are
  // registered.
  env.Class<BezierMoveManager, engine::Component>("BezierMoveManager")
      .StaticProperty("Instance", [] { return BezierMoveManager::Instance(); })
      .Property("count", &BezierMoveManager::count)
      .Method("MoveTo", &BezierMoveManager::MoveTo)
      .Method("Cancel", &BezierMoveManager::Cancel)
      .Method("GetBezier", [](const BezierMoveManager& m, int index, luabind::Out<Vec3> start, luabind::Out<Vec3> end,
                              luabind::Out<Vec3> startTangent, luabind::Out<Vec3> endTangent) {
        // Passes the index on as given; the range is GetBezier's to judge, and its result is
        // returned beside the four points.
        return m.GetBezier(index, *start, *end, *startTangent, *endTangent);
      });
}

void RegisterSliderLua(luabind::Environment& env) {
  // consistencyCallback is one slot: a second assignment replaces the first, and reading gives a
  // copy.
  env.Class<EaseSlider, engine::Component>("EaseSlider")
      .Property("slider", &EaseSlider::slider)
      .Property("consistencyCallback", [](const EaseSlider& s) { return s.consistencyCallback; },
                [](EaseSlider& s, std::function<void(float)> callback) { s.consistencyCallback = std::move(callback); })
      .Method("SetValue", &EaseSlider::SetValue)
      .Method("GetValue", &EaseSlider::GetValue)
      .Method("GetValueForDisplay", &EaseSlider::GetValueForDisplay);
}

}  // namespace

// A base has to be registered before the classes that extend it. Component is not registered by
// these groups, so the engine's own bindings must run earlier. A function may name a class that
// comes later, as Transform does with SceneObject.
void RegisterWorldViewsLua(luabind::Environment& env) {
  RegisterEngineValuesLua(env);
  RegisterTransformLua(env);
  RegisterSceneObjectLua(env);
  RegisterMapAndFogLua(env);
  RegisterCullingLua(env);
  RegisterElementsLua(env);
  RegisterBezierLua(env);
  RegisterSliderLua(env);
}

// The world group registers SceneObject and Vec3, which the pool's LoadPrefab in the content group
// takes, so keep it first. AddViewsLuaBindings hands out this function, so new environments get
// both groups together.
void RegisterViewsLua(luabind::Environment& env) {
  RegisterWorldViewsLua(env);
  RegisterContentViewsLua(env);
}

}  // namespace harbor::views
