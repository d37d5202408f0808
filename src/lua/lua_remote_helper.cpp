/*
 * Carries Lua sources to and from a file server as a zip. Downloading clears the old copy, fetches
 * the archive in a coroutine, writes it to the writable folder and unpacks it; uploading zips the
 * local scripts, reads the archive into memory and sends it by PUT, with a second coroutine
 * waiting for the result. Progress goes to the log and, once Lua is initialized, to a Lua window
 * through LuaManager.
 */
#include "lua/lua_remote_helper.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_object.h"
#include "engine/web_request.h"
#include "lua/lua_manager.h"
#include "lua/zip_helper.h"
#include "luabind/error.h"

namespace harbor::lua {
namespace {

namespace fs = std::filesystem;

// Passed as the script name to HostCallLuaMethod.
constexpr std::string_view kWindowModule = "TestLuaRemoteWindow";

engine::Ref<LuaRemoteHelper> g_instance;

// Adds a slash only where one is needed: "a" and "a/" with "b" both give "a/b", and an empty base
// gives "b". Used for file paths and for the download URL.
std::string JoinPath(std::string base, std::string_view name) {
  if (!base.empty() && base.back() != '/') base.push_back('/');
  base.append(name);
  return base;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Failed to read '" + path + "'.");
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream buffers its output, so the flush is what brings a late write error to light.
  if (!out.flush()) throw std::runtime_error("Failed to write '" + path + "'.");
}

bool Failed(const engine::WebRequest& request) { return request.result() != engine::WebRequestResult::Success; }

// The error of a failed request as the upload callback and the window show it: the status line
// of an HTTP error, the transfer's message otherwise.
std::string ErrorText(const engine::WebRequest& request) {
  // The request's own message wins; with none, a response code of 404 reads "HTTP 404".
  if (!request.error().empty()) return request.error();
  return "HTTP " + std::to_string(request.responseCode());
}

// Does nothing until Lua is initialized, so notices can be sent at any time. Failures are logged
// here, so a broken window script cannot end a download halfway.
void CallWindow(const std::string& function, const std::vector<std::string>& argv) {
  LuaManager* manager = LuaManager::Instance.get();
  if (!manager || !manager->Initialized()) return;
  try {
    manager->HostCallLuaMethod(std::string(kWindowModule), function, argv);
  } catch (const std::exception& failure) {
    luabind::LogLuaException(failure);
  }
}

}  // namespace

// Once the helper has been destroyed, the next call creates a new one.
LuaRemoteHelper* LuaRemoteHelper::Instance() {
  if (LuaRemoteHelper* helper = g_instance.get()) return helper;
  engine::Engine& engine = engine::Engine::Get();
  engine::SceneObject& holder = engine.surviveScene().CreateObject("LuaRemoteHelper");
  g_instance = holder.AddComponent<LuaRemoteHelper>();
  return g_instance.get();
}

void LuaRemoteHelper::OnDestroy() {
  // Only the current helper clears the reference, so a later one is left alone.
  if (g_instance.get() == this) g_instance = nullptr;
}

void LuaRemoteHelper::NoticeUI(const std::string& msg) {
  engine::Log::Info(msg);
  CallWindow("SetInputText", {msg});
}

void LuaRemoteHelper::DownloadLuaCode(const std::string& remoteDir) {
  const std::string& writable = engine::Engine::Get().app().writablePath;
  // The error-code overloads let removal go on when there is nothing to delete. Both old copies go
  // before the request starts, so a failed download leaves neither behind.
  std::error_code ignored;
  fs::remove_all(JoinPath(writable, "Lua"), ignored);
  fs::remove(JoinPath(writable, LUA_ZIP_NAME), ignored);
  NoticeUI("正在下载Lua.zip代码，请勿关闭游戏");
  engine::Engine::Get().StartTask(DownloadTask(JoinPath(remoteDir, LUA_ZIP_NAME)), this, "DownloadLuaCode");
}

// The URL is taken by value because the coroutine outlives the caller's temporary string; a
// reference would dangle after the first suspension.
engine::Task<void> LuaRemoteHelper::DownloadTask(std::string url) {
  // Held in the coroutine frame, which keeps the request alive while it is awaited.
  const std::shared_ptr<engine::WebRequest> request = engine::WebRequest::Get(url);
  request->Send();
  co_await *request;
  if (Failed(*request)) {
    NoticeUI("下载遇到错误, url:" + url + "  error:" + ErrorText(*request));
    co_return;
  }
  const std::string& writable = engine::Engine::Get().app().writablePath;
  const std::string zipPath = JoinPath(writable, LUA_ZIP_NAME);
  try {
    fs::create_directories(writable);
    WriteFile(zipPath, request->text());
    NoticeUI("下载Lua.zip完成,正在解压，请勿关闭游戏");
    // A false result becomes an exception so that folder, write and unpack failures all end in the
    // one notice below, and the window is not told of a success.
    if (!ZipHelper::UnZip(zipPath, "")) throw std::runtime_error("Failed to unpack '" + zipPath + "'.");
  } catch (const std::exception& failure) {
    NoticeUI(failure.what());
    co_return;
  }
  NoticeUI("解压代码成功，点击启用远端代码，重启生效");
  CallWindow("OnDownloadSuccessful", {});
}

void LuaRemoteHelper::UploadLuaFile(UploadCallback callback, const std::string& dir) {
  const std::string scripts = JoinPath(engine::Engine::Get().app().dataPath, "Scripts");
  const std::string zipPath = JoinPath(scripts, LUA_ZIP_NAME);
  std::error_code ignored;
  // Clears any archive left by an earlier failed upload before a new one is made.
  fs::remove(zipPath, ignored);
  ZipHelper::CreateZip(JoinPath(scripts, "LuaRaw"), zipPath, ".lua");
  NoticeUI("创建 Lua.zip 成功");
  const std::string url = cdnUrl + "/Saffron/Codes/" + dir + "/" + std::string(LUA_ZIP_NAME);
  // The whole archive is read before the upload starts. The callback and path are captured by
  // value because this runs after the method may have returned. The zip is deleted only on
  // success; a failed upload leaves it on disk.
  UploadFile(url, ReadFile(zipPath), [callback = std::move(callback), zipPath](bool ok, std::optional<std::string> error) {
    if (ok) {
      std::error_code ignoredRemove;
      fs::remove(zipPath, ignoredRemove);
      if (callback) callback(true, "");
      NoticeUI("上传Lua.zip成功");
    } else {
      if (callback) callback(false, error);
      NoticeUI("上传失败，error:" + error.value_or(""));
    }
  });
}

// A request that cannot be created or sent is reported through the callback before this method
// returns; otherwise the callback runs later, from AwaitUpload. The callback is moved only after
// the try block, so the failure path can still use it.
void LuaRemoteHelper::UploadFile(const std::string& url, std::string bytes, UploadCallback callback) {
  std::shared_ptr<engine::WebRequest> request;
  try {
    request = engine::WebRequest::Put(url, std::move(bytes));
    request->Send();
  } catch (const std::exception& failure) {
    if (callback) callback(false, std::string(failure.what()));
    return;
  }
  engine::Engine::Get().StartTask(AwaitUpload(std::move(request), std::move(callback)), nullptr, "UploadFile");
}

// Both parameters are held by value in the coroutine frame, so they last until the transfer ends.
// Without a callback the outcome is dropped.
engine::Task<void> LuaRemoteHelper::AwaitUpload(std::shared_ptr<engine::WebRequest> request, UploadCallback callback) {
  co_await *request;
  if (!callback) co_return;
  if (Failed(*request))
    callback(false, ErrorText(*request));
  else
    callback(true, std::nullopt);
}

}  // namespace harbor::lua
