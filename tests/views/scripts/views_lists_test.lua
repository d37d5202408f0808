-- World views whose lists a script changes while they are walked or hands the same thing twice:
-- Bezier landing callbacks that cancel other flights, and an object recycled into the pool twice.
function Start() end
function LuaUpdate() end
function LuaFixedUpdate() end
function LuaLateUpdate() end
function LuaDestroy() end
function CreateLuaComponentByName(sceneObject, typeName) return { sceneObject = sceneObject } end

-- Three flights; the short middle one cancels the first when it lands. Each flight that is not
-- cancelled lands exactly once, and the last one is not lost.
local movers = BezierMoveManager.Instance
local landed = { long = 0, cancelling = 0, last = 0 }
local long, cancelling, last = SceneObject.New("Long"), SceneObject.New("Cancelling"), SceneObject.New("Last")
local function fly(object, time, name, action)
  movers:MoveTo(object, Vec2(0, 0), Vec2(4, 0), time, Vec2(0, 2), Vec2(4, 2), true, false, function()
    landed[name] = landed[name] + 1
    if action then action() end
  end)
end
fly(long, 1.0, "long")
fly(cancelling, 0.1, "cancelling", function() movers:Cancel(long) end)
fly(last, 0.5, "last")
assert(movers.count == 3)
assert(Harbor.WaitUntil(function() return landed.last > 0 end, 120), "the last flight lands")
Harbor.WaitFrames(90)
assert(landed.cancelling == 1, "the cancelling flight landed " .. landed.cancelling .. " times")
assert(landed.last == 1, "the last flight landed " .. landed.last .. " times")
assert(landed.long == 0, "the cancelled flight called back")
assert(movers.count == 0, movers.count .. " flights left")

-- A callback that starts a flight and cancels its own object's other one.
local hopper = SceneObject.New("Hopper")
local hops = 0
movers:MoveTo(hopper, Vec2(0, 0), Vec2(1, 0), 0.1, Vec2(0, 1), Vec2(1, 1), true, false, function()
  hops = hops + 1
  movers:MoveTo(hopper, Vec2(1, 0), Vec2(2, 0), 0.1, Vec2(1, 1), Vec2(2, 1), true, false, function() hops = hops + 10 end)
end)
movers:MoveTo(hopper, Vec2(0, 0), Vec2(9, 0), 5, Vec2(0, 1), Vec2(9, 1), true, false, function() hops = hops + 100 end)
assert(Harbor.WaitUntil(function() return hops >= 11 end, 120), "both hops land")
movers:Cancel(hopper)
assert(movers.count == 0 and hops == 11, hops)

-- An object recycled twice is parked once: two loads give two objects.
local pool = GameObjectPool.Instance
local piece
pool:LoadPrefab("", AssetReference("Pooled"), nil, Vec3(0, 0, 0), function(go) piece = go end)
assert(Harbor.WaitUntil(function() return piece ~= nil end, 10), "the template is instantiated")
pool:Recycle(piece)
pool:Recycle(piece)
local first, second
pool:LoadPrefab("", AssetReference("Pooled"), nil, Vec3(1, 0, 0), function(go) first = go end)
pool:LoadPrefab("", AssetReference("Pooled"), nil, Vec3(2, 0, 0), function(go) second = go end)
assert(Harbor.WaitUntil(function() return first ~= nil and second ~= nil end, 10), "both loads end")
assert(first == piece, "the parked object comes back")
assert(second ~= first, "an object recycled twice was handed out twice")
Harbor.Exit(0)
