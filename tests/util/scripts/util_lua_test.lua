-- PathHelper, StringHelper and TimeStamp as the game's scripts use them.
-- arg[1]: the engine's writable folder; arg[2]: its data folder.
local writable, data = arg[1], arg[2]

local function raises(fn, text)
  local ok, message = pcall(fn)
  assert(not ok, "expected an error containing: " .. text)
  assert(tostring(message):find(text, 1, true), message)
end

PathHelper.Init()
assert(PathHelper.GetWritablePath() == writable .. "/", PathHelper.GetWritablePath())
assert(PathHelper.GetCdnPath() == writable .. "/cdn/", PathHelper.GetCdnPath())
assert(PathHelper.GetDataPath() == data .. "/DataRaw/IslandConfig", PathHelper.GetDataPath())
for _, case in ipairs({
  {"Lua/main.lua.bytes", ".bytes"}, {"icon.png", ".png"}, {"a.dir/file", ""}, {"noext", ""},
  {"trailing.", ""}, {"C:\\x.y\\z", ""}, {"", ""},
}) do
  assert(PathHelper.GetExtension(case[1]) == case[2], case[1] .. " gives " .. PathHelper.GetExtension(case[1]))
end
raises(function() PathHelper.GetExtension() end,
       "PathHelper.GetExtension: argument 1: string expected, got no value")

for _, case in ipairs({
  {"", "d41d8cd98f00b204e9800998ecf8427e"},
  {"abc", "900150983cd24fb0d6963f7d28e17f72"},
  {"héllo 世界", "43bc99102ce99a607b562e210927ab2c"},
  {"a\0b\255", "0dd4df5b5be53b9566c53387ec9a7bac"},
}) do
  assert(StringHelper.GetMD5(case[1]) == case[2], StringHelper.GetMD5(case[1]))
end
assert(StringHelper.ReplaceTraceBack("stack traceback:\n\t[C]: in ?") == "stack traceback:\n\t[C]: in ?")
raises(function() StringHelper.GetMD5({}) end, "StringHelper.GetMD5: argument 1: string expected, got table")

-- A running stamp reads as not ended; ending records it once, the last stamp of a label wins.
local before = TimeStamp.count
local first = TimeStamp.Create("lua step")
assert(first.label == "lua step" and first.isValid == false and first.time == -1 and first.timeSpan == 0)
assert(TimeStamp.Get("lua step") == nil and TimeStamp.count == before)
Harbor.WaitFrames(2)
first:End()
first:End()
assert(first.isValid == true and first.time >= 0 and math.abs(first.timeSpan - first.time) < 1e-3)
assert(TimeStamp.count == before + 1 and TimeStamp.Get("lua step") == first)

local other = TimeStamp.Create("other step")
other:Dispose()
local second = TimeStamp.Create("lua step")
second:End()
assert(TimeStamp.count == before + 2, "one entry per label")
assert(TimeStamp.Get("lua step") == second and TimeStamp.IndexOf(TimeStamp.count - 1) == second)
assert(TimeStamp.IndexOf(TimeStamp.count - 2) == other)
local stamps = TimeStamp.stamps
assert(#stamps == TimeStamp.count and stamps[#stamps] == second and stamps[#stamps - 1] == other)
for _, index in ipairs({-1, TimeStamp.count, 2 ^ 31 - 1}) do
  assert(TimeStamp.IndexOf(index) == nil, index)
end
assert(TimeStamp.Get("missing") == nil)
raises(function() TimeStamp.IndexOf("first") end, "TimeStamp.IndexOf: argument 1: integer expected, got string")
raises(function() first.label = "x" end, "TimeStamp.label: read-only")
Harbor.Exit(0)
