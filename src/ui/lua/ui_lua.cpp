/*
 * Describes the UI views and the value types they need to a Lua environment. AddUiLuaBindings only
 * hands RegisterUiLua to the binding list; the classes are declared when that function runs for an
 * environment, and it passes the same environment on to RegisterElementTextLua for the text
 * classes.
 */
#include "ui/lua/ui_lua.h"

#include <optional>

#include "lua/lua_bindings.h"
#include "luabind/luabind.h"
#include "ui/camera_effects.h"
#include "ui/ui_outline.h"
#include "ui/warp_text.h"

namespace harbor::ui {

void RegisterUiLua(luabind::Environment& env) {
  // Alpha may be left out: Color(1, 0, 0) gives an opaque red with a = 1.
  env.Class<engine::Color>("Color")
      .Constructor([](float r, float g, float b, std::optional<float> a) { return engine::Color{r, g, b, a.value_or(1)}; })
      .Property("r", &engine::Color::r)
      .Property("g", &engine::Color::g)
      .Property("b", &engine::Color::b)
      .Property("a", &engine::Color::a);
  // Scripts can build a VertexHelper themselves, which lets them call UIOutline's ModifyMesh on a
  // mesh of their own.
  env.Class<engine::VertexHelper>("VertexHelper")
      .Constructor([] { return engine::VertexHelper{}; })
      .Property("currentVertCount", &engine::VertexHelper::currentVertCount)
      .Property("currentIndexCount", &engine::VertexHelper::currentIndexCount)
      .Method("Clear", &engine::VertexHelper::Clear);
  // SetWidth and SetColor also run Initialize, which is what carries the two fields to the
  // material; the fields alone do not update it.
  env.Class<UIOutline, engine::Component>("UIOutline")
      .Property("OutlineColor", &UIOutline::OutlineColor)
      .Property("OutlineWidth", &UIOutline::OutlineWidth)
      .Method("SetWidth", &UIOutline::SetWidth)
      .Method("SetColor", &UIOutline::SetColor)
      .Method("ModifyMesh", &UIOutline::ModifyMesh);
  env.Class<ArtText, engine::Component>("ArtText").Method("SetText", &ArtText::SetText);
  env.Class<engine::RenderTexture>("RenderTexture")
      .Property("width", [](const engine::RenderTexture& t) { return t.width(); })
      .Property("height", [](const engine::RenderTexture& t) { return t.height(); });
  env.Class<DistortionCameraEffect, engine::Component>("DistortionCameraEffect")
      .Property("targetTexture", [](const DistortionCameraEffect& e) { return e.targetTexture(); })
      .Method("PlayPointerDown", &DistortionCameraEffect::PlayPointerDown)
      .Method("PlayPointerDrag", &DistortionCameraEffect::PlayPointerDrag)
      .Method("StopPointerDrag", &DistortionCameraEffect::StopPointerDrag);
  RegisterElementTextLua(env);
}

void AddUiLuaBindings() { lua::AddLuaBinding("ui", RegisterUiLua); }

}  // namespace harbor::ui
