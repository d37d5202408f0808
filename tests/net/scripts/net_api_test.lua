-- The Lua-facing networking API against the dev backend, run by the script runner: signed HTTP
-- requests read in their callbacks, a re-send with the server's clock, stale handles of pooled
-- requests, buffers with their readers and writers, a signed datagram, a ranged file download and
-- an address lookup. arg[1]: the backend's clock; arg[2]: a writable folder.
local W = WireKit
local manager = W.WireKitManager.Instance
assert(manager and manager.Working, "the network manager is started")
local serverTime = tonumber(arg[1])

local function raises(fn, text)
  local ok, message = pcall(fn)
  assert(not ok, "expected an error containing: " .. text)
  assert(message:find(text, 1, true), message)
end

local function waitFor(what, done)
  assert(Harbor.WaitUntil(done, 3000), "timed out waiting for " .. what)
end

-- A signed request whose answer is read in its callback; afterwards its handle is stale.
local signed = manager:CreateApiServerHttpRequest(42, serverTime, "http://api/api/echo?x=1", 2000, 0)
assert(signed.Method == "POST" and signed.UserId == 42 and signed.Addition == nil)
signed:SetHeader("User-Id", "42")
signed:SetRequestString("hello lua")
assert(signed.ContentLength == 9 and signed:GetHeader("User-Id") == "42")
local answer = {}
signed:SetCallback(function()
  answer.rcode, answer.status, answer.body = signed.Rcode, signed.Status, signed:GetResponseString()
  answer.clock = signed.ResponseHeaders["server-time"]
end)
signed:Send()
waitFor("the signed request", function() return answer.rcode ~= nil end)
assert(answer.rcode == W.ResultCode.Succeeded and answer.status == 200, answer.status)
assert(answer.body == "hello lua", answer.body)
assert(tonumber(answer.clock) > 0)
raises(function() return signed.Rcode end, "went back to its pool")
raises(function() signed:Send() end, "went back to its pool")

-- A date off the server clock gets 400 with "server-time"; the same object is re-sent with it.
local stale = manager:CreateApiServerHttpRequest(7, serverTime - 3600, "http://api/api/login", 2000, 0)
stale:SetHeader("User-Id", "7")
local statuses = {}
stale:SetCallback(function()
  statuses[#statuses + 1] = stale.Status
  if stale.Status == 400 then
    assert(stale.Rcode == W.ResultCode.Not2xx)
    stale.ServerTime = tonumber(stale.ResponseHeaders["server-time"])
    stale:Retain()
    stale:Send()
  end
end)
stale:Send()
waitFor("the re-sent request", function() return #statuses == 2 end)
assert(statuses[1] == 400 and statuses[2] == 200, table.concat(statuses, ","))

-- Never sent: Discard completes at once with Unavailable; a request from the pool comes back reset.
local general = manager:CreateGeneralHttpRequest("http://api/api/x", "GET", 1000, 0)
local discarded
general:SetCallback(function() discarded = general.Rcode end)
general:Discard("not needed")
assert(discarded == W.ResultCode.Unavailable)
local reused = manager:CreateGeneralHttpRequest(77, "http://api/api/y", "GET", 1000, 0)
assert(reused.MessageId == 77 and reused.Status == 0 and next(reused.Headers) == nil)
reused:SetHeader("Empty", "")
reused.Headers = { B = "2", A = "1" }
assert(reused:GetHeader("A") == "1" and reused:GetHeader("Empty") == "")
manager:ReleaseGeneralHttpRequest(reused)
raises(function() reused:Send() end, "went back to its pool")

-- Buffers.
local block = W.BufferBlock()
block:AppendData("a")
assert(block.Capacity == 1024 and block.Bytes == 1)
block:AppendData(string.rep("b", 1500))
assert(block.Capacity == 2048 and block:GetString():sub(1, 2) == "ab")
assert(W.BufferBlock(16).Bytes == 16 and W.BufferBlock(16):GetString() == string.rep("\0", 16))
raises(function() W.BufferBlock(-1) end, "integer from 0 to 67108864 expected, got -1")
raises(function() manager:CreateBufferBlockReader(nil) end, "it needs a BufferBlock")

-- One pooled reader moved over two buffers, then cleared: it reads nothing but stays usable.
local first, second = W.BufferBlock("abc"), W.BufferBlock("xyz!")
local cursor = manager:CreateBufferBlockReader(first)
assert(cursor.Buf == first and cursor:read(2) == "ab")
cursor:Init(second)
assert(cursor.Buf == second and cursor:GetTotalRead() == 0 and cursor:read(4) == "xyz!")
cursor:Clear()
assert(cursor.Buf == nil and cursor:GetLeftLength() == 0 and cursor:read(1) == nil and cursor:End())
cursor:Init(first)
assert(cursor:read(3) == "abc")
manager:ReleaseBufferBlockReader(cursor)
raises(function() return cursor.Buf end, "it was released")
local appender = manager:CreateBufferBlockWriter(first)
appender:Clear()
assert(appender.Buf == nil and appender:write("lost") == false)
appender:Init(second)
assert(appender:write("?") and second:GetString() == "xyz!?" and appender:GetTotalWrite() == 1)
manager:ReleaseBufferBlockWriter(appender)

-- A signed datagram built with a writer and read back with a reader.
local udp = manager:CreateApiServerUdpRequest(99, "udp://api", 2000, 0)
local writer = manager:CreateBufferBlockWriter(udp.ReqDatagram)
writer:writeMessageId(udp.MessageId)
writer:writeMessageId(99)
writer:write("ping")
assert(writer:GetTotalWrite() == 20)
manager:ReleaseBufferBlockWriter(writer)
raises(function() writer:write("x") end, "it was released")
udp.BodyLength = 4
local reply
udp:SetCallback(function()
  local reader = manager:CreateBufferBlockReader(udp.RespDatagram)
  assert(reader:readMessageId() == udp.MessageId)
  assert(reader:read(-1) == nil and reader:read(0) == "")
  reply = reader:read(reader:GetLeftLength())
  assert(reader:End() and reader:read(1) == nil)
  manager:ReleaseBufferBlockReader(reader)
end)
udp:Send()
waitFor("the datagram's reply", function() return reply ~= nil end)
assert(reply == "OKping", reply)

-- A file download: the whole file through a range from byte 0.
local path = arg[2] .. "/lua_download.bin"
local downloader = manager:CreateFileDownloader(path, "http://api/download/lua.bin", 2000, 0)
assert(downloader.Path == path and downloader.State == W.RangeState.Enable)
local downloaded
downloader:SetCallback(function() downloaded = { rcode = downloader.Rcode, bytes = downloader.DownloadBytes } end)
downloader:Send()
waitFor("the download", function() return downloaded ~= nil end)
assert(downloaded.rcode == W.ResultCode.Succeeded and downloaded.bytes == 5000, downloaded.bytes)
local file = assert(io.open(path, "rb"))
assert(#file:read("a") == 5000)
file:close()

-- An address lookup.
local lookup = W.NetworkGetIps("localhost")
lookup:Notify()
waitFor("the address lookup", function() return lookup.isDone end)
assert(#lookup.ips >= 1 and lookup.host == "localhost")

assert(manager:GetRecords():sub(1, 1) == "[")
assert(manager:GenerateMessageId() + 1 == manager:GenerateMessageId())
Harbor.Exit(0)
