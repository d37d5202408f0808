-- The Lua-facing API of the Lua host, run by the script runner: the manager's entry points and
-- per-frame callbacks, Lua-bound components seen from Lua, the JSON module and waiting frames.
local helper = require "scripts_helper"

local updates, lateSteps, destroyed = 0, 0, false
function Start() started = true end
function LuaUpdate(dt) updates = updates + 1 end
function LuaFixedUpdate() end
function LuaLateUpdate() lateSteps = lateSteps + 1 end
function LuaDestroy() destroyed = true end
function LuaOnApplicationPause() end
function LuaOnApplicationFocus() end
function LuaOnLowMemory() end
function CreateLuaComponentByName(sceneObject, typeName) return { sceneObject = sceneObject } end

assert(arg[1] == "first" and arg[2] == "second", "arguments reach arg")
local first, second = ...
assert(select("#", ...) == 2 and first == "first" and second == "second", "arguments reach ...")
assert(helper.twice(21) == 42, "modules beside the script are found")
assert(json.decode('[1,2]')[2] == 2)

local start = Harbor.Frame()
Harbor.WaitFrames(3)
assert(Harbor.Frame() == start + 3, "three frames passed")
assert(started and LuaManager.Instance.Initialized, "Start ran once the entry chunk defined it")
assert(updates >= 2 and lateSteps >= 2, "frames reach Lua")

local perFrame = 0
local function count() perFrame = perFrame + 1 end
LuaManager.Instance:RegisterUpdate(count)
assert(Harbor.WaitUntil(function() return perFrame >= 5 end, 10), "per-frame callbacks run")
LuaManager.Instance:UnregisterUpdate(count)
local stopped = perFrame
Harbor.WaitFrames(2)
assert(perFrame == stopped, "an unregistered callback stops")

local map = LuaManager.Instance:ResetCdnConfigFileVersionMap()
map:Set("a.json", true)
assert(map.Count == 1 and map:Get("a.json"))

local ok, failure = pcall(function() return LuaManager.Instance:HostCallLuaMethod(1) end)
assert(not ok and failure:find("LuaManager:HostCallLuaMethod: argument 2: ", 1, true), failure)

Harbor.Exit(0)
