-- The sample game: reads a game text, reports an analytics event, makes a signed API request,
-- shows the merge hint with its icon, switches the graphics settings, shows the touch screen, and
-- logs what it did; the frame loop counts merges.
local rules = require("merge_rules")
local screen = require("screen")
local texts = require("texts")
local touch = require("touch")

local Main = {}
local elapsed = 0
local merges = 0

local function gameText(key)
  local model = GameTextModel.Instance
  return texts.Get(key, model and function(k) return model:GetText(k) end)
end

local function reportEvent(action, message)
  local monitor = CSErrorMonitor.Instance
  if monitor then monitor:SendBIInfo("game", action, "island", message) end
  local analytics = Lattice.FirebaseManager.Instance
  if analytics then analytics:LogEvent("sample_" .. action, json.encode({message = message})) end
end

local function signedRequest()
  local manager = WireKit.WireKitManager.Instance
  local request = manager:CreateApiServerHttpRequest(0, os.time(), "http://api/api/sample/hello", 5000, 1)
  request:SetRequestString(json.encode({level = GameState.level}))
  request:SetCallback(function()
    Debug.Log("[Lua] API answered " .. tostring(request.Status) .. ": " .. request:GetResponseString())
  end)
  request:Send()
  Debug.Log("[Lua] signed API request sent")
end

function Main.Start()
  Debug.Log("[Lua] Start: " .. gameText("merge_hint") .. " (merge needs " .. rules.MERGE_COUNT .. " pieces)")
  reportEvent("start", "merge count " .. rules.MERGE_COUNT)
  signedRequest()
  screen.ShowHint(gameText("merge_hint_icons"))
  screen.ApplyGraphics()
  touch.Show()
  ApplicationManager.Instance:EnterGame()
end

function Main.Update(dt, frames)
  screen.Update()
  elapsed = elapsed + dt
  if elapsed >= 1 then
    elapsed = elapsed - 1
    merges = merges + 1
    GameState.level = rules.NextLevel(GameState.level)
    Debug.Log("[Lua] merge " .. merges .. " after " .. frames .. " frames, level " .. GameState.level)
  end
end

function Main.OnApplicationPause(paused)
  Debug.Log("[Lua] pause " .. tostring(paused))
  if paused then reportEvent("pause", "merges " .. merges) end
end

function Main.OnApplicationQuit()
  Debug.Log("[Lua] quit after " .. merges .. " merges")
end

return Main
