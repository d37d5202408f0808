-- What the game does against the platform services: sign in, watch a rewarded ad, buy a product
-- and receive the install referrer. Runs against the simulated phone of the run settings:
--   harbor lua --settings config/dev.json tests/platform/scripts/sample_session.lua
local sdk = Lattice.SDKManager.Instance
local game = {}
sdk.LuaOnLogin:Add(function(_, r) game.player = r.Result and r.UserId end)
sdk.LuaOnAdReady:Add(function(_, r) game.adReady = r.Ready end)
sdk.LuaOnAdClose:Add(function(_, r) game.adReward = r.Reward end)
sdk.LuaOnPurchaseUpdated:Add(function(_, r) game.products = r.Message end)
sdk.LuaOnPurchased:Add(function(_, r)
  game.bought = r.ProductId
  sdk.purchaseClient:Finish(r.ProductId)
end)
sdk.LuaOnInstallReferrerReceived:Add(function(_, r) game.referrer = r.Data end)

local function waitFor(what, condition)
  assert(Harbor.WaitUntil(condition, 600), "timed out waiting for " .. what)
end

Lattice.LoginClient.Instance:Login("")
Lattice.InstallReferrerClient.Instance:Start()
sdk.purchaseClient:Init("{}")
waitFor("sign-in", function() return game.player end)
waitFor("the product list", function() return game.products end)
sdk.purchaseClient:Purchase("gems_100")
waitFor("the purchase", function() return game.bought end)
waitFor("a rewarded ad", function() return game.adReady and sdk.adManager:IsRVReady() end)
assert(sdk.adManager:ShowRV())
waitFor("the ad to close", function() return game.adReward end)
waitFor("the install referrer", function() return game.referrer end)
assert(game.adReward == Lattice.RVShowStatus.Reward, "the ad rewarded")
print(("signed in as %s, bought %s, ad reward %d, referrer %s"):format(game.player, game.bought, game.adReward,
                                                                       game.referrer))
Harbor.Exit(0)
