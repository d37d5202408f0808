-- How many equal pieces (four since the second release) merge into the next level, and what the merge gives.
local Rules = {}

Rules.MERGE_COUNT = 4

function Rules.NextLevel(level)
  return level + 1
end

return Rules
