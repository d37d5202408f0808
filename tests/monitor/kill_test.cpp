#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "engine/preferences.h"
#include "event_server.h"
#include "monitor/cs_error_monitor.h"
#include "monitor/event_record.h"
#include "support/engine_fixture.h"
#include "support/wait.h"

extern char** environ;

namespace harbor::monitor {
namespace {

pid_t Spawn(const std::string& folder, const std::string& url, const char* mode) {
  std::string program = HARBOR_KILL_CLIENT;
  std::vector<char*> argv{program.data(), const_cast<char*>(folder.c_str()), const_cast<char*>(url.c_str()),
                          const_cast<char*>(mode), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return status;
}

TEST(MonitorKill, ClientKilledBetweenForcedSendAndAnswer_ResendsItsBatchOnceUnderTheSameId) {
  const std::string folder = testing::MakeTempFolder("harbor-kill");
  EventServer server;
  server.service.SetStalling(true);

  const pid_t first = Spawn(folder, server.baseUrl(), "send");
  ASSERT_TRUE(server.service.WaitForRequests(1, testing::kPatience)) << "the forced batch never arrived";
  ASSERT_EQ(kill(first, SIGKILL), 0);
  const int status = Wait(first);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  server.service.ReleaseStalled();

  std::optional<ReqData> saved;
  {
    engine::Preferences prefs(folder + "/prefs.json");
    saved = FromStoredForm(prefs.GetString(CSErrorMonitor::SavedErrorLogsKey));
  }
  ASSERT_TRUE(saved) << "the batch in flight survived the kill";
  ASSERT_EQ(saved->messageList.size(), 3u);
  EXPECT_EQ(server.service.batches().at(0).messageId, saved->messageId);

  const pid_t second = Spawn(folder, server.baseUrl(), "recover");
  const int recovered = Wait(second);
  ASSERT_TRUE(WIFEXITED(recovered) && WEXITSTATUS(recovered) == 0) << "the recovered batch was not acknowledged";

  const auto batches = server.service.batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].messageId, saved->messageId);
  EXPECT_EQ(batches[0].records.size(), 3u);
  EXPECT_EQ(server.service.duplicateCount(), 1u) << "the re-sent batch arrived under its old id";
  EXPECT_EQ(server.service.recordCount(), 3u) << "every record reached the server exactly once";
  engine::Preferences after(folder + "/prefs.json");
  EXPECT_EQ(after.GetString(CSErrorMonitor::SavedErrorLogsKey), "");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace harbor::monitor
