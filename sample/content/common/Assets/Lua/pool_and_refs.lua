-- The object pool and a Lua component that content configures: takes the crate from the pool,
-- logs the strings and references the crate's content put into its Lua table, returns the crate
-- and takes the same object back.
local PoolAndRefs = {}

local CRATE_KEY = "Assets/Prefabs/Crate.json"
local CRATE_REF = "c7a7e001"

local function describe(crate)
  local t = crate:GetComponent("LuaComponent"):GetLuaTable()
  if not t then
    Debug.LogError("[Lua] pool: the crate's Lua component has no table")
    return
  end
  local label = t.label and t.label.text
  local hinges = (t.leftHinge and t.leftHinge.name or "?") .. " and " .. (t.rightHinge and t.rightHinge.name or "?")
  Debug.Log(("[Lua] pool: crate '%s' holds %s; lid %s, label '%s', hinges %s"):format(
    tostring(t.title), tostring(t.contents), t.lid and t.lid.name or "none", tostring(label), hinges))
end

-- `done(sameObject)` is called once the crate has gone back and come out again.
function PoolAndRefs.Start(done)
  local pool = GameObjectPool.Instance
  if not pool then
    Debug.LogError("[Lua] pool: there is no object pool")
    return
  end
  pool.recycleEnabled = true  -- each restart switches recycling off; this screen pools its crates
  pool:LoadPrefab(CRATE_KEY, AssetReference(CRATE_REF), nil, Vec3(0, 0, 0), function(crate)
    if not crate then
      Debug.LogError("[Lua] pool: the crate did not load")
      return
    end
    describe(crate)
    pool:Recycle(crate)
    local again = pool:GetFromPool(AssetReference(CRATE_REF))
    Debug.Log("[Lua] pool: the crate went back to the pool and came out again (same object: " ..
              tostring(again == crate) .. ")")
    if done then done(again == crate) end
  end)
end

return PoolAndRefs
