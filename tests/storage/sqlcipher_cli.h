// Runs Debian's sqlcipher command-line tool on a database file with a script on its standard
// input. The path goes as an argument and the key only inside the script, never through a shell.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>

extern char** environ;

namespace harbor::storage::testing {

inline constexpr const char* kSqlcipherTool = "/usr/bin/sqlcipher";

struct ToolRun {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// The key as an SQL string literal, inner quotes doubled.
inline std::string KeyPragma(std::string_view key) {
  std::string pragma = "PRAGMA key = '";
  for (char c : key) {
    if (c == '\'') pragma += '\'';
    pragma += c;
  }
  return pragma + "';\n";
}

inline bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

inline ToolRun RunSqlcipher(const std::string& databasePath, std::string_view script) {
  ToolRun run;
  int input[2];
  int output[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return run;
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
  std::string tool = kSqlcipherTool;
  std::string batch = "-batch";
  std::string path = databasePath;
  char* argv[] = {tool.data(), batch.data(), path.data(), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, kSqlcipherTool, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  if (spawned == 0) WriteAll(input[1], script);  // a short script fits the pipe before reading
  ::close(input[1]);
  char buffer[4096];
  for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, static_cast<std::size_t>(got));
  ::close(output[0]);
  if (spawned != 0) return run;
  int status = 0;
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

}  // namespace harbor::storage::testing
