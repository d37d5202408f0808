-- The player: after login the game keeps the player's id in the stored preferences under
-- ProjectConfig.UserIdKey, where the next gray-release check reads it, so a roll-out by user id
-- reaches this player. Logs the id with what ProjectConfig says of this build.
local Player = {}

-- The id the game server's login gives the sample's account (the dev backend rolls the new
-- release out to it, config/dev.json).
local SAMPLE_ACCOUNT_ID = 123

function Player.Login()
  local key = ProjectConfig.UserIdKey
  local known = PlayerPrefs.HasKey(key)
  local id = known and PlayerPrefs.GetInt(key) or SAMPLE_ACCOUNT_ID
  if not known then
    PlayerPrefs.SetInt(key, id)
    PlayerPrefs.Save()
  end
  Debug.Log(string.format("[Lua] player %d %s; client %s, code %s, content folder %s, %s, header %s", id,
    known and "read from the preferences" or "stored under " .. key .. " for the next gray-release check",
    ProjectConfig.CLIENT_INPACK_VERSION, ProjectConfig.CLIENT_CODE_VERSION, ProjectConfig.REMOTE_HOTFIX_FOLDER,
    ProjectConfig.IsAbroadVersion() and "abroad" or "domestic",
    ProjectConfig.GenerateClientHeader(ProjectConfig.CLIENT_INPACK_VERSION)))
  return id
end

return Player
