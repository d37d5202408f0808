// A private X server for a test, and the X tools run against it: Xvfb picks a free display number
// itself (-displayfd) and says so once it accepts clients, so the test waits for that, not for a time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

extern char** environ;

namespace harbor::desktop::testing {

// Runs a command; its standard output, or none when it failed.
inline std::optional<std::string> Output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[65536];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

inline bool XvfbInstalled() {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    if (access((folders.substr(start, end - start) + "/Xvfb").c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

class XvfbDisplay {
 public:
  XvfbDisplay() = default;
  ~XvfbDisplay() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
  }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // Starts the server and waits (at most `patienceMs`) until it names its display; false with
  // `error` set when it cannot start.
  bool Start(std::string& error, int patienceMs = 60000) {
    int fds[2];
    if (pipe(fds) != 0) {
      error = "no pipe for Xvfb";
      return false;
    }
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                          "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      close(fds[0]);
      m_pid = 0;
      error = "Xvfb did not start";
      return false;
    }
    std::string number;
    pollfd waiting{fds[0], POLLIN, 0};
    for (char c = 0; number.empty() || number.back() != '\n';) {
      if (poll(&waiting, 1, patienceMs) <= 0 || read(fds[0], &c, 1) != 1) break;
      number += c;
    }
    close(fds[0]);
    if (number.size() < 2 || number.back() != '\n') {
      error = "Xvfb named no display within " + std::to_string(patienceMs) + " ms";
      return false;
    }
    number.pop_back();
    m_name = ":" + number;
    return true;
  }

  const std::string& name() const { return m_name; }

 private:
  pid_t m_pid = 0;
  std::string m_name;
};

}  // namespace harbor::desktop::testing
