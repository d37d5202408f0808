-- How many equal pieces merge into the next level, and what the merge gives.
local Rules = {}

Rules.MERGE_COUNT = 3

function Rules.NextLevel(level)
  return level + 1
end

return Rules
