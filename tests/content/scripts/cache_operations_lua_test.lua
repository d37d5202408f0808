-- AddressableManager's cache operations as the game's scripts call them, over the standard test
-- release. arg[1], arg[2]: the sizes of the Lua and Art bundles; arg[3]: the catalog cache
-- folder, there and empty.
local luaSize, artSize, catalogCache = tonumber(arg[1]), tonumber(arg[2]), arg[3]
local manager = assert(AddressableManager.Instance, "the boot scene's manager")

local function waitFor(what, done)
  assert(Harbor.WaitUntil(done, 20000), "timed out waiting for " .. what)
end
local function download(labels)
  local result
  AddressableManager.TryDownload(labels, function(ok) result = ok end, function() end)
  waitFor("the download of " .. table.concat(labels, ", "), function() return result ~= nil end)
  assert(result == true, "downloaded")
end
local function cachedSize() return manager:GetCachedAssetBundlesSize() end

assert(cachedSize() == 0 and manager:GetCachedAssetBundleInfo() == "0,", manager:GetCachedAssetBundleInfo())
for _, case in ipairs({{"Lua", luaSize}, {"Art", artSize}, {"Nothing", 0}}) do
  local size
  manager:GetBundleSizeAsync(case[1], function(s) size = s end)
  waitFor("the size of " .. case[1], function() return size ~= nil end)
  assert(size == case[2], case[1] .. ": " .. tostring(size) .. ", not " .. case[2])
end

download({"Lua", "Art"})
assert(cachedSize() == luaSize + artSize, cachedSize())
local info = manager:GetCachedAssetBundleInfo()
assert(info:sub(1, #tostring(luaSize + artSize) + 1) == (luaSize + artSize) .. ",", info)
assert(select(2, info:gsub(":%d+,", "")) == 2, "one entry a bundle: " .. info)

-- Outside test builds the clear answers false at once, then with its outcome.
local answers = {}
manager:ClearLabelResourcesAsync({"Lua"}, function(ok) answers[#answers + 1] = ok end)
waitFor("both answers of the clear", function() return #answers == 2 end)
assert(answers[1] == false and answers[2] == true, tostring(answers[1]) .. " " .. tostring(answers[2]))
assert(cachedSize() == artSize, "only the Art bundle is left: " .. cachedSize())

manager:ClearCache()
assert(cachedSize() == 0 and manager:GetCachedAssetBundleInfo() == "0,", manager:GetCachedAssetBundleInfo())

assert(manager:GetLatestVersionInCache() == nil, "no catalog cache yet")
for _, name in ipairs({"catalog_2.20.9.hash", "catalog_2.20.9.json", "catalog_2.20.10.hash", "catalog_2.20.10.json",
                       "catalog_2.21.hash", "catalog_3.0.0.json", "other.hash"}) do
  local file = assert(io.open(catalogCache .. "/" .. name, "wb"))
  file:write("x")
  file:close()
end
assert(manager:GetLatestVersionInCache() == "2.20.10", tostring(manager:GetLatestVersionInCache()))
manager:DeleteCatalogCache("2.20.10")
assert(io.open(catalogCache .. "/catalog_2.20.10.json") == nil, "that version's files go")
assert(manager:GetLatestVersionInCache() == "2.20.9")
manager:DeleteCatalogCache()
assert(manager:GetLatestVersionInCache() == nil, "without a version, every catalog goes")
for _, name in ipairs({"catalog_2.21.hash", "other.hash"}) do
  assert(io.open(catalogCache .. "/" .. name) == nil, name .. " is gone too")
end
