-- The merge board: six cells on the island, each a Lua view whose LuaEventTrigger takes the
-- player's drag. A piece dragged onto a cell holding pieces of its level joins them; once a cell
-- holds merge_rules.MERGE_COUNT of them they merge into one piece of the next level, the player
-- levels up and the emptied cells get new pieces. The last row lies under fog until the player
-- reaches FOG_LEVEL. Saved in "sample_save.dat" on every change, so a restart keeps the board.
-- A cell's pieces show as one Piece object from the object pool; it goes back when the cell
-- empties, and the next cell that gets pieces takes it again.
local rules = require("merge_rules")
local texts = require("texts")

local Board = {}
Board.FOG_LEVEL = 2
Board.CELLS = 6
local FOGGED = {[5] = true, [6] = true}
local BOARD_PATH = "Screens/TouchCanvas/Board"
local PIECE_KEY, PIECE_REF = "Assets/Prefabs/Piece.json", "9e7ce001"

local cells = {}   -- cell number -> its view
local pieces = {}  -- cell number -> {level = n, count = n} or nil
local picked = nil -- the cell number a drag started on
local save = nil
local pool = nil   -- where the pieces' objects come from and go back to
-- What the pool did since the last report: pieces given back, asked for, taken back reused.
local poolRound = {back = 0, asked = 0, waiting = 0, reused = 0}
local showing = false  -- a board being shown reports once, when all its cells are done

local function text(key, args)
  local model = GameTextModel.Instance
  return texts.Get(key, model and function(k) return model:GetText(k, args) end)
end

local function cellNumber(object)
  local name = object and object.name or ""
  return tonumber(name:match("^Cell(%d+)$"))
end

local function isOpen(n)
  return GameState.fogOpen or not FOGGED[n]
end

local function encode()
  local parts = {}
  for n = 1, Board.CELLS do
    local p = pieces[n]
    parts[n] = p and (p.level .. "x" .. p.count) or "-"
  end
  return table.concat(parts, ",")
end

local function decode(s)
  local n = 0
  for part in s:gmatch("[^,]+") do
    n = n + 1
    local level, count = part:match("^(%d+)x(%d+)$")
    pieces[n] = level and {level = tonumber(level), count = tonumber(count)} or nil
  end
end

local function store()
  save:Set("board", encode())
  save:Set("level", tostring(GameState.level))
  save:Set("merges", tostring(GameState.merges))
  save:Set("fogOpen", tostring(GameState.fogOpen))
  save:Serialize()
end

local function plural(n, word)
  return n .. " " .. word .. (n == 1 and "" or "s")
end

local function reportPool()
  local r = poolRound
  if showing or r.waiting > 0 or (r.back == 0 and r.asked == 0) then return end
  Debug.Log("[Lua] pool: " .. plural(r.back, "piece") .. " back, " .. r.reused .. " reused, " ..
            (r.asked - r.reused) .. " new")
  poolRound = {back = 0, asked = 0, waiting = 0, reused = 0}
end

local showCell

local function givePieceBack(view)
  pool:Recycle(view.piece)
  view.piece = nil
  poolRound.back = poolRound.back + 1
end

local function takePiece(view)
  view.loading = true
  poolRound.asked, poolRound.waiting = poolRound.asked + 1, poolRound.waiting + 1
  pool:LoadPrefab(PIECE_KEY, AssetReference(PIECE_REF), view.slot, Vec3(0, 0, 0), function(piece)
    view.loading = false
    poolRound.waiting = poolRound.waiting - 1
    if piece then
      local t = piece:GetComponent("LuaComponent"):GetLuaTable()
      if t and t.reused then poolRound.reused = poolRound.reused + 1 end
      view.piece = piece
      showCell(view.number)  -- the cell may have emptied while the piece loaded
    else
      Debug.LogError("[Lua] board: the pool gave no piece for cell " .. view.number)
    end
    reportPool()
  end)
end

-- The cell's piece object: taken from the pool when the cell holds pieces, given back when not.
local function placePiece(view, p)
  if view.piece and IsNull(view.piece) then view.piece = nil end
  if not pool or not view.slot then return end
  if p and not view.piece and not view.loading then takePiece(view) end
  if not p and view.piece then givePieceBack(view) end
  if view.piece then
    -- A better piece is a bigger one.
    local size = math.min(0.6 + 0.2 * p.level, 1.5)
    view.piece.transform.localScale = Vec3(size, size, 1)
  end
end

showCell = function(n)
  local view = cells[n]
  if not view or not view.label or IsNull(view.sceneObject) then return end
  local p = pieces[n]
  view.label.text = p and (p.count > 1 and (p.level .. " x" .. p.count) or tostring(p.level)) or ""
  view.sceneObject.transform.localScale = Vec3(1, 1, 1)
  placePiece(view, p)
end

local function showLevel()
  local counter = SceneObject.Find("Canvas/LevelCounter")
  local label = counter and counter:GetComponent("RichText")
  if label then label.text = text("level_counter", {GameState.level}) end
end

local function showFog()
  local fog = SceneObject.Find(BOARD_PATH .. "/Fog")
  if not fog then return end
  fog:SetActive(not GameState.fogOpen)
  local label = SceneObject.Find(BOARD_PATH .. "/Fog/FogText")
  label = label and label:GetComponent("RichText")
  if label then label.text = text("fog_locked", {Board.FOG_LEVEL}) end
end

local function show()
  -- Emptied cells first, so that their pieces are back in the pool for the cells that fill.
  showing = true
  for n = 1, Board.CELLS do if not pieces[n] then showCell(n) end end
  for n = 1, Board.CELLS do if pieces[n] then showCell(n) end end
  showing = false
  reportPool()
  showLevel()
  showFog()
end

-- New level-1 pieces in every open empty cell.
local function refill()
  for n = 1, Board.CELLS do
    if not pieces[n] and isOpen(n) then pieces[n] = {level = 1, count = 1} end
  end
end

local function openFog()
  GameState.fogOpen = true
  refill()
  Debug.Log("[Lua] the fog opens at level " .. GameState.level .. ": cells 5 and 6 are on the board")
end

local function merge(n)
  local p = pieces[n]
  p.level, p.count = p.level + 1, 1
  GameState.merges = GameState.merges + 1
  GameState.level = rules.NextLevel(GameState.level)
  Debug.Log("[Lua] merge " .. GameState.merges .. ": " .. rules.MERGE_COUNT .. " pieces make a level " .. p.level ..
            " piece in cell " .. n .. ", level " .. GameState.level)
  if not GameState.fogOpen and GameState.level >= Board.FOG_LEVEL then openFog() end
  refill()
end

-- Moves the pieces of cell `from` onto cell `to`; false when they do not go together.
function Board.Move(from, to)
  local source, target = pieces[from], pieces[to]
  if not source or from == to or not isOpen(from) or not isOpen(to) then return false end
  if not target then
    pieces[to], pieces[from] = source, nil
  elseif target.level ~= source.level or target.count + source.count > rules.MERGE_COUNT then
    return false
  else
    target.count = target.count + source.count
    pieces[from] = nil
    Debug.Log("[Lua] cell " .. to .. " holds " .. target.count .. " level " .. target.level .. " pieces")
    if target.count == rules.MERGE_COUNT then merge(to) end
  end
  store()
  show()
  return true
end

-- What the board holds, as "level x count" per cell ("-" for an empty one), for tools and tests.
function Board.Describe()
  return encode()
end

local function recordOnBoard(e)
  -- Recorded against the board, so a replay checks the gesture, not which cell it crossed first.
  if e.name ~= "BRPointerEventData" then return end
  local board = SceneObject.Find(BOARD_PATH)
  if board then e.recordSceneObject = board end
end

local Cell = {}
Cell.__index = Cell
Board.Cell = Cell

function Cell:Awake()
  local n = cellNumber(self.sceneObject)
  if not n then
    Debug.LogError("[Lua] a board cell view on " .. self.sceneObject.name)
    return
  end
  local transform = self.sceneObject.transform
  for i = 0, transform.childCount - 1 do
    local child = transform:GetChild(i).sceneObject
    if child.name == "Piece" then self.label = child:GetComponent("RichText") end
    if child.name == "PieceSlot" then self.slot = child end
  end
  self.number = n
  cells[n] = self
  local trigger = self.sceneObject:GetComponent("LuaEventTrigger")
  trigger.OnLuaPointerDown = function(e)
    recordOnBoard(e)
    if pieces[n] and isOpen(n) then
      picked = n
      self.sceneObject.transform.localScale = Vec3(1.15, 1.15, 1)
    end
  end
  trigger.OnLuaPointerUp = function(e)
    local from = picked
    picked = nil
    if from ~= n then return end
    local to = cellNumber(e.pointerCurrentRaycastObject)
    if not (to and Board.Move(from, to)) then showCell(from) end
  end
  showCell(n)
end

local Piece = {}
Piece.__index = Piece
Board.Piece = Piece

function Piece:ReinitFromPool()
  self.reused = true
end

-- Loads the saved board (or lays out a new one) and shows it.
function Board.Start()
  pool = GameObjectPool.Instance
  if pool then
    pool.recycleEnabled = true  -- each restart switches recycling off; the board reuses its pieces
  else
    Debug.LogError("[Lua] board: there is no object pool for the pieces")
  end
  save = SimpleStringDict.Create("sample_save.dat")
  GameState.level = tonumber(save:Get("level")) or GameState.level
  GameState.merges = tonumber(save:Get("merges")) or 0
  GameState.fogOpen = save:Get("fogOpen") == "true"
  local saved = save:Get("board")
  pieces = {}
  if saved and saved ~= "" then decode(saved) else refill() end
  show()
  Debug.Log("[Lua] board: " .. encode() .. ", level " .. GameState.level ..
            (GameState.fogOpen and ", fog open" or ", fog closed"))
end

return Board
