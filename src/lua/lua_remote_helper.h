// LuaRemoteHelper: test tooling that moves a zip of the Lua sources between a developer machine
// and a test file server (upload by PUT, download by GET and unpack into the writable folder).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/component.h"
#include "engine/task.h"

namespace harbor::engine {
class WebRequest;
}

namespace harbor::lua {

class LuaRemoteHelper : public engine::Component {
  HARBOR_COMPONENT(LuaRemoteHelper)
 public:
  // (ok, error): the error is none on success.
  using UploadCallback = std::function<void(bool, std::optional<std::string>)>;

  static constexpr std::string_view LUA_ZIP_NAME = "Lua.zip";
  // Base address of the test file server (the "lua.remoteCodeUrl" setting).
  static inline std::string cdnUrl;

  // The helper on its own scene object "LuaRemoteHelper", created on first use and kept across
  // scene loads.
  static LuaRemoteHelper* Instance();

  // Replaces the writable folder's "Lua" with the archive `remoteDir`/Lua.zip from the server,
  // reporting each step through NoticeUI.
  void DownloadLuaCode(const std::string& remoteDir);
  // Zips the data folder's "Scripts/LuaRaw" (its .lua files and every sub-folder) into
  // "Scripts/Lua.zip" and uploads it to cdnUrl + "/Saffron/Codes/" + dir + "/Lua.zip".
  static void UploadLuaFile(UploadCallback callback, const std::string& dir);
  // A PUT of `bytes` to `url`; `callback` runs in the frame loop when it ends.
  static void UploadFile(const std::string& url, std::string bytes, UploadCallback callback);
  // Logs `msg` and shows it in the Lua test window "TestLuaRemoteWindow" when Lua runs.
  static void NoticeUI(const std::string& msg);

  void OnDestroy() override;

 private:
  engine::Task<void> DownloadTask(std::string url);
  static engine::Task<void> AwaitUpload(std::shared_ptr<engine::WebRequest> request, UploadCallback callback);
};

}  // namespace harbor::lua
