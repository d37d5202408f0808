// The harbor executable as its users meet it: every subcommand's help, the one-line errors with
// exit status 2, the script arguments of `harbor lua`, and a headless run that stops at once on a
// window waiting for the player or on a missing packaged release.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/refusing_port.h"

// Starts the built harbor executable as a child process and checks its exit status and what it
// wrote to its two output streams. The fixture gives a test its own temporary folder; RunHarbor
// makes it the child's working folder, sends the streams to files there and returns them as a
// Result. Tests that need settings call WriteSettings before the run, which derives them from the
// repository's config/dev.json. The child inherits this process's environment, so a variable
// changed here reaches it until it is put back.
extern char** environ;

namespace harbor::app {
namespace {

namespace fs = std::filesystem;

// The status stays -1 when the child could not be started or was ended by a signal, so it matches
// none of the exit statuses the tests expect.
struct Result {
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened reads as an empty string, with no error of its own.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again: "a" to "aa" turns "aba" into "aabaa". `from` must not be empty, because an empty
// string matches at each position and the loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Owns a new folder for as long as the object lives; the destructor deletes it with all it holds,
// so paths into it must not be used afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "harbor-cli-XXXXXX").string();
    m_path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(m_path); }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

// Runs the harbor executable in `folder` with the arguments; its output goes to files there.
Result RunHarbor(const std::vector<std::string>& args, const fs::path& folder) {
  const std::string outPath = (folder / "stdout.txt").string();
  const std::string errPath = (folder / "stderr.txt").string();
  const std::string workingFolder = folder.string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child performs these actions in the order they are added, before it executes the program.
  // With /dev/null as its input, a read meets the end of the file instead of waiting on a
  // terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Relative names among the arguments, such as args.lua, now resolve inside `folder`. The program
  // is executed after this change, so HARBOR_EXECUTABLE needs to be an absolute path.
  posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  std::vector<std::string> line{HARBOR_EXECUTABLE};
  line.insert(line.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv holds pointers into the strings of `line`, so `line` must be complete before this loop
  // and outlive the spawn. The null pointer after it ends the array, as posix_spawn requires.
  for (std::string& arg : line) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, HARBOR_EXECUTABLE, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Result result;
  // posix_spawn returns its error number directly instead of through errno; there is then no child
  // to wait for.
  if (spawned != 0) return result;
  int status = 0;
  // Waiting comes before reading the files, so the output is complete. The wait has no limit of
  // its own: a child that hangs holds the test until something outside ends it.
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

// {"content", "build"} becomes "harbor content build". The help test also builds the usage line it
// expects from this, so the format matters beyond the failure messages.
std::string Joined(const std::vector<std::string>& args) {
  std::string text = "harbor";
  for (const auto& arg : args) text += " " + arg;
  return text;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// GoogleTest makes a new fixture object for each test, so tests do not see each other's files,
// while runs within one test share a folder and overwrite each other's output files.
class CommandLineTest : public ::testing::Test {
 protected:
  Result Run(const std::vector<std::string>& args) { return RunHarbor(args, m_folder.path()); }
  const fs::path& folder() const { return m_folder.path(); }

 private:
  TempFolder m_folder;
};

TEST_F(CommandLineTest, TopLevelUsage_ListsEveryCommandWithEveryOption) {
  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  const Result bare = Run({});
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.err, help.out) << "without a command the usage goes to the error stream";
  for (const char* part :
       {"harbor run --settings FILE", "--max-seconds", "--game-seconds", "--snapshot", "--element-sheet",
        "harbor lua", "--max-frames", "--fast", "--strict", "SCRIPT.lua", "[ARGS...]", "harbor pack", "--plain",
        "SOURCE_FOLDER", "PACK_FILE", "harbor content build", "--manifest", "harbor content encipher", "--in",
        "--out", "harbor devserver", "--cdn-root", "--cdn-prefix", "--events-path", "--port N", "--udp-port",
        "--port-file"})
    EXPECT_TRUE(Has(help.out, part)) << "the usage lacks " << part << ":\n" << help.out;
}

TEST_F(CommandLineTest, EverySubcommand_AnswersHelpWithItsOptions) {
  struct Case {
    std::vector<std::string> command;
    std::vector<const char*> options;
  };
  const Case cases[] = {
      {{"run"},
       {"--settings", "--max-seconds", "--game-seconds", "--snapshot", "--element-sheet", "--window", "--record",
        "--replay"}},
      {{"lua"}, {"--settings", "--max-frames", "--fast", "--strict", "SCRIPT.lua", "ARGS"}},
      {{"pack"}, {"--settings", "--plain", "SOURCE_FOLDER", "PACK_FILE"}},
      {{"content"}, {"build", "encipher"}},
      {{"content", "build"}, {"--settings", "--manifest", "--out"}},
      {{"content", "encipher"}, {"--settings", "--in", "--out"}},
      {{"devserver"}, {"--cdn-root", "--cdn-prefix", "--events-path", "--settings", "--port", "--udp-port", "--port-file"}},
  };
  for (const Case& c : cases)
    for (const char* flag : {"--help", "-h"}) {
      std::vector<std::string> args = c.command;
      args.emplace_back(flag);
      const Result result = Run(args);
      EXPECT_EQ(result.status, 0) << Joined(args) << "\n" << result.err;
      EXPECT_TRUE(Has(result.out, "Usage: " + Joined(c.command))) << Joined(args) << "\n" << result.out;
      for (const char* option : c.options) EXPECT_TRUE(Has(result.out, option)) << Joined(args) << " lacks " << option;
    }
}

TEST_F(CommandLineTest, BadCommandLines_AreNamedInOneLineWithStatus2) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // a part of the one line on the error stream
  };
  // Neither x.json nor missing.jsonl is created, so the option errors must be found before the
  // settings are opened. Some values sit just outside the accepted range: 65536 is one above the
  // highest port, 65535.
  const Case cases[] = {
      {{"bogus"}, "harbor: unknown command 'bogus'"},
      {{"--bogus"}, "harbor: unknown option '--bogus'"},
      {{"run"}, "harbor run: --settings is required"},
      {{"run", "--settings"}, "harbor run: --settings"},
      {{"run", "--settings", "x.json", "--max-seconds", "abc"}, "--max-seconds: 'abc' is not a number of seconds"},
      {{"run", "--settings", "x.json", "--max-seconds", "inf"}, "--max-seconds: 'inf' is not a number of seconds"},
      {{"run", "--settings", "x.json", "--game-seconds", "-1"}, "--game-seconds: '-1' is not a number of seconds"},
      {{"run", "--settings", "x.json", "--max-seconds"}, "harbor run: --max-seconds"},
      {{"run", "--settings", "x.json", "--bogus"}, "harbor run: The following argument was not expected: --bogus"},
      {{"run", "--settings", "x.json", "extra"}, "extra"},
      {{"run", "--settings", "x.json", "--record", "s.jsonl"}, "--record requires --window"},
      {{"run", "--settings", "x.json", "--replay", "missing.jsonl"}, "--replay: File does not exist: missing.jsonl"},
      {{"lua"}, "harbor lua: SCRIPT.lua is required"},
      {{"lua", "--max-frames", "ten", "s.lua"}, "--max-frames: 'ten' is not a whole number"},
      {{"lua", "--bogus", "s.lua"}, "--bogus"},
      {{"pack", "only_source"}, "harbor pack: PACK_FILE is required"},
      {{"content"}, "harbor content: "},
      {{"content", "bogus"}, "bogus"},
      {{"content", "build", "--settings", "x.json", "--out", "o"}, "harbor content build: --manifest is required"},
      {{"content", "encipher", "--settings", "x.json", "--in", "a"}, "harbor content encipher: --out is required"},
      {{"devserver", "--port", "abc"}, "--port: 'abc' is not a port number"},
      {{"devserver", "--port", "65536"}, "--port: '65536' is not a port number"},
      {{"devserver", "--udp-port", "7.5"}, "--udp-port: '7.5' is not a port number"},
      {{"devserver", "--cdn-root", ".", "--events-path", "dotJSON"}, "--events-path: 'dotJSON' does not start with '/'"},
      {{"devserver"}, "harbor devserver: nothing to serve"},
  };
  for (const Case& c : cases) {
    const Result result = Run(c.args);
    EXPECT_EQ(result.status, 2) << Joined(c.args) << "\n" << result.err;
    EXPECT_TRUE(Has(result.err, c.error)) << Joined(c.args) << "\n" << result.err;
    // One line break means one complete line: neither a usage text after the error nor a message
    // without its line end passes.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << Joined(c.args) << "\n" << result.err;
    EXPECT_EQ(result.out, "") << Joined(c.args);
  }
}

// config/dev.json with every host on `port` and every folder inside `folder`, written there.
fs::path WriteSettings(const fs::path& folder, const fs::path& packaged, int port) {
  // The replacements work on plain text, not on parsed JSON, so the searched strings have to match
  // config/dev.json exactly; one that is not found changes nothing and raises no error.
  std::string json = ReadFile(fs::path(HARBOR_SOURCE_DIR) / "config/dev.json");
  for (const char* devPort : {"7784", "7780", "7756"}) json = ReplaceAll(json, devPort, std::to_string(port));
  // The closing quotes keep the two resources patterns apart: the shorter one does not match
  // inside the longer.
  json = ReplaceAll(json, "\"../resources/Content\"", "\"" + packaged.string() + "\"");
  json = ReplaceAll(json, "\"../resources\"", "\"" + std::string(HARBOR_SOURCE_DIR) + "/resources\"");
  // This pattern has no closing quote, so what follows the prefix is kept: "../run/logs" would
  // become "logs" directly inside `folder`.
  json = ReplaceAll(json, "\"../run/", "\"" + folder.string() + "/");
  fs::create_directories(folder / "config");
  const fs::path path = folder / "config/dev.json";
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // child reads it.
  std::ofstream(path) << json;
  return path;
}

TEST_F(CommandLineTest, Lua_PassesScriptArgumentsInDotsAndArgAndNamesTheDefaultSettings) {
  WriteSettings(folder(), folder() / "packaged", testing::RefusingPort().port());
  // Status 5 differs from success and from the failure statuses 1 and 2 in the other tests, so it
  // shows that the script got past its asserts to Harbor.Exit. `--y` has the form of an option,
  // yet after the script name it must reach the script.
  std::ofstream(folder() / "args.lua") << R"(
    local first, second = ...
    assert(select("#", ...) == 2, "two arguments in ...")
    assert(first == "x" and second == "--y", "the arguments in ...: " .. tostring(first) .. ", " .. tostring(second))
    assert(arg[0] == "args.lua" and arg[1] == "x" and arg[2] == "--y", "the arguments in arg")
    Harbor.Exit(5)
  )";
  const Result defaulted = Run({"lua", "--fast", "args.lua", "x", "--y"});
  EXPECT_EQ(defaulted.status, 5) << defaulted.err;
  EXPECT_TRUE(Has(defaulted.err, "harbor lua: using the settings config/dev.json (the default")) << defaulted.err;

  const Result given = Run({"lua", "--settings", (folder() / "config/dev.json").string(), "--fast", "args.lua", "x", "--y"});
  EXPECT_EQ(given.status, 5) << given.err;
  EXPECT_FALSE(Has(given.err, "using the settings")) << given.err;
}

// The sample's pool module as a developer tries it headless: the crate prefab comes from the
// packaged release through the content catalog, with the strings and references its content sets.
TEST_F(CommandLineTest, Lua_LoadsContentThroughTheCatalog_TheSamplePoolModuleRunsAsInTheGame) {
  const fs::path packaged = folder() / "packaged";
  const std::string build = "bash '" + std::string(HARBOR_SOURCE_DIR) + "/scripts/build_sample.sh' '" +
                            HARBOR_BUILD_DIR + "' '" + packaged.string() + "' '" + (folder() / "cdn").string() +
                            "' > '" + (folder() / "build_sample.log").string() + "' 2>&1";
  // ASSERT ends the test here, because without the packaged release the run below would fail for a
  // reason that hides this one.
  ASSERT_EQ(std::system(build.c_str()), 0) << ReadFile(folder() / "build_sample.log");
  const fs::path settings = WriteSettings(folder(), packaged, testing::RefusingPort().port());
  fs::copy_file(fs::path(HARBOR_SOURCE_DIR) / "sample/content/common/Assets/Lua/pool_and_refs.lua",
                folder() / "pool_and_refs.lua");
  // `same` is nil until the callback answers. Waiting for `~= nil` lets an answer of false through
  // to the second assert, so a crate that did not arrive and a wrong object give different
  // messages.
  std::ofstream(folder() / "pool.lua") << R"(
    SceneObject.New("GameObjectPool"):AddComponent("GameObjectPool")
    function CreateLuaComponentByName(sceneObject, typeName) return {sceneObject = sceneObject, typeName = typeName} end
    function Start() end
    function LuaUpdate() end
    function LuaFixedUpdate() end
    function LuaLateUpdate() end
    function LuaDestroy() end
    function OnAppQuit() Debug.Log("[Lua] the script quits") end
    Harbor.WaitFrames(1)
    local same = nil
    require("pool_and_refs").Start(function(s) same = s end)
    assert(Harbor.WaitUntil(function() return same ~= nil end, 600), "the crate did not come through the pool")
    assert(same, "another object came out of the pool")
    Harbor.Exit(0)
  )";
  const Result result = Run({"lua", "--settings", settings.string(), "--fast", "--strict", "pool.lua"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  const std::string output = result.out + result.err;
  EXPECT_TRUE(Has(output, "[Lua] pool: crate 'Sample crate' holds three gold pieces; lid Lid, label 'Handle with care', "
                          "hinges Left and Right"))
      << output;
  EXPECT_TRUE(Has(output, "[Lua] the script quits")) << "the run's end is the application's quit: " << output;
}

TEST_F(CommandLineTest, Run_WithoutPackagedRelease_NamesItAndTheCommandThatBuildsIt) {
  fs::create_directories(folder() / "empty");
  const fs::path settings = WriteSettings(folder(), folder() / "empty", testing::RefusingPort().port());
  const Result result = Run({"run", "--settings", settings.string(), "--max-seconds", "600"});
  // Status 1 is for a run that fails after its command line was accepted; the bad command lines
  // above end with 2.
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(Has(result.err, "no packaged release in '" + (folder() / "empty").string() + "'")) << result.err;
  EXPECT_TRUE(Has(result.err, "bash scripts/build_sample.sh " HARBOR_BUILD_DIR)) << result.err;
}

TEST_F(CommandLineTest, Run_ReplayOfAFileThatIsNoSession_NamesTheLineBeforeBooting) {
  // The empty folder makes the order visible: if the run booted before reading the session, the
  // missing release would show among the errors.
  fs::create_directories(folder() / "empty");
  const fs::path settings = WriteSettings(folder(), folder() / "empty", testing::RefusingPort().port());
  struct Case {
    const char* text;
    std::string error;
  } cases[] = {
      {"", "it holds no input record"},
      {"\n  \n", "it holds no input record"},
      {R"({"id":1,"time":0.5,"state":"pressed","path":"/A","camera":"/C","handlerPath":"","position":{"x":1,"y":2}})"
       "\nnot a record\n",
       "line 2 is not an input record"},
  };
  for (const Case& c : cases) {
    std::ofstream(folder() / "session.jsonl", std::ios::trunc) << c.text;
    const Result result = Run({"run", "--settings", settings.string(), "--replay", (folder() / "session.jsonl").string()});
    EXPECT_EQ(result.status, 1) << c.text;
    EXPECT_TRUE(Has(result.err, "harbor run: Failed to read the session '" + (folder() / "session.jsonl").string() +
                                    "': " + c.error))
        << result.err;
    EXPECT_FALSE(Has(result.err, "no packaged release")) << "the session is read before the boot: " << result.err;
  }
}

TEST_F(CommandLineTest, Run_WindowWithoutADisplay_FailsWithTheReason) {
  fs::create_directories(folder() / "empty");
  const fs::path settings = WriteSettings(folder(), folder() / "empty", testing::RefusingPort().port());
  // The value is copied before unsetenv, because the pointer from getenv may become invalid when
  // the environment changes. Afterwards `display` tells only whether the variable was set.
  const char* display = std::getenv("DISPLAY");
  const std::string kept = display ? display : "";
  unsetenv("DISPLAY");
  // With the x11 driver forced and no display named, opening the window fails also on a machine
  // that has a desktop.
  setenv("SDL_VIDEODRIVER", "x11", 1);
  const Result result = Run({"run", "--settings", settings.string(), "--window"});
  unsetenv("SDL_VIDEODRIVER");
  if (display) setenv("DISPLAY", kept.c_str(), 1);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(Has(result.err, "harbor run: Failed to open the window: ")) << result.err;
}

TEST_F(CommandLineTest, Run_AgainstRefusingHosts_StopsOnTheNetworkErrorWindowWithItsMessage) {
  const fs::path packaged = folder() / "packaged";
  const std::string build = "bash '" + std::string(HARBOR_SOURCE_DIR) + "/scripts/build_sample.sh' '" +
                            HARBOR_BUILD_DIR + "' '" + packaged.string() + "' '" + (folder() / "cdn").string() +
                            "' > '" + (folder() / "build_sample.log").string() + "' 2>&1";
  ASSERT_EQ(std::system(build.c_str()), 0) << ReadFile(folder() / "build_sample.log");
  // A named object lives until the end of the test and so covers the whole run; the other tests
  // use a temporary and keep only its port number.
  testing::RefusingPort refusing;
  const fs::path settings = WriteSettings(folder(), packaged, refusing.port());
  // Far beyond the boot's retries: ctest's time limit ends a run that waits it out.
  const Result result = Run({"run", "--settings", settings.string(), "--max-seconds", "600"});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(Has(result.err, "harbor run: a window waits for the player: "
                              "\"Network connection failed. Please check your network and retry.\""))
      << result.err;
  // Together these checks tell how far the run got and why it ended: it reached the update check,
  // did not start the game, and stopped for the window and not for the time limit.
  EXPECT_FALSE(Has(result.err, "did not start within")) << result.err;
  EXPECT_TRUE(Has(result.out, "CheckUpdate")) << result.out;
  EXPECT_FALSE(Has(result.out, "game started")) << result.out;
}

}  // namespace
}  // namespace harbor::app
