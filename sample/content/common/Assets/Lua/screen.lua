-- The game screen: the merge hint with its inline piece icon, and the graphics settings the
-- player would pick (post-processing with the wave distortion).
local Screen = {}
local hint = nil
local shown = false

local function findHint()
  local object = SceneObject.Find("Canvas/MergeHint")
  return object and object:GetComponent("RichText")
end

function Screen.ShowHint(text)
  hint = findHint()
  if not hint then
    Debug.LogError("[Lua] no merge hint on the screen")
    return
  end
  hint.text = text
end

function Screen.ApplyGraphics()
  local graphics = GraphicsSettings.Instance
  if not graphics then return end
  graphics:EnablePostProcess(true)
  graphics:EnableImageEffect("CustomDistortion", true)
  graphics:SetCustomDistortionFactor(0.5)
  graphics:SetShaderKeyword("_SAMPLE_WAVES", true)
  local post = graphics.postProcessing
  Debug.Log("[Lua] graphics: post-processing " .. tostring(graphics.postProcessEnable) .. ", distortion " ..
            tostring(graphics.distortionEnable) .. ", factor " .. tostring(post and post.distortionFactor))
end

-- Once the canvas has laid the hint out with its icon, says so (once).
function Screen.Update()
  if shown or not hint or IsNull(hint) then return end
  local icons = hint:CountSprites()
  if icons > 0 then
    shown = true
    Debug.Log("[Lua] merge hint shows " .. icons .. " icon(s): " .. hint.text)
  end
end

return Screen
