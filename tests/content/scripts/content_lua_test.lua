-- Crypt, CDNLoader and AddressableLoader as the game's scripts use them, over the standard test
-- release. arg[1]: the file cipher key.
local key = arg[1]

local function raises(fn, text)
  local ok, message = pcall(fn)
  assert(not ok, "expected an error containing: " .. text)
  assert(tostring(message):find(text, 1, true), message)
end

local function waitFor(what, done)
  assert(Harbor.WaitUntil(done, 20000), "timed out waiting for " .. what)
end

-- The file cipher: byte i XOR key byte (i mod 61), in both directions, and the same in parallel.
local function xorWithKey(bytes)
  local out = {}
  for i = 1, #bytes do
    out[i] = string.char(bytes:byte(i) ~ key:byte((i - 1) % #key + 1))
  end
  return table.concat(out)
end
assert(#key == 61)
for _, plain in ipairs({"", "a", "ITEMS:apple,pear", string.rep("\0\255", 100), string.rep("k", 130)}) do
  local once = Crypt.CryptBytes(plain)
  assert(once == xorWithKey(plain), "enciphered byte for byte")
  assert(Crypt.CryptBytes(once) == plain, "its own inverse")
  assert(Crypt.CryptBytesParallel(plain) == once, "the parallel job gives the same bytes")
end
local large = string.rep("0123456789abcdef", 65536) .. string.rep("z", 129)
assert(Crypt.CryptBytesParallel(large) == Crypt.CryptBytes(large), "across a batch boundary")
raises(function() Crypt.CryptBytes(nil) end, "Crypt.CryptBytes: argument 1: string expected, got nil")

for _, case in ipairs({
  {nil, false}, {"", true}, {"  {", false}, {"\t\r\n[1]", false}, {"x{", true}, {" \0{", true},
  {Crypt.CryptBytes("{\"a\":1}"), true},
}) do
  assert(Crypt.IsEncrypted(case[1]) == case[2], tostring(case[1]))
end

for _, case in ipairs({
  {"AB", "\1", "@C"}, {"héllo", "k", "\x03\xc2\x82\x07\x07\x04"}, {"世é", "k", "\xe4\xb9\xbd\xc2\x82"},
}) do
  local input, cipherKey, expected = case[1], case[2], case[3]
  local once = Crypt.CryptStringWithKey(input, cipherKey)
  assert(once == expected, input)
  assert(Crypt.CryptStringWithKey(once, cipherKey) == input, input)
end
raises(function() Crypt.CryptStringWithKey("abc", "") end, "Crypt.CryptStringWithKey: Failed to apply a string cipher: the key is empty.")

local cdn = PathHelper.GetCdnPath()
local function write(path, bytes)
  local file = assert(io.open(path, "wb"))
  file:write(bytes)
  file:close()
end
local function read(path)
  local file = assert(io.open(path, "rb"))
  local bytes = file:read("a")
  file:close()
  return bytes
end
write(cdn .. "plain.txt", "level = 3\n")
Crypt.CryptFile(cdn .. "plain.txt", cdn .. "ciphered.bytes")
assert(read(cdn .. "ciphered.bytes") == Crypt.CryptBytes("level = 3\n"))
raises(function() Crypt.CryptFile(cdn .. "missing.txt", cdn .. "out.bytes") end, "Failed to read")

-- The CDN cache: Lua files only when listed, data files deciphered unless they are JSON.
local code = "return 'cached a.b.c'"
write(cdn .. "a/b/c.lua.bytes", Crypt.CryptBytes(code))
CDNLoader.Clear()
assert(CDNLoader.LoadLuaFile("a.b.c") == nil, "not listed")
CDNLoader.AddFile("a/b/c.lua.bytes", "7")
assert(CDNLoader.LoadLuaFile("a.b.c") == code)
assert(CDNLoader.LoadLuaFile("a.b.d") == nil)
CDNLoader.Clear()
assert(CDNLoader.LoadLuaFile("a.b.c") == nil, "cleared")

write(cdn .. "Data/items.bytes", Crypt.CryptBytes("apple,pear"))
write(cdn .. "Data/plain.bytes", "\n  [1, 2]")
write(cdn .. "Other/items.bytes", Crypt.CryptBytes("apple,pear"))
for _, case in ipairs({
  {"Data/items.bytes", "apple,pear"},
  {"Data/plain.bytes", "\n  [1, 2]"},
  {"Other/items.bytes", Crypt.CryptBytes("apple,pear")},
  {"Data/missing.bytes", nil},
}) do
  assert(CDNLoader.LoadText(cdn .. case[1]) == case[2], case[1])
end

write(cdn .. "Other/not.png", "\137PNG but not really")
for _, path in ipairs({cdn .. "Other/none.png", cdn .. "Other/not.png"}) do
  local calls, got = 0, "unset"
  CDNLoader.LoadImage(path, function(sprite)
    calls = calls + 1
    got = sprite
  end)
  assert(calls == 1 and got == nil, path)
end

-- The asset loader: texts (data keys deciphered), assets counted until released, templates, scenes.
local texts = {}
for _, case in ipairs({
  {"Data/Items.bytes", nil, "ITEMS:apple,pear"},
  {"Data/Plain.bytes", nil, "  [1, 2, 3]"},
  {"", AssetReference("aa01"), "Harbor Title"},
  {"UI/None.txt", nil, false},
}) do
  AddressableLoader.LoadText(case[1], case[2], function(text) texts[#texts + 1] = {case, text} end)
end
waitFor("the texts", function() return #texts == 4 end)
for _, result in ipairs(texts) do
  local case, text = result[1], result[2]
  assert(text == (case[3] or nil), case[1] .. ": " .. tostring(text))
end
assert(AddressableLoader.assetLoadingCount == 0)

AddressableLoader.EnableLogging()
local title
AddressableLoader.LoadText("UI/Title.txt", nil, function(text) title = text end)
AddressableLoader.DisableLogging()
waitFor("the traced text", function() return title ~= nil end)
AddressableLoader.LoadText("UI/Title.txt", nil, function(text) title = "again" end)
waitFor("the untraced text", function() return title == "again" end)

local panel, hero
AddressableLoader.LoadGameObject("UI/Panel.json", nil, function(asset) panel = asset end)
AddressableLoader.LoadSprite("Art/Hero.png", nil, function(asset) hero = asset end)
waitFor("the template and the remote sprite", function() return panel ~= nil and hero ~= nil end)
assert(getmetatable(panel) == "TemplateAsset" and panel.name == "Assets/UI/Panel.json", panel.name)
assert(getmetatable(hero) == "SpriteAsset" and hero.name == "Assets/Art/Hero.png", hero.name)
AddressableLoader.ReleaseAsset(panel)
AddressableLoader.ReleaseAsset(hero)

local parent = SceneObject.New("Parent")
parent.transform.localPosition = Vec3(10, 0, 0)
local made
AddressableLoader.LoadPrefab("UI/Panel.json", nil, parent.transform, Vec3(1, 2, 3), Quaternion.identity,
                             function(go) made = go end)
waitFor("the instantiated template", function() return made ~= nil end)
assert(made.name == "Panel" and made.transform.parent == parent.transform)
local at = made.transform.localPosition
assert(at.x == 1 and at.y == 2 and at.z == 3, "the local position is the one given")
local loose
AddressableLoader.LoadPrefab("UI/Panel.json", nil, nil, nil, nil, function(go) loose = go end)
waitFor("the template without a parent", function() return loose ~= nil end)
AddressableLoader.Destroy(made)
AddressableLoader.Destroy(loose)
Harbor.WaitFrames(1)
assert(IsNull(made) and IsNull(loose), "released instances are destroyed")

local scene, missing
AddressableLoader.LoadScene(AssetReference("aa03"), LoadSceneMode.Additive, function(s) scene = s end)
AddressableLoader.LoadScene(AssetReference("ffff"), LoadSceneMode.Additive, function(s) missing = s end)
waitFor("both scene loads", function() return scene ~= nil and missing ~= nil end)
assert(scene:IsValid() and scene.name == "Main", scene.name)
assert(not missing:IsValid(), "a failed load calls back with an empty instance")
assert(AddressableLoader.isLoadingScene == false)
local unloaded
AddressableLoader.UnloadScene("Main", function(name) unloaded = name end)
waitFor("the unload", function() return unloaded ~= nil end)
assert(unloaded == "Main" and not scene:IsValid() and AddressableLoader.isUnloadingScene == false)

-- Loads without a callback still load (the test's host counts the failures logged).
AddressableLoader.LoadText("UI/Title.txt")
AddressableLoader.LoadSprite("Art/Hero.png", nil)
CDNLoader.LoadImage(cdn .. "Other/none.png")
waitFor("the loads without callbacks", function() return AddressableLoader.assetLoadingCount == 0 end)

-- A callback that fails is logged once; the loader's counters still come back.
local ran = false
AddressableLoader.LoadText("UI/Title.txt", nil, function()
  ran = true
  error("callback fails on purpose")
end)
waitFor("the failing callback", function() return ran end)
assert(AddressableLoader.assetLoadingCount == 0)

raises(function() AddressableLoader.LoadText({}, nil, function() end) end,
       "AddressableLoader.LoadText: argument 1: string expected, got table")
raises(function() AddressableLoader.LoadScene("aa03", LoadSceneMode.Single, function() end) end,
       "AddressableLoader.LoadScene: argument 1: AssetReference expected, got string")
raises(function() AddressableLoader.LoadSpriteByBase64("no comma here") end, "the text has no comma")
raises(function() AddressableLoader.assetLoadingCount = 3 end, "AddressableLoader.assetLoadingCount: read-only")
AddressableLoader.Clear()
Harbor.Exit(0)
