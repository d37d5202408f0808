-- The Lua-facing API of the platform services, run by the script runner against the simulated
-- phone: the facade's events and records, sign-in, a rewarded ad, a purchase, the install
-- referrer, the services Lua calls directly, and the profiler. Each frame of the test first lets
-- the platform threads answer, so everything they sent is queued before the frame's drain.
local L = Lattice
local sdk = L.SDKManager.Instance

local function raises(fn, text)
  local ok, message = pcall(fn)
  assert(not ok, "expected an error containing: " .. text)
  assert(message:find(text, 1, true), message)
end

local function waitFor(what, condition, frames)
  assert(Harbor.WaitUntil(condition, frames or 30), "timed out waiting for " .. what)
end

-- The facade: one object, its services, and handlers on every event recording what arrives.
assert(L.SDKManager.Instance == sdk, "Instance is made once")
assert(sdk.sceneObject.name == "SDKManager")
assert(sdk.adManager == L.AdManager.Instance and sdk.purchaseClient == L.PurchaseClient.Instance)

local seen = {}  -- { event, record, frame }, in delivery order
local function track(name)
  local handler = function(sender, record)
    assert(sender == sdk, "the facade is the sender")
    seen[#seen + 1] = { event = name, record = record, frame = Harbor.Frame() }
  end
  sdk[name]:Add(handler)
  return handler
end
local handlers = {}
for _, name in ipairs({ "LuaOnLogin", "LuaOnAdReady", "LuaOnAdClose", "LuaOnAdEarned", "LuaOnMessageCountArrived",
                        "LuaOnPurchased", "LuaOnPurchaseUpdated", "LuaOnInstallReferrerReceived" }) do
  handlers[name] = track(name)
end

local function last(event)
  for i = #seen, 1, -1 do
    if seen[i].event == event then return seen[i].record end
  end
end
local function count(event)
  local n = 0
  for _, s in ipairs(seen) do
    if s.event == event then n = n + 1 end
  end
  return n
end

-- Ads: the first load was started by the facade and has answered; a show that rewards.
waitFor("the first ad", function() return last("LuaOnAdReady") ~= nil end)
assert(last("LuaOnAdReady").Ready == true)
local ads = sdk.adManager
assert(ads:IsRVReady() and ads:GetLoadedNetwork() == "AdMob")
assert(ads:CanRequestAds() and ads:HasConsentForPurposeOne())
ads:InitUMPManager("test-device")
ads:LoadAndShowConsentFormIfRequired()
ads:ShowPrivacyOptionsForm()
assert(ads:ShowRV() == true and ads.stage == 2)
waitFor("the ad to close", function() return last("LuaOnAdClose") ~= nil end)
local closed = last("LuaOnAdClose")
assert(closed.Reward == L.RVShowStatus.Reward and closed.Message == "", tostring(closed.Reward))
local earned = last("LuaOnAdEarned")
assert(earned.currency == "USD" and earned.network == "AdMob" and earned.revenue > 0)
assert(earned.country == nil and earned.data == nil and earned.ltv == 0, "the client leaves these unset")
waitFor("the reload after the close", function() return count("LuaOnAdReady") == 2 end)

-- Sign-in with Google, also seen through the service's own event (handed to the main thread).
local googleEvents = {}
local function onGoogle(record) googleEvents[#googleEvents + 1] = record end
L.LoginClient.Instance.OnLogin:Add(onGoogle)
L.LoginClient.Instance:Login("ignored")
waitFor("the Google sign-in", function() return last("LuaOnLogin") ~= nil end)
local login = last("LuaOnLogin")
assert(login.Result == true and login.UserId == "g-1001" and login.Name == "Sim Player", tostring(login.UserId))
assert(login.Email == "player@example.com" and login.AccessToken == nil and login.Log == "")
assert(#googleEvents == 1 and googleEvents[1].UserId == "g-1001")
L.LoginClient.Instance.OnLogin:Remove(onGoogle)

-- Facebook: a new login requests the profile, which is stored; a second login is the cached one.
local facebook = L.FacebookManager.Instance
assert(not facebook:isLogined())
facebook:Login(true)
waitFor("the Facebook profile", function() return count("LuaOnLogin") == 2 end)
login = last("LuaOnLogin")
assert(login.Result and login.UserId == "fb-2002" and login.Name == "Sim Player", login.Log)
assert(login.Picture:find('"url"', 1, true) and L.FacebookManager.GetSavedPicture() == login.Picture)
assert(facebook:isLogined())
facebook:Login(false)
waitFor("the cached login", function() return count("LuaOnLogin") == 3 end)
assert(last("LuaOnLogin").Log == "Login cached status")
facebook:LogEvent("tutorial_done")
facebook:Logout()
assert(L.FacebookManager.GetSavedName() == "" and L.FacebookManager.GetSavedEmail() == "")

-- Purchases: the product list, a purchase, its finish; an unknown product fails.
local purchases = sdk.purchaseClient
purchases:Init("{}")
purchases:Init("{}")
waitFor("the product list", function() return last("LuaOnPurchaseUpdated") ~= nil end)
assert(last("LuaOnPurchaseUpdated").Message:find('"productId":"gems_100"', 1, true))
purchases:Purchase("gems_100")
waitFor("the purchase", function() return last("LuaOnPurchased") ~= nil end)
local bought = last("LuaOnPurchased")
assert(bought.PurchaseStatus == 0 and bought.ProductId == "gems_100" and bought.OrderId == nil)
assert(bought.Data:find("orderId", 1, true) and bought.Signature ~= "")
purchases:Finish(bought.ProductId)
purchases:Purchase("unknown")
waitFor("the refusal", function() return count("LuaOnPurchased") == 2 end)
assert(last("LuaOnPurchased").PurchaseStatus ~= 0)

-- Install referrer and unread support messages.
L.InstallReferrerClient.Instance:Start()
waitFor("the referrer", function() return last("LuaOnInstallReferrerReceived") ~= nil end)
local referrer = last("LuaOnInstallReferrerReceived")
assert(referrer.Code == 0 and referrer.Data:find("utm_source", 1, true))
local help = L.AiHelpManager.Instance
help:UpdateUserInfo("u1", "Sim", "vip", "{}")
waitFor("the message count", function() return last("LuaOnMessageCountArrived") ~= nil end)
assert(last("LuaOnMessageCountArrived").Count == 2 and help.messageCount == 2)
help:ShowFAQ("")
help.isInited = false
assert(help.isInited == false)

-- Records answered in one frame reach Lua in the drain order, whatever order they were asked in.
L.InstallReferrerClient.Instance:Start()
L.LoginClient.Instance:Login("")
purchases:Purchase("gems_550")
local before = #seen
Harbor.WaitFrames(1)
local order = {}
for i = before + 1, #seen do
  order[#order + 1] = seen[i].event
  assert(seen[i].frame == seen[before + 1].frame, "all in one frame")
end
assert(table.concat(order, ",") == "LuaOnPurchased,LuaOnLogin,LuaOnInstallReferrerReceived", table.concat(order, ","))

-- A handler that raises stops the frame's drain; the records behind it wait for the next frame.
local failOnce = true
local function failing()
  if failOnce then
    failOnce = false
    error("handler failed on purpose")
  end
end
sdk.LuaOnInstallReferrerReceived:Add(failing)
L.InstallReferrerClient.Instance:Start()
L.InstallReferrerClient.Instance:Start()
before = count("LuaOnInstallReferrerReceived")
Harbor.WaitFrames(1)
assert(count("LuaOnInstallReferrerReceived") == before + 1, "the drain stopped after the failing handler")
Harbor.WaitFrames(1)
assert(count("LuaOnInstallReferrerReceived") == before + 2, "the second record came in the next frame")
sdk.LuaOnInstallReferrerReceived:Remove(failing)

-- A removed handler gets nothing more.
sdk.LuaOnInstallReferrerReceived:Remove(handlers.LuaOnInstallReferrerReceived)
L.InstallReferrerClient.Instance:Start()
before = count("LuaOnInstallReferrerReceived")
Harbor.WaitFrames(2)
assert(count("LuaOnInstallReferrerReceived") == before)

-- The device interface answers from the device profile.
local device = L.PlatformInterface.Instance
assert(device:IsSystemAndroid() and not device:IsSystemIOS() and device:GetOSName() == "Android")
assert(device:GetLocale() == "en_US" and device:GetCountry() == "US" and device:GetPackageName() == "com.br.harbor")
assert(device:GetMemoryUsed() == 314572800 and math.type(device:GetTotalDiskSpaceInBytes()) == "integer")
assert(device:GetChannel() == 60 and device:GetATTStatus() == 3 and #device:GenerateUUID() == 36)
assert(device:IsAppInstalled("com.example.none") == false and device:GetDeeplinkUri() == "")
local authorised
device:RequestAATPermission(function(ok) authorised = ok end)
assert(authorised == true, "the callback ran before RequestAATPermission returned")
device:SetString2Clipboard("invite-42")
assert(device:GetStringFromClipboard() == "invite-42")
raises(function() device:IsAppInstalled() end, "PlatformInterface:IsAppInstalled: argument 1: string expected, got no value")

-- Analytics, attribution and notifications (their calls are checked by the host test).
local firebase = L.FirebaseManager.Instance
firebase:SetUserId("u1")
firebase:LogLevelUpEvent(7)
firebase:LogEvent("level_start", '{"level":7}')
firebase:LogAdEarnedEvent(earned.revenue, earned.network, 0.5)
firebase:CrashlyticsSetKeyValue("stage", "island")
local flyer = L.AppsFlyerManager.Instance
waitFor("the conversion data", function() return flyer.conversionData ~= "" end)
assert(flyer:GetMediaSource() == "sim_network")
assert(flyer:GetTrackerName() == "sim_network::launch::site7::ad42", flyer:GetTrackerName())
assert(flyer:GetConversionValue("missing") == "")
flyer:TrackIAP("purchase", "u1", "0.99", "USD", "SIM.1")
local notifications = L.NotificationManager.Instance
assert(L.NotificationManager.DefaultChannelId == "Pebble" and L.NotificationManager.NewsChannelId == "fcm_push")
notifications:ScheduleNotifi("Your island", "The harvest is ready", 60)

-- The rest of what Lua reaches, each answering or reaching its service (checked by the host test).
purchases:Restore()
waitFor("the restored purchase", function() return last("LuaOnPurchased").Message == "Restored" end)
assert(last("LuaOnPurchased").ProductId == "gems_550", "the unfinished purchase is restored")
L.LoginClient.Instance:Logout()
firebase:SetUserProperty("tier", "gold")
firebase:CrashlyticsLog("entered the island")
flyer:SetCuid("u1")
flyer:TrackEvent("app_open")
flyer:TrackEventWithUidAndTime("login", "u1", "1700000000", true)
assert(flyer:GetAppsFlyerId() == "1700000000000-1234567" and flyer:GetAttributionValue("campaign") == "")
flyer:onAppOpenAttribution('{"campaign":"deep"}')
assert(flyer:GetAttributionValue("campaign") == "deep" and flyer.attributionData:find("deep", 1, true))
notifications:CancelAllNotifi()
notifications:RequestAuthorization(function() error("the authorization callback is never called") end)
help:Init()
help:UpdateLang("KO")
help:UpdateLang(7)  -- Language.KO as localisation's enumeration holds it
help:UpdateLang(1)  -- Language.ZH_TW
raises(function() help:UpdateLang(11) end, "unknown Language value 11")
assert(device:GetMCC() == "310" and device:GetMNC() == "260" and device:GetCurrentLanguage() == "en")
assert(device:GetVendorIDFromKeychain() == "" and device:GetIMEI() == "" and not device:HasNotch())
assert(device:GetAdvertisingIdentifier() ~= "" and device:GetFcmToken() ~= "" and device:GetMacAddress() ~= "")
assert(type(device:GetLocalIP()) == "string" and type(device:GetLogFlag()) == "boolean")
device:OpenAppSettings()
device:LaunchReviewFLow()
device:PopupAppUpdate("app", "lrid")
device:StartCatappultPurchase("https://example.com/pay")
assert(ads.retryAttempt == 0 and ads.adReward == L.RVShowStatus.Reward and ads.stage == 2)

-- The profiler (placed by the host test) measures the frames of this run; the overlay draws.
local profiler = PlatformTest.Profiler()
assert(profiler.m_fpsCheckInterval == 1)
profiler.m_fpsCheckInterval = 0.5
assert(profiler.m_fpsCheckInterval == 0.5)
-- A global class of the shared utilities; scripts written against the platform namespace still
-- find the same class there.
local P = InGameProfiler
assert(L.InGameProfiler == P and getmetatable(profiler) == "InGameProfiler")
waitFor("a second of play", function() return P.gameTime >= 1 end, 120)
assert(P.roundFps == 60, tostring(P.fps))
assert(P.resolution.x > 0 and P.batteryLevel <= 100 and P.systemMem >= 0 and P.monoMemory > 0)
assert(P.GetUIAtlasInfo(sdk.sceneObject, true) == nil, "the facade's object draws no image")
assert(P.GetSpriteRendererInfo(PlatformTest.Object("Item"), false) ==
       "go:Item-mat:Sprites-Default-shader:Sprites/Default True-tex:items 64x32 R8G8B8A8_UNorm")
assert(P.GetRendererInfo(PlatformTest.Object("Item"), false):sub(1, 13) == "go:Item-mat:S")

-- Every record the facade delivered arrived in a frame of the main thread's drain.
for _, s in ipairs(seen) do assert(s.frame > 0) end
Harbor.Exit(0)
