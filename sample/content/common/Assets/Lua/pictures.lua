-- Pictures on the game screen: the player's avatar from its web address on the game server's
-- host (saved in the local cache, so later runs read it from there), with the packaged piece
-- sprite of the image table shown while it downloads.
local Pictures = {}

local function show(name, sprite, x)
  local canvas = SceneObject.Find("Canvas")
  local object = canvas and SceneObject.New(name, canvas) or SceneObject.New(name)
  object.transform.localPosition = Vec3(x, 700, 0)
  local image = object:AddComponent("Image")
  image.sprite = sprite
  image:SetNativeSize()
  return image
end

local function describe(sprite)
  return sprite.texture.width .. "x" .. sprite.texture.height
end

local function loadAvatar(url)
  LoadUrlImage.LoadSprite(url, function(ok, sprite, code)
    if not ok then
      Debug.LogWarning("[Lua] pictures: no avatar from " .. url .. " (" .. tostring(code) .. ")")
      return
    end
    show("Avatar", sprite, -300)
    Debug.Log("[Lua] pictures: avatar " .. describe(sprite) .. " shown from " .. url)
  end, true, "piece", function(placeholder)
    if not placeholder then return end
    show("AvatarPlaceholder", placeholder, -450)
    Debug.Log("[Lua] pictures: placeholder sprite " .. describe(placeholder) .. " shown while the avatar downloads")
  end)
end

-- The avatar's address is on the host that answers the game's API.
function Pictures.Show()
  local request = WireKit.WireKitManager.Instance:CreateApiServerHttpRequest(0, os.time(), "http://api/api/sample/profile",
    5000, 1)
  request:SetRequestString(json.encode({ player = "player" }))
  request:SetCallback(function()
    local host = request.RealUrl:match("^(https?://[^/]+)")
    if request.Status ~= 200 or not host then
      Debug.LogWarning("[Lua] pictures: the profile request failed with " .. tostring(request.Status))
      return
    end
    loadAvatar(host .. "/avatars/player.png")
  end)
  request:Send()
end

return Pictures
