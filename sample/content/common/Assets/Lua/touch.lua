-- The touch screen: a coin button, the island's camera drag and the merge board's cells, Lua views wired to their scene
-- objects' LuaEventTrigger when the screen is shown (it waits, hidden, for the Lua side). Coins
-- and the camera are saved on every change, so a restart keeps them. The island asks to be
-- recorded as the "!IslandCamera" pseudo path, so a replay sets the camera where it stood instead
-- of dragging again.
local board = require("board")

local Touch = {}
local save = nil

local function saved()
  if not save then
    save = SimpleStringDict.Create("sample_save.dat")
    GameState.coins = tonumber(save:Get("coins")) or 0
    GameState.camera = Vec2(tonumber(save:Get("cameraX")) or 0, tonumber(save:Get("cameraY")) or 0)
  end
  return save
end

local function store()
  local s = saved()
  s:Set("coins", tostring(GameState.coins))
  s:Set("cameraX", tostring(GameState.camera.x))
  s:Set("cameraY", tostring(GameState.camera.y))
  s:Serialize()
end

local function triggerOf(view)
  return view.sceneObject:GetComponent("LuaEventTrigger")
end

local CoinButton = {}
CoinButton.__index = CoinButton
function CoinButton:Awake()
  triggerOf(self).OnLuaPointerClick = function()
    GameState.coins = GameState.coins + 1
    store()
    Debug.Log("[Lua] coin button: " .. GameState.coins .. " coins")
  end
end

local IslandInput = {}
IslandInput.__index = IslandInput
local function recordCamera(e)
  -- Only the recorder's pointers carry record fields; the standard module's have none.
  if e.name ~= "BRPointerEventData" then return end
  e.recordSceneObjectPath = "!IslandCamera"
  e.recordPosition = GameState.camera
end
function IslandInput:Awake()
  local trigger = triggerOf(self)
  trigger.OnLuaPointerDown = recordCamera
  trigger.OnLuaDrag = function(x, y, dx, dy)
    GameState.camera = Vec2(GameState.camera.x - dx / 100, GameState.camera.y - dy / 100)
  end
  trigger.OnLuaPointerUp = function(e)
    recordCamera(e)
    store()
    Debug.Log(("[Lua] island camera at %.2f, %.2f"):format(GameState.camera.x, GameState.camera.y))
  end
end
function IslandInput:_SetCameraTo(position, immediately)
  GameState.camera = Vec2(position.x, position.y)
  store()
end

local types = {CoinButton = CoinButton, IslandInput = IslandInput, BoardCell = board.Cell, BoardPiece = board.Piece}

function Touch.Create(sceneObject, typeName)
  return setmetatable({sceneObject = sceneObject, typeName = typeName}, types[typeName] or {})
end

-- Shows the screen: its views wake now that Lua is up, and wire their triggers.
function Touch.Show()
  saved()
  local screens = SceneObject.Find("Screens")
  local screen = nil
  for i = 0, (screens and screens.transform.childCount or 0) - 1 do
    local child = screens.transform:GetChild(i).sceneObject
    if child.name == "TouchCanvas" then screen = child end
  end
  if not screen then
    Debug.LogError("[Lua] no touch screen in the scene")
    return
  end
  screen:SetActive(true)
  Debug.Log("[Lua] touch screen: " .. screen.transform.childCount .. " views, " .. GameState.coins .. " coins")
end

return Touch
