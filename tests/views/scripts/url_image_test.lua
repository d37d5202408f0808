-- URL images from Lua over a loopback server: the image arrives as a sprite, the placeholder named
-- by the image table comes from the catalog, the short forms leave the optional arguments out,
-- and a missing image reports its status.
local url, missing = ...

local answer, placeholder
LoadUrlImage.LoadSprite(url, function(ok, sprite, code) answer = { ok = ok, sprite = sprite, code = code } end,
  false, "apple", function(sprite) placeholder = sprite end)
assert(Harbor.WaitUntil(function() return answer and placeholder end, 60000), "waited for the image and its placeholder")
assert(answer.ok and answer.code == 0, "the download failed with " .. tostring(answer.code))
local sprite = answer.sprite
assert(sprite.texture.width == 3 and sprite.texture.height == 2, "a 3 x 2 image")
assert(sprite.rect.x == 0 and sprite.rect.width == 3 and sprite.rect.height == 2, "the sprite covers the image")
assert(sprite.pivot.x == 0.5 and sprite.pivot.y == 0.5 and sprite.pixelsPerUnit == 100)
assert(placeholder.texture.width == 6 and placeholder.texture.height == 3, "the bundled apple is the placeholder")

-- From memory, at once: the same sprite.
local again
LoadUrlImage.LoadSprite(url, function(ok, s) again = s end)
assert(again == sprite, "the second answer comes from memory")

-- The texture as PNG bytes: signature, then the header's width and height.
local png = sprite.texture:EncodeToPNGData()
assert(png:sub(1, 8) == "\137PNG\r\n\26\n", "a PNG signature")
local width, height = string.unpack(">I4I4", png, 17)
assert(width == 3 and height == 2, width .. " x " .. height)

local failed
LoadUrlImage.LoadSprite(missing, function(ok, s, code) failed = { ok = ok, sprite = s, code = code } end)
assert(Harbor.WaitUntil(function() return failed end, 60000), "waited for the missing image")
assert(failed.ok == false and failed.sprite == nil and failed.code == 404, tostring(failed.code))
Harbor.Exit(0)
