-- The attribution service fed what no real SDK sends, and a second AppsFlyerManager placed in a
-- scene: a refused text keeps the last data, and only the registered manager meets the SDK.
local flyer = Lattice.AppsFlyerManager.Instance
flyer:onAppOpenAttribution('{"campaign":"flat"}')
assert(flyer:GetAttributionValue("campaign") == "flat")
local deep = string.rep("[", 1000000)
flyer:onAppOpenAttribution(deep)
flyer:onAppOpenAttribution('{"campaign":' .. deep .. "}")
flyer:onConversionDataSuccess(deep)
assert(flyer:GetAttributionValue("campaign") == "flat", "a refused text keeps the last data")

local copy = PlatformTest.Place("AppsFlyerManager")
assert(copy ~= flyer and Lattice.AppsFlyerManager.Instance == flyer)
Harbor.WaitFrames(3)
assert(IsNull(copy), "the copy destroys itself")
Harbor.Exit(0)
