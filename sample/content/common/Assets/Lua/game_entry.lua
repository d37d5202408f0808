-- The entry chunk's module: defines every global the host calls, from the build steps to the
-- frame loop, and hands the game's own calls to the main module.
local main = nil
local frames = 0

function RequireLuaMainThread()
  main = require("main")
end

function InitGMThreaded()
  GameState = {coins = 0, level = 1}
end

function InitGMMainThread()
  Debug.Log("[Lua] global managers ready")
end

function Start()
  require("player").Login()
  main.Start()
  require("pool_and_refs").Start()
  require("pictures").Show()
end

function LuaUpdate(dt)
  frames = frames + 1
  main.Update(dt, frames)
end

function LuaFixedUpdate() end
function LuaLateUpdate() end

function LuaDestroy()
  Debug.Log("[Lua] destroyed after " .. frames .. " frames")
end

function LuaOnApplicationPause(paused)
  main.OnApplicationPause(paused)
end

function LuaOnApplicationFocus(hasFocus)
  Debug.Log("[Lua] focus " .. tostring(hasFocus))
end

function LuaOnLowMemory()
  collectgarbage("collect")
end

function CreateLuaComponentByName(sceneObject, typeName)
  return require("touch").Create(sceneObject, typeName)
end

function OnAppQuit()
  main.OnApplicationQuit()
end

function HostCallLuaMethod(scriptName, funcName, args)
  local module = require(scriptName)
  local fn = module and module[funcName]
  if fn then return fn(table.unpack(args or {})) end
end
