#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <rapidjson/document.h>

#include "event_server.h"
#include "support/engine_fixture.h"
#include "support/refusing_port.h"

extern char** environ;

namespace harbor::monitor {
namespace {

constexpr auto kBound = std::chrono::minutes(2);

// A child client process; one that a failed assertion left running is killed with the test.
class Child {
 public:
  Child(const std::string& folder, const std::string& url, const std::string& step) {
    std::string program = HARBOR_KILL_CLIENT;
    std::vector<char*> argv{program.data(), const_cast<char*>(folder.c_str()), const_cast<char*>(url.c_str()),
                            const_cast<char*>(step.c_str()), nullptr};
    if (posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) m_pid = 0;
  }
  ~Child() {
    if (m_pid == 0) return;
    kill(m_pid, SIGKILL);
    Wait();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return m_pid; }
  bool running() {
    int status = 0;
    if (m_pid == 0 || waitpid(m_pid, &status, WNOHANG) == 0) return m_pid != 0;
    m_status = status;
    m_pid = 0;
    return false;
  }
  // The wait status once it ended.
  int Wait() {
    if (m_pid != 0 && waitpid(m_pid, &m_status, 0) == m_pid) m_pid = 0;
    return m_status;
  }

 private:
  pid_t m_pid = 0;
  int m_status = 0;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits until the child says it reached the step; false when it ended first or the bound passed.
bool WaitForStep(Child& child, const std::string& folder, const std::string& step) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ReadFile(folder + "/reached") == step) return true;
    if (!child.running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// "SavedErrorLogs" as the next run would read it from the preferences file.
std::string StoredOnDisk(const std::string& folder) {
  const std::string text = ReadFile(folder + "/prefs.json");
  rapidjson::Document doc;
  doc.Parse(text.c_str());
  if (!doc.IsObject() || !doc.HasMember("SavedErrorLogs")) return "<none>";
  return doc["SavedErrorLogs"]["s"].GetString();
}

// A temporary writable folder, removed however the test ends.
struct TempFolder {
  std::string path = testing::MakeTempFolder("harbor-kill");
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

enum class KillWhen {
  Reached,   // at once
  Arrived,   // once the server kept what the child sent, holding its answer
  Answered,  // once the server answered, which the child never takes in
};

struct KillCase {
  const char* step;
  bool serverReachable;
  KillWhen when;
  std::size_t requests;  // what reached the server before the kill
  int records;           // what the child logged
  bool storedAtKill = true;
};

class MonitorKill : public ::testing::TestWithParam<KillCase> {};

// The child sends through the network manager as the client does; SIGKILL at the step, then a
// restart over the same folder: every record is kept by the server exactly once.
TEST_P(MonitorKill, ClientKilledAtAStepOfASend_DeliversEveryRecordExactlyOnceAfterARestart) {
  const KillCase& c = GetParam();
  TempFolder temp;
  const std::string& folder = temp.path;
  EventServer server;
  testing::RefusingPort refusing;
  const bool holdAnswers = c.when != KillWhen::Reached;
  server.service.SetStalling(holdAnswers);

  Child first(folder, c.serverReachable ? server.baseUrl() : refusing.base(), c.step);
  ASSERT_TRUE(WaitForStep(first, folder, c.step)) << "the child never reached '" << c.step << "'";
  if (holdAnswers) {
    ASSERT_TRUE(server.service.WaitForRequests(c.requests, kBound)) << c.requests << " requests to arrive";
  }
  if (c.when == KillWhen::Answered) {
    server.service.ReleaseStalled();
    ASSERT_TRUE(server.service.WaitForAnswers(c.requests, kBound)) << c.requests << " answers to go out";
  }
  ASSERT_EQ(kill(first.pid(), SIGKILL), 0);
  int status = first.Wait();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself";
  server.service.ReleaseStalled();
  EXPECT_EQ(server.service.requestCount(), c.requests);
  if (c.storedAtKill) {
    EXPECT_NE(StoredOnDisk(folder), "") << "what was not acknowledged is stored";
  } else {
    EXPECT_EQ(StoredOnDisk(folder), "") << "what was acknowledged is no longer stored";
  }

  Child second(folder, server.baseUrl(), "recover");
  status = second.Wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the restarted client never got everything acknowledged";

  std::map<std::string, int> arrived;
  for (const auto& batch : server.service.batches())
    for (const auto& record : batch.records) ++arrived[record.at("msg")];
  std::map<std::string, int> expected{{"recover record 0\n", 1}};
  for (int i = 0; i < c.records; ++i) expected[std::string(c.step) + " record " + std::to_string(i) + "\n"] = 1;
  EXPECT_EQ(arrived, expected) << "every record, exactly once";
  EXPECT_EQ(server.service.conflictCount(), 0u) << "no message id came again with another batch";
  if (holdAnswers) {
    EXPECT_GE(server.service.duplicateCount(), c.requests) << "re-sent under the ids they had";
  } else {
    EXPECT_EQ(server.service.duplicateCount(), 0u);
  }
  EXPECT_EQ(StoredOnDisk(folder), "");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, MonitorKill,
    ::testing::Values(KillCase{"queued", false, KillWhen::Reached, 0, 3}, KillCase{"stored", false, KillWhen::Reached, 0, 3},
                      KillCase{"in-flight", true, KillWhen::Arrived, 1, 3},
                      KillCase{"answered", true, KillWhen::Answered, 1, 3},
                      KillCase{"acknowledged", true, KillWhen::Reached, 1, 3, false},
                      KillCase{"two-in-flight", true, KillWhen::Arrived, 2, 4},
                      KillCase{"normal-in-flight", true, KillWhen::Arrived, 1, 2}),
    [](const ::testing::TestParamInfo<KillCase>& info) {
      std::string name = info.param.step;
      std::erase(name, '-');
      return name;
    });

}  // namespace
}  // namespace harbor::monitor
