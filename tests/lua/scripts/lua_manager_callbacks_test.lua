-- The Lua manager when scripts misuse it: callback lists changed by the callbacks they are calling,
-- a host call before the manager has an environment, and the manager destroyed under the runner.
local manager = LuaManager.Instance

-- Before Start is seen the manager has no environment: a Lua error, not a crash.
assert(not manager.Initialized)
local ok, failure = pcall(manager.HostCallLuaMethod, manager, "AutoTestingServer", "UpdateLog", { "early" })
assert(not ok and failure:find("no environment before Initialize", 1, true), tostring(failure))

function Start() end
function LuaUpdate() end
function LuaFixedUpdate() end
function LuaLateUpdate() end
function LuaDestroy() end
function LuaOnApplicationPause() end
function LuaOnApplicationFocus() end
function LuaOnLowMemory() end
function CreateLuaComponentByName() return {} end
Harbor.WaitFrames(1)
assert(manager.Initialized)

-- Each case registers its callbacks, lets frames pass until `done` (plus a second so that nothing
-- else is still to come), and compares how often each ran: changes made during a walk apply from
-- the next walk, and nothing else is lost.
local counts
local function counter(name, action)
  return function()
    counts[name] = (counts[name] or 0) + 1
    if action then action() end
  end
end
local function ran(name, times) return function() return (counts[name] or 0) >= times end end

local cases = {
  {
    name = "a callback unregisters the one after it",
    register = function()
      local second = counter("second")
      manager:RegisterUpdate(counter("first", function() manager:UnregisterUpdate(second) end))
      manager:RegisterUpdate(second)
      manager:RegisterUpdate(counter("third"))
    end,
    done = ran("first", 2),
    expect = { second = 1, third = 2 },
  },
  {
    name = "a callback clears every list",
    register = function()
      manager:RegisterUpdate(counter("clearing", function() manager:ClearComponentsUpdate() end))
      manager:RegisterUpdate(counter("after"))
      manager:RegisterUpdatePerSecond(counter("perSecond"))
      manager:RegisterUpdate(counter("last"))
    end,
    done = ran("clearing", 1),
    expect = { clearing = 1, after = 1, last = 1 },
    never = "perSecond",
  },
  {
    name = "a once-a-second callback unregisters the one after it",
    register = function()
      local second = counter("second")
      manager:RegisterUpdatePerSecond(counter("first", function() manager:UnregisterUpdatePerSecond(second) end))
      manager:RegisterUpdatePerSecond(second)
      manager:RegisterUpdatePerSecond(counter("third"))
    end,
    done = ran("first", 2),
    expect = { second = 1, third = 2 },
  },
  {
    name = "a once-a-second callback clears every list",
    register = function()
      manager:RegisterUpdatePerSecond(counter("clearing", function() manager:ClearComponentsUpdate() end))
      manager:RegisterUpdatePerSecond(counter("after"))
      manager:RegisterUpdate(counter("perFrame"))
    end,
    done = ran("clearing", 1),
    expect = { clearing = 1, after = 1 },
  },
}
for _, case in ipairs(cases) do
  counts = {}
  case.register()
  assert(Harbor.WaitUntil(case.done, 300), case.name .. ": waited for the first callbacks to run")
  local frozen = {}
  for name, times in pairs(counts) do frozen[name] = times end
  Harbor.WaitFrames(70)
  manager:ClearComponentsUpdate()
  for name, times in pairs(case.expect) do
    assert(frozen[name] == times, case.name .. ": " .. name .. " ran " .. tostring(frozen[name]) .. " times, not " .. times)
  end
  if case.expect.second then assert(counts.second == 1, case.name .. ": the unregistered callback came back") end
  if case.never then assert(not frozen[case.never], case.name .. ": " .. case.never .. " ran after the clear") end
  if case.name:find("clears") then
    for name, times in pairs(frozen) do
      assert(counts[name] == times, case.name .. ": " .. name .. " still ran after the lists were cleared")
    end
  end
end

-- A script that destroys the manager: the runner sees it gone and goes on to the exit.
manager.sceneObject:Destroy()
Harbor.WaitFrames(2)
assert(IsNull(LuaManager.Instance), "the destroyed manager is gone")
Harbor.Exit(0)
