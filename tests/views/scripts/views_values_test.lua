-- Values that cross between Lua and the views and come back as they went: callbacks as the same
-- functions, a transform as the fog root, the null check of engine objects, and the data tables,
-- which Lua changes in place.
local function near(a, b) return math.abs(a - b) < 1e-4 end

-- Callbacks read back as the functions handed in.
local flight = BezierConfig()
assert(flight.onCompleted == nil, "no callback reads as nil")
local function landed() end
flight.onCompleted = landed
assert(flight.onCompleted == landed, "onCompleted reads back as " .. tostring(flight.onCompleted))

local sliderObject = SceneObject.New("Progress")
sliderObject:AddComponent("Slider")
local slider = sliderObject:AddComponent("EaseSlider")
local settled = {}
local function onSettled(value) settled[#settled + 1] = value end
slider.consistencyCallback = onSettled
assert(slider.consistencyCallback == onSettled, "consistencyCallback reads back as " .. tostring(slider.consistencyCallback))
slider:SetValue(0)
assert(Harbor.WaitUntil(function() return #settled > 0 end, 600), "waited for the slider to call back")
assert(settled[1] == 0, settled[1])

-- The fog root is a transform; pieces appear under it, placed relative to it.
local fog = SceneObject.Find("Island/Fog"):GetComponent("FogView")
local root = SceneObject.New("FogRoot")
root.transform.position = Vec3(10, 0, 0)
fog.m_fogRoot = root.transform
assert(fog.m_fogRoot == root.transform, "the fog root reads back as the transform")
fog:AddFogPiecePosition(Vec3(1, 0, 0), 1)
fog:Apply()
assert(Harbor.WaitUntil(function() return root.transform.childCount == 1 end, 600), "waited for the fog piece")
assert(near(root.transform:GetChild(0).position.x, 11), root.transform:GetChild(0).position.x)
fog.m_fogRoot = nil
assert(fog.m_fogRoot == nil)

-- The null check answers for live, dying and destroyed objects, in both forms.
local doomed = SceneObject.New("Doomed")
local marker = doomed:AddComponent("AssetRefContainer")
assert(not doomed:IsNull() and not marker:IsNull() and not IsNull(doomed))
doomed:RemoveSelf()
assert(doomed:IsNull() and IsNull(doomed), "destruction under way counts as null")
Harbor.WaitFrames(1)
assert(doomed:IsNull() and marker:IsNull() and IsNull(marker), "destroyed objects are null")

-- The data tables: what Lua adds or removes is what the native side reads.
local loaded
DataResource.LoadDataConfig(function(ok) loaded = ok end)
assert(Harbor.WaitUntil(function() return loaded ~= nil end, 600), "waited for the data tables")
assert(loaded)
local tables = DataResource.ConfigMap
assert(tables["ImageFileConfig"]:GetConfig("apple").fileKey == "Assets/Art/apple.png")
local farm = ResConfig()
farm.shortName = "farm"
farm.fileKey = "Assets/Prefabs/farm.json"
tables["LuaPrefabConfig"] = ResConfigMap({ farm })
assert(DataResource.ConfigMap["LuaPrefabConfig"]:GetConfig("farm").fileKey == "Assets/Prefabs/farm.json")
assert(DataResource.ConfigMap == tables, "one map, one Lua value")
tables["IslandPrefabConfig"] = nil
assert(DataResource.ConfigMap["IslandPrefabConfig"] == nil)
Harbor.Exit(0)
