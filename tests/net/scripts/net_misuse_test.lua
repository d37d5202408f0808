-- Networking objects used the wrong way from Lua, against the dev backend: each gives a Lua error
-- or works, and no pooled object is handed to two owners. arg[1]: the file the backend serves.
local W = WireKit
local manager = W.WireKitManager.Instance
local url = "http://api/download/" .. arg[1]

local function raises(fn, text)
  local ok, message = pcall(fn)
  assert(not ok, "expected an error containing: " .. text)
  assert(message:find(text, 1, true), message)
end
local function waitFor(what, done)
  assert(Harbor.WaitUntil(done, 3000), "timed out waiting for " .. what)
end
-- Requests taken from the pool are distinct objects: writing one does not show in another. Each
-- check takes more than the pool can hold by then (every earlier check put its own back), so it
-- reaches an object parked twice.
local reach = 0
local function poolHandsOutDistinctObjects(what)
  reach = reach + 16
  local taken = {}
  for i = 1, reach do taken[i] = manager:CreateGeneralHttpRequest("http://api/" .. i, "GET", 1000, 0) end
  for i = 1, reach do
    assert(taken[i].Url == "http://api/" .. i, what .. ": one pooled object has two owners")
    manager:ReleaseGeneralHttpRequest(taken[i])
  end
end

-- Buffers: sizes from scripts are bounded, and enlarging below the valid bytes keeps them.
local block = W.BufferBlock()
block:AppendData(string.rep("x", 3000))
block:Enlarge(10)
assert(block.Bytes == 3000 and block.Capacity >= 3000, block.Capacity)
assert(block:GetString() == string.rep("x", 3000))
for _, case in ipairs({
  { function() W.BufferBlock(2147483647) end, "BufferBlock: argument 1: integer from 0 to 67108864 expected, got 2147483647" },
  { function() W.BufferBlock(-1) end, "BufferBlock: argument 1: integer from 0 to 67108864 expected, got -1" },
  { function() block:Hold(2147483647) end, "BufferBlock:Hold: argument 1: integer from 0 to 67108864 expected, got 2147483647" },
  { function() block:Enlarge(1 << 30) end, "BufferBlock:Enlarge: argument 1: integer from 0 to 67108864 expected, got 1073741824" },
}) do
  raises(case[1], case[2])
end

-- Sending again from the completion callback without Retain is refused; the object goes home once.
local again = manager:CreateGeneralHttpRequest(url, "GET", 2000, 0)
local refusal
again:SetCallback(function()
  local ok, message = pcall(again.Send, again)
  refusal = ok and "sent" or message
end)
again:Send()
waitFor("the first completion", function() return refusal ~= nil end)
assert(refusal:find("Retain it in its completion callback", 1, true), refusal)
poolHandsOutDistinctObjects("after a refused re-send")

-- Releasing a request that was sent is refused in flight and stale once it finished.
local sent = manager:CreateGeneralHttpRequest(url, "GET", 2000, 0)
local finished = false
sent:SetCallback(function() finished = true end)
sent:Send()
raises(function() manager:ReleaseGeneralHttpRequest(sent) end, "it is in flight")
waitFor("the sent request", function() return finished end)
raises(function() manager:ReleaseGeneralHttpRequest(sent) end, "went back to its pool")
poolHandsOutDistinctObjects("after releasing a sent request")

-- Releasing a request retained in its own callback ends that use; the object goes home once.
local retained = manager:CreateGeneralHttpRequest(url, "GET", 2000, 0)
local releasedInCallback
retained:SetCallback(function()
  retained:Retain()
  manager:ReleaseGeneralHttpRequest(retained)
  releasedInCallback = true
end)
retained:Send()
waitFor("the retained request's completion", function() return releasedInCallback ~= nil end)
raises(function() retained:Send() end, "went back to its pool")
poolHandsOutDistinctObjects("after releasing a retained request in its callback")

-- A completion callback that replaces itself runs to its end; the replacement is the one kept.
local replaced = manager:CreateGeneralHttpRequest(url, "GET", 2000, 0)
local replacedRanToEnd
replaced:SetCallback(function()
  replaced:SetCallback(function() end)
  collectgarbage()
  replacedRanToEnd = replaced.Rcode
end)
replaced:Send()
waitFor("the self-replacing callback", function() return replacedRanToEnd ~= nil end)

-- Retain outside a completion callback is refused; so are Abort and Discard of a released request.
local idle = manager:CreateGeneralHttpRequest(url, "GET", 2000, 0)
raises(function() idle:Retain() end, "only its completion callback may")
manager:ReleaseGeneralHttpRequest(idle)
raises(function() idle:Discard("late") end, "went back to its pool")

-- A response check written in Lua runs on the main thread in the pump, right before the owner's
-- callback in the same frame: a failed check sends again while retries last, then fails the
-- request with the check's text.
local function checked(retries, verdict)
  local request = manager:CreateGeneralHttpRequest(url, "GET", 2000, retries)
  local result = { checks = 0 }
  request:SetCheckResponse(function()
    result.checks = result.checks + 1
    result.checkFrame = Harbor.Frame()
    return verdict(result.checks, request:GetResponseString())
  end)
  request:SetCallback(function()
    result.rcode, result.error, result.doneFrame = request.Rcode, request.ErrorMsg, Harbor.Frame()
  end)
  request:Send()
  waitFor("the checked request", function() return result.rcode ~= nil end)
  assert(result.checkFrame == result.doneFrame, "the last check ran in frame " .. tostring(result.checkFrame) ..
    ", the callback in frame " .. result.doneFrame)
  return result
end
local passedSecond = checked(2, function(n, body) return (n == 1 or #body ~= 5000) and "not yet" or "" end)
assert(passedSecond.checks == 2 and passedSecond.rcode == W.ResultCode.Succeeded, passedSecond.checks)
local alwaysFails = checked(1, function() return "the answer is wrong" end)
assert(alwaysFails.checks == 2 and alwaysFails.rcode == W.ResultCode.Error, alwaysFails.checks)
assert(alwaysFails.error == "the answer is wrong", alwaysFails.error)

-- A second manager (content placed one more) may not start the process-wide library.
local copy = NetTest.AddManagerCopy()
assert(copy ~= manager and W.WireKitManager.Instance == manager)
raises(function() copy:Init() end, "'WireKitManager:Init' called on a second WireKitManager")
Harbor.WaitFrames(2)
assert(IsNull(copy), "the copy destroys itself")
local after = manager:CreateGeneralHttpRequest(url, "GET", 2000, 0)
local afterDone
after:SetCallback(function() afterDone = after.Rcode end)
after:Send()
waitFor("a request after the copy", function() return afterDone ~= nil end)
assert(afterDone == W.ResultCode.Succeeded, afterDone)
Harbor.Exit(0)
