// The automated-testing server as an outside test tool drives it: Python's http.client and curl,
// run as child processes, send the requests HTTP/1.1 allows and tools really send (bodiless POST,
// PUT and DELETE without Content-Length, absolute-form targets, bad lengths), and through the Lua
// handler record a tap, replay it and download a file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/ui.h"
#include "lua/lua/engine_lua.h"
#include "lua/lua/lua_host_lua.h"
#include "luabind/luabind.h"
#include "net/network_settings.h"
#include "net/wirekit_manager.h"
#include "server_fixture.h"
#include "support/lua_snippet.h"
#include "testinput/lua/testinput_lua.h"

namespace harbor::testinput {
namespace {

namespace fs = std::filesystem;

// The scripts' routes, by method and path.
constexpr const char* kRoutes = R"(
local server = TestInput.AutoTestingServer.Instance
local Fill = TestInput.AutoTestingServer.FillResponseWithStr
local recording, lastRecording = {}, {}

local function Answer(response, text)
  Fill(response, text, true)
  response:Close()
  return true
end

server:SetRequestHandleFunc(function(context)
  local request, response = context.Request, context.Response
  local route = request.HttpMethod .. " " .. request.LocalPath
  if route == "POST /record" then
    recording = {}
    return Answer(response, tostring(server:StartRecord(function(line) recording[#recording + 1] = line end)))
  elseif route == "PUT /record" then
    server:StopRecord()
    lastRecording = recording
    return Answer(response, #recording .. " records")
  elseif route == "POST /replay" then
    assert(request.Body == "", "a bodiless request has an empty body")
    local started = server:StartReplay(lastRecording, function(result, message)
      Answer(response, tostring(result) .. " " .. message)
    end, nil)
    if not started then return Answer(response, "not started") end
    return true
  elseif route == "DELETE /record" then
    lastRecording = {}
    return Answer(response, "deleted")
  elseif route == "GET /download" then
    return Answer(response, tostring(server:DownloadFile(request.QueryString.url, request.QueryString.to)))
  elseif route == "GET /echo" then
    return Answer(response, request.LocalPath .. " " .. request.QueryString.x .. " " .. request.Url)
  end
  return false
end)
)";

// The comparison lets a test check status and body in one step, so a wrong status is reported
// together with the body that explains it.
struct ToolAnswer {
  int status = 0;  // 0: the tool failed
  std::string body;
  bool operator==(const ToolAnswer&) const = default;
};

// GoogleTest finds this operator through the argument's namespace and uses it to print both
// answers when a comparison fails.
std::ostream& operator<<(std::ostream& out, const ToolAnswer& a) { return out << a.status << " '" << a.body << "'"; }

// Runs `command` and reads what it prints: the status, a line break, the body.
ToolAnswer RunTool(const std::string& command) {
  // popen reads standard output only, so the error stream is merged into it; a failed tool's
  // message then ends up in the answer's body.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {};
  std::string output;
  char chunk[4096];
  // The byte count from fread is passed to append, so a body with zero bytes is kept whole. A
  // count of 0 ends the loop.
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  const int exit = ::pclose(pipe);
  const std::size_t line = output.find('\n');
  // A non-zero exit or output without a line break means there is no status to read. All the
  // output is kept as the body for the failure message.
  if (exit != 0 || line == std::string::npos) return {0, output};
  // Splits at the first line break only, so the body may contain more: "200", a break and "2
  // records" become status 200 and body "2 records".
  return {std::atoi(output.substr(0, line).c_str()), output.substr(line + 1)};
}

class TestToolTest : public ServerFixture {
 protected:
  // The order matters. The base SetUp creates the server, which the routes script looks up as
  // Instance as soon as it runs, and the Lua registrations must come before that script.
  void SetUp() override {
    ServerFixture::SetUp();
    engine::SceneObject& button = ui.AddImage(*ui.canvas, "Button", {0, 3}, {1, 1});
    button.AddComponent<engine::Button>()->onClick.Add([this] { ++clicks; });
    files.Get("/level.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{\"level\":1}", "text/plain");
    });
    // One request per connection leaves no idle keep-alive connection for stop() to wait on in
    // TearDown.
    files.set_keep_alive_max_count(1);
    // Binding before the thread starts makes the port known here, with no need to pass it back
    // from the other thread.
    filesPort = files.bind_to_any_port("127.0.0.1");
    filesThread = std::thread([this] { files.listen_after_bind(); });
    while (!files.is_running()) std::this_thread::yield();  // httplib's stop() is ignored until the loop runs
    auto* network = eng().surviveScene().CreateObject("Network").AddComponent<net::WireKitManager>();
    network->Init();
    ASSERT_TRUE(network->Working);
    lua::RegisterEngineLua(env);
    lua::RegisterLuaHostLua(env);
    RegisterTestInputLua(env);
    ASSERT_TRUE(harbor::testing::RunsInLua(env, kRoutes));
    Frames();
  }
  // The Lua handlers are dropped first, while the environment they live in still exists. The file
  // server's loop is stopped before the join, which would otherwise not return.
  void TearDown() override {
    if (server) server->ClearRequestHandleFuncs();
    ServerFixture::TearDown();
    files.stop();
    filesThread.join();
    // The network settings are global, so they go back to their defaults for the tests that
    // follow.
    net::NetworkSettings::Global() = net::NetworkSettings{};
  }

  // The tool's request, sent while the main thread steps frames until it is answered.
  ToolAnswer Tool(const std::string& arguments) {
    // The child process is waited for on another thread, because the server needs frames from this
    // one to answer it.
    auto pending = std::async(std::launch::async, [command = arguments] { return RunTool(command); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (pending.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline)
      Frames();
    if (pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      ADD_FAILURE() << "waited for the tool's answer to " << arguments;
    return pending.get();  // after a failure, the tool's own time-out ends the wait
  }
  // The target stands in single quotes because "?" and "&" mean something to the shell. The
  // options are left unquoted, so "--length -1" reaches the script as two arguments.
  std::string Python(const std::string& method, const std::string& target, const std::string& options = "") {
    return "python3 " + std::string(HARBOR_SOURCE_DIR) + "/tests/testinput/tool/http_tool.py " +
           std::to_string(server->port()) + " " + method + " '" + target + "' " + options;
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(server->port()); }
  // Waits in real time while stepping frames, for work that goes on after the answer has been
  // sent. A failed assertion here leaves this method, not the calling test.
  void WaitForLog(const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Logged(line) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Frames();
    }
    ASSERT_TRUE(Logged(line)) << "waited for the log line " << line;
  }

  luabind::Environment env;
  int clicks = 0;
  httplib::Server files;
  int filesPort = 0;
  std::thread filesThread;
};

// One recording passes through all its stages: start, a real tap, stop, replay, delete, and a
// replay that is refused. Each step relies on the state the Lua routes kept from the one before.
TEST_F(TestToolTest, BodilessRequests_RecordReplayAndDownload_ThroughTheLuaRoutes) {
  ASSERT_EQ(Tool(Python("POST", "/record")), (ToolAnswer{200, "true"}));
  Tap({0, 3});
  Frames(2);
  ASSERT_EQ(clicks, 1);
  // A tap is recorded as two records, the press and the release.
  ASSERT_EQ(Tool(Python("PUT", "/record")), (ToolAnswer{200, "2 records"}));

  // The route answers from the replay's finish callback with the result, a space and an empty
  // message, hence "true " with its trailing space. The second click has therefore happened by the
  // time the tool returns.
  EXPECT_EQ(Tool(Python("POST", "/replay")), (ToolAnswer{200, "true "}));
  EXPECT_EQ(clicks, 2) << "the replayed tap clicked the button again";

  // curl sends a bodiless -X DELETE without Content-Length too.
  const std::string curl = "curl -s -w '%{http_code}\\n' -o /dev/null -X ";
  // curl prints the status and a line break in the form RunTool reads. The body goes to /dev/null,
  // so it is empty here although the route answers "deleted".
  EXPECT_EQ(Tool(curl + "DELETE " + Base() + "/record"), (ToolAnswer{200, ""}));
  EXPECT_EQ(Tool(Python("POST", "/replay")), (ToolAnswer{200, "not started"})) << "the recording was deleted";

  // The inner address contains no "&", so it can stand unescaped in the query; the first "&"
  // starts the "to" parameter.
  const std::string download = Base() + "/download?url=http://127.0.0.1:" + std::to_string(filesPort) +
                               "/level.json&to=levels/level.json";
  EXPECT_EQ(Tool(Python("GET", download)), (ToolAnswer{200, "true"})) << "an absolute-form target";
  // The route's "true" reports that the download was started, not that the file exists. The log
  // line marks the finished write, so the file is read after it.
  WaitForLog("[WebServer][Write File] Succeed.");
  std::ifstream in(fs::path(eng().app().writablePath) / "AutoTesting/levels/level.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"level\":1}");
}

// Both target forms must give the same LocalPath and a full Url, and a target with no path at all
// gets the server's own greeting. The bad lengths go to "/record", a route that exists, so a 400
// shows that the request was refused before routing. The last length is a valid number and is
// refused for its size instead.
TEST_F(TestToolTest, Framing_AbsoluteTargetsAreRoutedByPath_BadLengthsAreRefused) {
  struct Case {
    const char* method;
    std::string target;
    std::string options;
    ToolAnswer answer;
  } cases[] = {
      {"GET", "/echo?x=1", "", {200, "/echo 1 http://127.0.0.1:" + std::to_string(server->port()) + "/echo?x=1"}},
      {"GET", Base() + "/echo?x=2", "", {200, "/echo 2 " + Base() + "/echo?x=2"}},
      {"GET", Base() + "?x=3", "", {200, "Server is Up."}},
      {"POST", "/unknown", "", {404, "Cannot find any handler to handle path:/unknown"}},
      {"PUT", "/unknown", "--body hello", {404, "Cannot find any handler to handle path:/unknown"}},
      {"POST", "/record", "--length -1", {400, "Bad Content-Length."}},
      {"POST", "/record", "--length 12abc", {400, "Bad Content-Length."}},
      {"POST", "/record", "--length 99999999999999999999999", {400, "Bad Content-Length."}},
      {"POST", "/record", "--length 1073741824", {413, "Request body too large."}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Tool(Python(c.method, c.target, c.options)), c.answer) << c.method << " " << c.target << " " << c.options;
}

}  // namespace
}  // namespace harbor::testinput
