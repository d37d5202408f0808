-- Reads game texts through the host's text table, falling back to the key.
local Texts = {}

function Texts.Get(key, lookup)
  local text = lookup and lookup(key)
  return text or key
end

return Texts
