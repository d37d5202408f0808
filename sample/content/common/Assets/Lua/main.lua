-- The sample game: reads a game text, reports an analytics event, makes a signed API request,
-- shows the merge hint with its icon, switches the graphics settings, shows the touch screen with
-- the merge board the player drags pieces on, and logs what it did.
local board = require("board")
local rules = require("merge_rules")
local screen = require("screen")
local texts = require("texts")
local touch = require("touch")

local Main = {}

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
  board.Start()
  ApplicationManager.Instance:EnterGame()
end

function Main.Update()
  screen.Update()
end

function Main.OnApplicationPause(paused)
  Debug.Log("[Lua] pause " .. tostring(paused))
  if paused then reportEvent("pause", "merges " .. (GameState.merges or 0)) end
end

function Main.OnApplicationQuit()
  Debug.Log("[Lua] quit after " .. (GameState.merges or 0) .. " merges, level " .. GameState.level)
end

return Main
