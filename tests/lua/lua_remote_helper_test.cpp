// LuaRemoteHelper against a loopback file server that keeps what is PUT and serves it by GET: the
// upload of the zipped sources, the download and unpack on a device, the Lua test window's
// messages, and the errors of a missing archive or a refused upload.
#include "lua/lua_remote_helper.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "lua_host_fixture.h"
#include "support/wait.h"

namespace harbor::lua {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of its statement, so the text is complete on disk when
// the function returns.
void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, not as an error; the comparisons below
// expect text, so a missing file still fails them.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Keeps the body of every PUT under its path and answers a GET of it; a path starting with
// "/refuse" answers 403.
class FileServer {
 public:
  // Binding in the initialiser settles the port before the thread starts, so base() is right from
  // the outset. It uses m_server, which must therefore stay declared before m_port.
  FileServer() : m_port(m_server.bind_to_any_port("127.0.0.1")) {
    m_server.set_keep_alive_max_count(1);  // no idle connection delays the stop
    m_server.Put(".*", [this](const httplib::Request& request, httplib::Response& response) {
      if (request.path.starts_with("/refuse")) {
        response.status = 403;
        return;
      }
      // Requests are handled on the server's threads while the test asks through file(), so both
      // sides take the lock.
      std::lock_guard lock(m_lock);
      m_files[request.path] = request.body;
      response.status = 201;
    });
    m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(m_lock);
      auto it = m_files.find(request.path);
      if (it == m_files.end()) {
        response.status = 404;
        return;
      }
      response.set_content(it->second, "application/zip");
    });
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // httplib ignores a stop() that comes before its accept loop runs.
    while (!m_server.is_running()) std::this_thread::yield();
  }
  ~FileServer() {
    // The stop ends listen_after_bind, which lets the join return. Destroying the thread unjoined
    // would end the process, and the handlers use members that go away next.
    m_server.stop();
    m_thread.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  // Returns a copy made under the lock, or nothing when no PUT to that path was accepted.
  std::optional<std::string> file(const std::string& path) {
    std::lock_guard lock(m_lock);
    auto it = m_files.find(path);
    return it == m_files.end() ? std::nullopt : std::optional(it->second);
  }

 private:
  httplib::Server m_server;
  int m_port;
  std::thread m_thread;
  std::mutex m_lock;
  std::map<std::string, std::string> m_files;
};

// A Lua test window that records what it is shown.
constexpr std::string_view kWindowEntry = R"(
shown = {}
downloaded = 0
TestLuaRemoteWindow = {
  SetInputText = function(text) shown[#shown + 1] = text end,
  OnDownloadSuccessful = function() downloaded = downloaded + 1 end,
}
function HostCallLuaMethod(module, name, argv) _G[module][name](table.unpack(argv)) end
function Start() end
function LuaUpdate() end
function LuaFixedUpdate() end
function LuaLateUpdate() end
function LuaDestroy() end
)";

// Runs the helper against a local server. The server is a member, so it is up before SetUp needs
// its address and outlives TearDown.
class LuaRemoteHelperTest : public testing::LuaHostFixture {
 protected:
  void SetUp() override {
    LuaHostFixture::SetUp();
    // Needs the engine and scene that the base SetUp creates, so it comes second.
    StartLua(kWindowEntry);
    LuaRemoteHelper::cdnUrl = m_server.base();
  }
  void TearDown() override {
    // cdnUrl is static and would otherwise carry the address of a stopped server into later tests.
    LuaRemoteHelper::cdnUrl.clear();
    LuaHostFixture::TearDown();
  }

  // Transfers finish some frames after the call that starts them. Each round runs a frame, then
  // sleeps a millisecond so that the server's threads get time; the manual clock does not wait for
  // them by itself.
  template <typename Done>
  ::testing::AssertionResult StepUntil(Done done) {
    return harbor::testing::WaitUntil("the condition the test steps for", done, [this] {
      Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }

  std::vector<std::string> Shown() { return env().Global<std::vector<std::string>>("shown"); }

  FileServer m_server;
};

TEST_F(LuaRemoteHelperTest, UploadThenDownload_UnpacksTheSourcesIntoTheWritableFolder) {
  const fs::path raw = fs::path(eng().app().dataPath) / "Scripts" / "LuaRaw";
  WriteText(raw / "main.lua", "return 1");
  // A file in a subfolder checks that the archive keeps relative paths.
  WriteText(raw / "Game" / "board.lua", "return 2");
  // The outer optional tells whether the callback has come at all; the inner one is the error text
  // it was given.
  std::optional<std::pair<bool, std::optional<std::string>>> uploaded;
  LuaRemoteHelper::UploadLuaFile([&](bool ok, std::optional<std::string> error) { uploaded.emplace(ok, error); },
                                 "alice");
  ASSERT_TRUE(StepUntil([&] { return uploaded.has_value(); }));
  EXPECT_TRUE(uploaded->first);
  // Success comes with an empty error text here, whereas UploadFile below passes none at all. The
  // flag, not the presence of a text, tells success from failure.
  EXPECT_EQ(uploaded->second, "");
  EXPECT_TRUE(m_server.file("/Saffron/Codes/alice/Lua.zip").has_value());
  EXPECT_FALSE(fs::exists(raw.parent_path() / "Lua.zip")) << "the local archive goes after the upload";

  // An old download is replaced entirely.
  const fs::path writable = eng().app().writablePath;
  WriteText(writable / "Lua" / "stale.lua", "old");
  // The address is the folder without a closing slash; the failure test passes one with it. The
  // helper appends Lua.zip correctly to both.
  LuaRemoteHelper::Instance()->DownloadLuaCode(m_server.base() + "/Saffron/Codes/alice");
  // The window's OnDownloadSuccessful raises this counter, reached through the HostCallLuaMethod
  // of the entry chunk.
  ASSERT_TRUE(StepUntil([&] { return env().Global<int>("downloaded") == 1; }));
  EXPECT_EQ(ReadText(writable / "Lua" / "main.lua"), "return 1");
  EXPECT_EQ(ReadText(writable / "Lua" / "Game" / "board.lua"), "return 2");
  EXPECT_FALSE(fs::exists(writable / "Lua" / "stale.lua"));
  // Two messages from the upload, archive created and archive uploaded, then three from the
  // download: downloading, unpacking, and unpacked with a restart needed. Order and wording are
  // both fixed here.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"创建 Lua.zip 成功", "上传Lua.zip成功", "正在下载Lua.zip代码，请勿关闭游戏",
                                               "下载Lua.zip完成,正在解压，请勿关闭游戏",
                                               "解压代码成功，点击启用远端代码，重启生效"}));
}

TEST_F(LuaRemoteHelperTest, Failures_ReachTheWindowAndTheCallback) {
  LuaRemoteHelper::Instance()->DownloadLuaCode(m_server.base() + "/nothing/here/");
  const std::string address = m_server.base() + "/nothing/here/Lua.zip";
  // The first message announces the download, the second is the error.
  ASSERT_TRUE(StepUntil([&] { return Shown().size() == 2; }));
  EXPECT_TRUE(Shown()[1].starts_with("下载遇到错误, url:" + address + "  error:")) << Shown()[1];
  EXPECT_NE(Shown()[1].find("404"), std::string::npos) << Shown()[1];
  EXPECT_EQ(env().Global<int>("downloaded"), 0);

  std::optional<std::pair<bool, std::optional<std::string>>> put;
  LuaRemoteHelper::UploadFile(m_server.base() + "/refuse/Lua.zip", "bytes",
                              [&](bool ok, std::optional<std::string> error) { put.emplace(ok, error); });
  ASSERT_TRUE(StepUntil([&] { return put.has_value(); }));
  EXPECT_FALSE(put->first);
  EXPECT_NE(put->second.value_or("").find("403"), std::string::npos);

  // Without the reset the next wait would end at once on the refused upload's result.
  put.reset();
  // The body starts with a zero byte, so treating it as a C string anywhere on the way would store
  // nothing.
  LuaRemoteHelper::UploadFile(m_server.base() + "/ok/file.bin", std::string("\0\1\2", 3),
                              [&](bool ok, std::optional<std::string> error) { put.emplace(ok, error); });
  ASSERT_TRUE(StepUntil([&] { return put.has_value(); }));
  EXPECT_TRUE(put->first);
  EXPECT_EQ(put->second, std::nullopt);
  EXPECT_EQ(m_server.file("/ok/file.bin"), std::string("\0\1\2", 3));
}

TEST_F(LuaRemoteHelperTest, FromLua_ZipHelperAndTheHelperAreExposed) {
  const fs::path folder = fs::path(eng().app().writablePath) / "src";
  WriteText(folder / "a.lua", "A");
  const std::string zip = eng().app().writablePath + "/out.zip";
  // Long brackets take the paths literally, so a backslash in one is not read as an escape.
  env().Run("local folder, zip = [[" + folder.string() + "]], [[" + zip + R"(]]
    ZipHelper.CreateZip(folder, zip, ".lua")
    unzipped = ZipHelper.UnZip(zip, "")
    missing = ZipHelper.UnZip(zip .. ".none", "")
    sameHelper = LuaRemoteHelper.Instance == LuaRemoteHelper.Instance
    zipName = LuaRemoteHelper.LUA_ZIP_NAME
    LuaRemoteHelper.NoticeUI("hello")
  )", "=remote");
  EXPECT_TRUE(env().Global<bool>("unzipped"));
  // An archive that does not exist gives false, not a Lua error, so the rest of the chunk still
  // runs.
  EXPECT_FALSE(env().Global<bool>("missing"));
  EXPECT_TRUE(env().Global<bool>("sameHelper"));
  EXPECT_EQ(env().Global<std::string>("zipName"), "Lua.zip");
  // out.zip was unpacked into a folder of its own name beside it.
  EXPECT_EQ(ReadText(eng().app().writablePath + "/out/a.lua"), "A");
  EXPECT_EQ(Shown(), std::vector<std::string>{"hello"});
}

}  // namespace
}  // namespace harbor::lua
