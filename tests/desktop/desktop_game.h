// The small game the window tests play: a template scene (camera, event system, canvas with a
// screen fitter, a board and on it a Lua drag target "Piece") and a Lua side that journals what reaches it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/renderer.h"
#include "engine/template.h"
#include "engine/texture.h"
#include "lua/lua/lua_host_lua.h"
#include "lua/lua_environment_thread.h"
#include "lua/lua_component.h"
#include "lua/lua_manager.h"
#include "luabind/luabind.h"
#include "views/screen_fitter.h"

namespace harbor::desktop::testing {

// 320 x 240 screen pixels; the camera shows 3.2 x 2.4 world units, so 100 pixels a unit with the
// origin at the screen centre. The piece is 60 x 60 pixels around screen point (80, 120).
inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 240;

inline constexpr const char* kSceneTemplate = R"({
  "name": "DragScene",
  "children": [
    {"name": "UICamera", "tag": "MainCamera", "transform": {"position": [0, 0, -10]},
     "components": [{"type": "Camera", "fields": {"orthographicSize": 1.2, "backgroundColor": [0.2, 0.3, 0.5, 1]}}]},
    {"name": "EventSystem", "components": [{"type": "EventSystem"}, {"type": "StandaloneInputModule"}]},
    {"name": "UIRoot", "components": [{"type": "ScreenFitter", "fields": {"canvasScaler": [{"ref": "UIRoot/Canvas"}]}}],
     "children": [
      {"name": "Canvas",
       "components": [
         {"type": "Canvas", "fields": {"renderMode": 1, "worldCamera": {"ref": "UICamera"}}},
         {"type": "CanvasScaler"},
         {"type": "RectTransform", "fields": {"sizeDelta": [3.2, 2.4]}},
         {"type": "GraphicRaycaster"}],
       "children": [
         {"name": "Board", "components": [{"type": "RectTransform", "fields": {"sizeDelta": [3.2, 2.4]}}, {"type": "Image"}]},
         {"name": "Piece", "transform": {"position": [-0.8, 0, 0]},
          "components": [
            {"type": "RectTransform", "fields": {"sizeDelta": [0.6, 0.6]}},
            {"type": "Image"},
            {"type": "LuaEventTrigger"}]}]}]}]})";

// The game's Lua side: the piece sums what it is dragged by; the journal keeps drag ends, the
// back key and the application's focus and pause as the engine forwards them.
inline constexpr const char* kGame = R"(
journal, moved, drags = {}, {x = 0, y = 0}, 0
function note(text) journal[#journal + 1] = text end
function Start() end
function LuaUpdate() if Input.GetKeyDown("Escape") then note("back") end end
function LuaFixedUpdate() end
function LuaLateUpdate() end
function LuaDestroy() end
function LuaOnApplicationPause(paused) note("pause " .. tostring(paused)) end
function LuaOnApplicationFocus(focused) note("focus " .. tostring(focused)) end

local Piece = {}
Piece.__index = Piece
function Piece:Awake()
  local t = self.trigger
  t.OnLuaBeginDrag = function() note("begin drag") end
  t.OnLuaDrag = function(x, y, dx, dy)
    moved.x, moved.y, drags = moved.x + dx, moved.y + dy, drags + 1
  end
  t.OnLuaEndDrag = function() note("end drag") end
  t.OnLuaScroll = function(e) note(("scroll %g %g"):format(e.scrollDelta.x, e.scrollDelta.y)) end
end
function CreateLuaComponentByName(sceneObject, typeName) return setmetatable({sceneObject = sceneObject}, Piece) end
)";

struct DragGame {
  std::shared_ptr<luabind::Environment> env;
  engine::SceneObject* root = nullptr;

  // Builds the scene from the template and starts the Lua side in the engine's active scene.
  void Start(engine::Engine& eng) {
    eng.app().screenWidth = kScreenWidth;
    eng.app().screenHeight = kScreenHeight;
    lua::AddLuaHostBindings();
    lua::RegisterLuaComponents(eng.registry());
    views::RegisterScreenAdaptation(eng.registry());
    env = lua::CreateHarborLuaEnvironment();
    env->Run(kGame, "Game");
    eng.activeScene()->CreateObject("LuaManager").AddComponent<lua::LuaManager>()->Initialize(env);
    std::string error;
    auto scene = engine::Template::Parse(kSceneTemplate, "DragScene", &error);
    if (!scene) throw std::runtime_error(error);
    root = eng.Instantiate(*scene);
    // The piece's Lua table reaches its trigger through an object reference, as content wires it.
    engine::SceneObject* piece = eng.Find("/DragScene/UIRoot/Canvas/Piece");
    auto component = std::make_unique<lua::LuaComponent>();
    component->m_type = "Piece";
    component->m_objectReference = {{"trigger", piece->GetComponent<lua::LuaEventTrigger>()}};
    piece->AddComponent(std::move(component));
    AddPicture(*eng.activeScene());
  }

  std::vector<std::string> Journal() const { return env->Global<std::vector<std::string>>("journal"); }
  bool Noted(const std::string& line) const {
    for (const std::string& entry : Journal())
      if (entry == line) return true;
    return false;
  }
  engine::Vec2 Moved() const {
    env->Run("movedX, movedY = moved.x, moved.y", "moved");
    return {static_cast<float>(env->Global<double>("movedX")), static_cast<float>(env->Global<double>("movedY"))};
  }
  int Drags() const { return env->Global<int>("drags"); }

 private:
  // A picture of four colours, so a frame shown upside down, mirrored or with its channels swapped
  // differs from the frame drawn.
  static void AddPicture(engine::Scene& scene) {
    auto texture = std::make_shared<engine::Texture2D>();
    texture->width = texture->height = 2;
    texture->pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
    engine::SceneObject& picture = scene.CreateObject("Picture");
    picture.transform().SetPosition({0.8f, 0, 0});
    picture.transform().SetLocalScale({50, 50, 1});  // 2 texels at 100 pixels a unit: 1 x 1 units
    picture.AddComponent<engine::SpriteRenderer>()->sprite = engine::Sprite::Create(texture, {0, 0, 2, 2});
  }
};

}  // namespace harbor::desktop::testing
