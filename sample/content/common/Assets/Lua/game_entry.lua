-- The entry chunk's module: defines every global the host calls, from the build steps to the
-- frame loop, and hands the game's own calls to the main module.
-- The game's modules only define functions when loaded, so they load here, on the build's worker
-- thread, while the main thread goes on with the boot.
local main = require("main")
local player = require("player")
local poolAndRefs = require("pool_and_refs")
local pictures = require("pictures")
local frames = 0

-- Nothing of this game must load on the main thread.
function RequireLuaMainThread() end

function InitGMThreaded()
  GameState = {coins = 0, level = 1}
end

function InitGMMainThread()
  Debug.Log("[Lua] global managers ready")
end

function Start()
  player.Login()
  main.Start()
  poolAndRefs.Start()
  pictures.Show()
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
