-- The rewarded ad as the game sees it on a simulated phone whose first loads fail and whose shows
-- end one way (the run's "deviceProfile.services" settings): the reload back-off, then one show.
--   arg[1]: the failed loads the settings give; arg[2]: the close reward expected; arg[3]: "earned"
--   when the show pays, else "unpaid"; arg[4]: "message" when the close carries a failure message
local sdk = Lattice.SDKManager.Instance
local ads = sdk.adManager
local failedLoads = tonumber(arg[1])
local expectedReward = tonumber(arg[2])
local closes, earned, readies = {}, 0, 0
sdk.LuaOnAdClose:Add(function(_, r) closes[#closes + 1] = r end)
sdk.LuaOnAdEarned:Add(function() earned = earned + 1 end)
sdk.LuaOnAdReady:Add(function(_, r) if r.Ready then readies = readies + 1 end end)

local function waitFor(what, condition)
  assert(Harbor.WaitUntil(condition, 6000), "timed out waiting for " .. what)
end

-- Each failed load doubles the wait before the next one, from 2 s.
local delay = 2
for failure = 1, failedLoads do
  waitFor("the reload after failure " .. failure, function()
    return ads.retryAttempt == failure and ads.pendingReloadDelay > 0
  end)
  assert(ads.pendingReloadDelay == delay,
         ("after %d failures the reload waits %s s, not %s"):format(failure, tostring(ads.pendingReloadDelay), delay))
  assert(not ads:IsRVReady(), "no ad while the loads fail")
  delay = delay * 2
end
waitFor("the load after the failures", function() return readies == 1 end)
assert(ads:IsRVReady())
assert(ads.retryAttempt == 0, "a load that succeeds ends the back-off")

assert(ads:ShowRV(), "a ready ad shows")
waitFor("the ad to close", function() return #closes == 1 end)
local close = closes[1]
assert(close.Reward == expectedReward, ("the close reports %d, not %d"):format(close.Reward, expectedReward))
assert((close.Message ~= nil and close.Message ~= "") == (arg[4] == "message"), "failure message: " .. tostring(close.Message))
assert((earned == 1) == (arg[3] == "earned"), "paid " .. earned .. " times")
waitFor("the next ad after the close", function() return readies == 2 end)
Harbor.Exit(0)
