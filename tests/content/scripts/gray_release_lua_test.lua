-- A staged roll-out by user id, as the game meets it: after login the scripts store the player's
-- id in the preferences under ProjectConfig.UserIdKey, and the next gray-release check sends it.
-- The dev backend's roll-out selects user 4242 only (0 percent of the others).
local C = ProjectConfig
local manager = AddressableManager.Instance
assert(manager, "the content manager is in the boot scene")

local function check(userId, folder)
  PlayerPrefs.SetInt(C.UserIdKey, userId)
  manager:CheckRemoteHotfixFolder()
  local remembered = C.CLIENT_INPACK_VERSION .. "#" .. folder .. "#" .. userId
  assert(Harbor.WaitUntil(function() return PlayerPrefs.GetString(C.RemoteHotfixFolderKey) == remembered end, 20000),
         "timed out waiting for the check to remember " .. remembered .. ", it holds " ..
         PlayerPrefs.GetString(C.RemoteHotfixFolderKey))
  assert(C.REMOTE_HOTFIX_FOLDER == folder, C.REMOTE_HOTFIX_FOLDER)
end

for _, case in ipairs({
  {4242, "2.20.3"},  -- in the roll-out
  {4243, "2.20.0"},  -- another player: the packaged version's folder
  {4242, "2.20.3"},  -- selected again
}) do
  check(case[1], case[2])
end
Harbor.Exit(0)
