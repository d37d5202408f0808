-- Records raised from five threads at once while Lua subscribes and unsubscribes: Lua sees them
-- in arrival order within each queue and in the drain order across queues within a frame.
local sdk = Lattice.SDKManager.Instance
local perProducer = tonumber(arg[1])
local seen = {}
local function note(queue, item) seen[#seen + 1] = { queue = queue, item = item, frame = Harbor.Frame() } end
sdk.LuaOnPurchased:Add(function(_, r) note(0, r.ProductId) end)
sdk.LuaOnLogin:Add(function(_, r) note(2, r.UserId) end)
sdk.LuaOnAdClose:Add(function(_, r) note(4, r.Message) end)
sdk.LuaOnInstallReferrerReceived:Add(function(_, r) note(7, r.Data) end)

PlatformTest.StartProducers(perProducer)
local passing = function() end
assert(Harbor.WaitUntil(function()
  sdk.LuaOnAdClose:Add(passing)
  sdk.LuaOnAdClose:Remove(passing)
  return PlatformTest.ProducersDone() and #seen == 5 * perProducer
end, 5000), "every record arrives")

local nextOf = {}
for i, s in ipairs(seen) do
  if i > 1 and seen[i - 1].frame == s.frame then
    assert(seen[i - 1].queue <= s.queue, "drain order within frame " .. s.frame)
  end
  local name, sequence = s.item:match("^(%a+):(%d+)$")
  assert(tonumber(sequence) == (nextOf[name] or 0), "arrival order of " .. s.item)
  nextOf[name] = tonumber(sequence) + 1
end
for _, name in ipairs({ "buy", "google", "facebook", "ad", "ref" }) do
  assert(nextOf[name] == perProducer, name .. ": " .. tostring(nextOf[name]))
end
Harbor.Exit(0)
