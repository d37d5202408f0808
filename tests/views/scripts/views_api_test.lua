-- The Lua-facing API of the world views, run by the script runner over the fixture's island:
-- map layer tiles, fog states, culling callbacks, Bezier flights, the object pool calling Lua
-- components, name redirection and the transform and scene object helpers.
local calls = {}
function Start() end
function LuaUpdate() end
function LuaFixedUpdate() end
function LuaLateUpdate() end
function LuaDestroy() end
function CreateLuaComponentByName(sceneObject, typeName)
  local component = { sceneObject = sceneObject, typeName = typeName }
  function component.ReinitFromPool(self) calls[#calls + 1] = "ReinitFromPool" end
  function component.OnDestroy(self) calls[#calls + 1] = "OnDestroy" end
  return component
end

local function near(a, b) return math.abs(a - b) < 1e-4 end

-- A map layer of nine grass cells in one mesh.
local ground = SceneObject.Find("Island/Ground"):GetComponent("MapLayerView")
for x = 0, 2 do
  for y = 0, 2 do ground:SetTile(x, y, "grass", "Lit") end
end
ground:SetTileMaterial(9, 9, "Lit") -- a cell never set: nothing happens
ground:Apply()
ground:Apply() -- waits for the first pass
assert(Harbor.WaitUntil(function() return not ground.isUpdating end, 30), "the apply passes end")
assert(ground.tileMeshCount == 1, ground.tileMeshCount)
assert(#ground.m_materials == 1 and ground.m_materials[1].name == "Lit", "the layer's configured materials")

-- A layer made by the script gets its materials from the script.
local shore = SceneObject.New("Shore", SceneObject.Find("Island")):AddComponent("MapLayerView")
local wet = Material("Sprites/Default")
wet.name = "Wet"
wet:SetFloat("_Shine", 0.5)
shore.m_materials = { wet }
shore:SetTile(0, 0, "grass", "Wet")
shore:SetTile(1, 0, "grass", "Dry") -- not among its materials: logged, no mesh
shore:Apply()
assert(Harbor.WaitUntil(function() return not shore.isUpdating end, 30), "the shore's apply pass ends")
assert(shore.tileMeshCount == 1, shore.tileMeshCount)
wet:SetFloat("_Shine", 0.75)
assert(shore.m_materials[1]:GetFloat("_Shine") == 0.75, "the layer keeps the script's material, not a copy")

-- A fog area: a piece state stored before Apply, then thin fog that no tap can highlight.
local fog = SceneObject.Find("Island/Fog"):GetComponent("FogView")
assert(not fog.m_dynamicFog and fog.m_fogPiece.RuntimeKey == "FogPiece")
fog:AddFogPiecePosition(Vec3(0, 0, 0), 1)
fog:AddFogPiecePosition(Vec3(2.52, 0, 0), 2)
fog:OnUpdatePiece(2, false)
fog:Apply()
Harbor.WaitFrames(2)
fog:OnConditionSatisfied()
fog:PlayHightlightAnimation()
assert(not fog:IsHit(ground), "a component of another object is no fog piece")

-- Culling: each sphere's changes by index.
local trees = SceneObject.New("Trees"):AddComponent("MultipleCullGroupController")
trees.Radius = 0.5
trees:AddBoundingSphere(0, 0, 0)
trees:AddBoundingSphere(300, 0, 0)
local seen = {}
trees:Apply(function(index, visible) seen[#seen + 1] = index .. (visible and "+" or "-") end)
Harbor.WaitFrames(1)
assert(#seen == 1 and seen[1] == "0+", table.concat(seen, " "))
trees:Clear()

-- A Bezier flight: halfway it passes (2, 1.5); it lands on its end point and calls back once.
local bird = SceneObject.New("Bird")
local manager = BezierMoveManager.Instance
local arrived = 0
manager:MoveTo(bird, Vec2(0, 0), Vec2(4, 0), 0.5, Vec2(0, 2), Vec2(4, 2), true, false,
  function() arrived = arrived + 1 end)
assert(manager.count == 1)
local ok, start, finish = manager:GetBezier(0)
assert(ok and finish.x == 4 and start.x == 0)
local found, zero = manager:GetBezier(-1)
assert(not found and zero.x == 0 and zero.y == 0)
assert(Harbor.WaitUntil(function() return arrived == 1 end, 60), "the flight arrives")
local x, y = bird:GetPos()
assert(near(x, 4) and near(y, 0), x .. ", " .. y)
Harbor.WaitFrames(2)
assert(arrived == 1 and manager.count == 0)

-- The pool parks an object and takes it back, telling its Lua component both times.
local pool = GameObjectPool.Instance
local piece
pool:LoadPrefab("", AssetReference("Pooled"), nil, Vec3(1, 2, 0), function(go) piece = go end)
assert(Harbor.WaitUntil(function() return piece ~= nil end, 10), "the template is instantiated")
pool:Recycle(piece)
assert(calls[#calls] == "OnDestroy", tostring(calls[#calls]))
local again
pool:LoadPrefab("", AssetReference("Pooled"), nil, Vec3(5, 0, 0), function(go) again = go end)
assert(Harbor.WaitUntil(function() return again ~= nil end, 10))
assert(again == piece, "the parked object comes back")
assert(calls[#calls] == "ReinitFromPool", tostring(calls[#calls]))
assert(near(again.transform.localPosition.x, 5))
assert(again:GetLuaTable("PooledPiece").typeName == "PooledPiece")
assert(again:GetLuaTable("Other") == nil)

-- Names before the configuration is loaded stay as they are.
assert(not DataResource.inited)
assert(DataResource.GetElementSpriteRefName("ep_apple") == "apple")
assert(DataResource.GetUISpriteRefName("coin") == "coin")

-- The configuration tables, then an element image found through them.
local loaded
DataResource.LoadDataConfig(function(ok) loaded = ok end)
assert(Harbor.WaitUntil(function() return loaded ~= nil end, 10) and loaded, "the tables load")
assert(DataResource.inited)
local images = DataResource.ConfigMap["ImageFileConfig"]
local apple = images:GetConfig("apple")
assert(apple.fileKey == "Assets/Art/apple.png" and apple.assetReference.RuntimeKey == "ref-apple")
assert(images:GetConfig("Assets/Art/apple.png").shortName == "apple", "found by file key too")
assert(images:GetConfig("nothing", true) == nil)
local mapped, resource = DataResource.ElementSpriteRefNameMap:TryGetValue("pear")
assert(mapped and resource == "apple")
assert(DataResource.GetElementSpriteRefName("ep_pear") == "apple")

local holder = SceneObject.New("Element")
holder:AddComponent("RectTransform")
local imageObject = SceneObject.New("Image", holder)
imageObject:AddComponent("RectTransform")
local element = holder:AddComponent("ElementInUI")
element.content = imageObject:AddComponent("Image")
local shown = 0
element:Init("pear", false, function() shown = shown + 1 end)
assert(Harbor.WaitUntil(function() return shown == 1 end, 10), "the element image loads")

-- Helpers.
bird.transform:SetLocalPosXY(3, 7)
assert(bird.transform:GetLocalPosX() == 3 and bird.transform:GetLocalPosY() == 7)
bird.transform:SetLocalScaleXY(2)
assert(bird.transform.localScale.x == 2 and bird.transform.localScale.z == 1)
bird:RemoveSelf()
Harbor.WaitFrames(1)
assert(IsNull(bird))

Harbor.Exit(0)
