-- Pooled requests a script takes and never sends (dropped, released, or still held at the end)
-- and one that finished, with callbacks and checks that hold their own handles. The manager's
-- shutdown must free every one (LeakSanitizer reports any it misses). arg[1]: a folder for the
-- downloader's file; arg[2]: a file the backend serves.
local W = WireKit
local manager = W.WireKitManager.Instance

manager:CreateGeneralHttpRequest("http://api/dropped", "GET", 1000, 0)

download = manager:CreateFileDownloader(arg[1] .. "/never.bin", "http://api/never.bin", 1000, 0)
download:SetCallback(function() return download.Url end)

api = manager:CreateApiServerHttpRequest(1, 0, "http://api/never", 1000, 0)
api:SetCheckResponse(function() return api.Url end)

udp = manager:CreateGeneralUdpRequest("udp://127.0.0.1:9/never", 1000, 0)
udp:SetCallback(function() return udp.Url end)

local released = manager:CreateGeneralHttpRequest("http://api/released", "GET", 1000, 0)
released:SetCallback(function() return released.Url end)
manager:ReleaseGeneralHttpRequest(released)

-- A finished request back in its pool holds its callback no more: the script's closure can go.
finished = manager:CreateGeneralHttpRequest("http://api/download/" .. arg[2], "GET", 2000, 0)
local outcome
local closures = setmetatable({}, { __mode = "v" })
closures.callback = function() outcome = finished.Rcode end
finished:SetCallback(closures.callback)
finished:Send()
assert(Harbor.WaitUntil(function() return outcome ~= nil end, 3000), "timed out waiting for the sent request")
assert(outcome == W.ResultCode.Succeeded, outcome)
collectgarbage("collect")
assert(closures.callback == nil, "the finished request still holds the script's callback")

-- The handle a script still holds stays usable until the end: it reads what it was given.
assert(download.Url == "http://api/never.bin" and api.Url == "http://api/never", download.Url)
Harbor.Exit(0)
