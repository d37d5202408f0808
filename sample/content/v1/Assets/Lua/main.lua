-- Entry points the host calls on the frame loop and the application's lifecycle.
local rules = require("merge_rules")

local Main = {}

function Main.Start()
  print("[Lua] Start: merge needs " .. rules.MERGE_COUNT .. " pieces")
end

function Main.Update()
  print("[Lua] Update")
end

function Main.OnApplicationPause(paused)
  print("[Lua] OnApplicationPause " .. tostring(paused))
end

function Main.OnApplicationQuit()
  print("[Lua] OnApplicationQuit")
end

return Main
