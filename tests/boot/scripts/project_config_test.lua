-- ProjectConfig and the stored preferences as the game's scripts use them. The device is the
-- simulated Amazon phone of the fixture (channel 501, Android, M1, 13, US, 310/260, en).
-- arg[1]: "store" stores the player id and saves; "relaunch" reads it back after a restart.
local C = ProjectConfig

local function raises(fn, text)
  local ok, message = pcall(fn)
  assert(not ok, "expected an error containing: " .. text)
  assert(tostring(message):find(text, 1, true), message)
end

if arg[1] == "relaunch" then
  assert(PlayerPrefs.GetInt(C.UserIdKey) == 4242, "the saved player id is read after a restart")
  assert(C.REMOTE_HOTFIX_FOLDER == "2.21.0", C.REMOTE_HOTFIX_FOLDER)
  assert(PlayerPrefs.GetString(C.RemoteHotfixFolderKey) == "2.20.0#2.21.0#4242")
  Harbor.Exit(0)
  return
end

-- Every property reads with its kind and value at start.
for _, case in ipairs({
  {"APP_ID", "com.br.harbor"},
  {"GAME_TOKEN", "5e0d8a"},
  {"CLIENT_INPACK_VERSION", "2.20.0"},
  {"IS_TEST_MODE", false},
  {"RemoteHotfixFolderKey", "RemoteHotfixFolder"},
  {"UserIdKey", "UserId"},
  {"BUILD_TIME", "Fri, 12 Apr 2024 02:31:35 GMT"},
  {"NET_CLIENT_HEADER_KEY", "Pebble-Client"},
  {"IS_LOG_ENABLED", true},
  {"CLIENT_CODE_VERSION", "2.20.0"},
  {"REMOTE_HOTFIX_FOLDER", "2.20.0"},
}) do
  local name, expected = case[1], case[2]
  assert(C[name] == expected, name .. " reads " .. tostring(C[name]))
end

-- The writable members keep what Lua writes; the build constants and keys refuse writes; the
-- platform's log flag ignores them.
for _, case in ipairs({{"APP_ID", "com.br.other"}, {"GAME_TOKEN", "abcdef"}, {"BUILD_TIME", "now"}}) do
  local name, value = case[1], case[2]
  local before = C[name]
  C[name] = value
  assert(C[name] == value, name)
  C[name] = before
end
for _, name in ipairs({"CLIENT_INPACK_VERSION", "IS_TEST_MODE", "RemoteHotfixFolderKey", "UserIdKey",
                       "NET_CLIENT_HEADER_KEY"}) do
  raises(function() C[name] = C[name] end, "ProjectConfig." .. name .. ": read-only")
end
C.IS_LOG_ENABLED = false
assert(C.IS_LOG_ENABLED == true, "writing the log flag does nothing")
raises(function() C.APP_ID = {} end, "ProjectConfig.APP_ID: string expected, got table")

-- The code version: Lua's once set, the packaged one while empty.
C.CLIENT_CODE_VERSION = "2.20.7"
assert(C.CLIENT_CODE_VERSION == "2.20.7")
C.CLIENT_CODE_VERSION = ""
assert(C.CLIENT_CODE_VERSION == "2.20.0")

for _, case in ipairs({
  {"2.20.1", "2.20.0", true}, {"2.20.0", "2.20.0", false}, {"2.3.0", "2.20.0", false},
  {"3.0", "2.20.0", false}, {"2.x.1", "2.0.0", true}, {"10.0.0", "9.99.99", true},
}) do
  assert(C.IsVersionNewerThan(case[1], case[2]) == case[3], case[1] .. " vs " .. case[2])
end
raises(function() C.IsVersionNewerThan("1.0.0") end,
       "ProjectConfig.IsVersionNewerThan: argument 2: string expected, got no value")

assert(C.GenerateClientHeader("2.20.0") ==
       "ver(1.0);game(saffron#C501#2.20.0#abroad);device(Android#M1#stock#13);system(US#310260#en)",
       C.GenerateClientHeader("2.20.0"))
assert(C.GenerateClientHeader(2) ==
       "ver(1.0);game(saffron#C501#2#abroad);device(Android#M1#stock#13);system(US#310260#en)")
raises(function() C.GenerateClientHeader(nil) end,
       "ProjectConfig.GenerateClientHeader: argument 1: string expected, got nil")
assert(C.IsAbroadVersion() == true)
assert(C.IsEncryptedProject() == false)

-- The cached content folder is the packaged version's; another version's or a bad one is replaced.
PlayerPrefs.SetInt(C.UserIdKey, 123)
for _, case in ipairs({
  {"2.20.0#2.21.3#123", "2.21.3", "2.20.0#2.21.3#123"},
  {"2.19.0#2.20.5#123", "2.20.0", "2.20.0#2.20.0#123"},
  {"2.20.0#..#123", "2.20.0", "2.20.0#2.20.0#123"},
  {"garbage", "2.20.0", "2.20.0#2.20.0#123"},
}) do
  PlayerPrefs.SetString(C.RemoteHotfixFolderKey, case[1])
  assert(C.REMOTE_HOTFIX_FOLDER == case[2], case[1] .. " gives " .. C.REMOTE_HOTFIX_FOLDER)
  assert(PlayerPrefs.GetString(C.RemoteHotfixFolderKey) == case[3], PlayerPrefs.GetString(C.RemoteHotfixFolderKey))
end

-- Writing the folder stores it with the player id the scripts stored; an unsafe name is refused.
PlayerPrefs.SetInt(C.UserIdKey, 4242)
C.REMOTE_HOTFIX_FOLDER = "2.21.0"
assert(PlayerPrefs.GetString(C.RemoteHotfixFolderKey) == "2.20.0#2.21.0#4242")
C.REMOTE_HOTFIX_FOLDER = "../2.21.0"
C.SaveCacheRemoteHotfixFolder("a/b")
assert(C.REMOTE_HOTFIX_FOLDER == "2.21.0")

-- The preferences give back the kind they were given; absent keys give the default.
local P = PlayerPrefs
P.SetInt("count", -7)
P.SetFloat("volume", 0.25)
P.SetString("name", "Méla 🌊")
for _, case in ipairs({
  {P.GetInt("count"), -7, "integer"},
  {P.GetInt("count", 3), -7, "integer"},
  {P.GetInt("absent"), 0, "integer"},
  {P.GetInt("absent", 3), 3, "integer"},
  {P.GetFloat("volume"), 0.25, "float"},
  {P.GetFloat("absent", 1.5), 1.5, "float"},
  {P.GetString("name"), "Méla 🌊", "string"},
  {P.GetString("absent"), "", "string"},
  {P.GetString("absent", "x"), "x", "string"},
}) do
  local value, expected, kind = case[1], case[2], case[3]
  assert(value == expected, tostring(value) .. " ~= " .. tostring(expected))
  assert((math.type(value) or type(value)) == kind, kind)
end
assert(P.HasKey("count") and not P.HasKey("absent"))
P.DeleteKey("count")
assert(not P.HasKey("count") and P.GetInt("count") == 0)
raises(function() P.SetInt("count", 2 ^ 40) end, "PlayerPrefs.SetInt: argument 2: integer from")
raises(function() P.SetInt("count", 1.5) end, "PlayerPrefs.SetInt: argument 2: integer expected, got number")
raises(function() P.GetInt(nil) end, "PlayerPrefs.GetInt: argument 1: string expected, got nil")
P.DeleteAll()
assert(not P.HasKey("name") and not P.HasKey(C.UserIdKey))

-- What the next launch finds.
P.SetInt(C.UserIdKey, 4242)
C.REMOTE_HOTFIX_FOLDER = "2.21.0"
assert(P.Save() == true)
Harbor.Exit(0)
