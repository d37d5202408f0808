// Downloads of test files into the automated-testing folder: the check that keeps a requested
// path inside that folder, and one download with a retry that continues where the first stopped.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace harbor::engine {
class WebRequest;
}

namespace harbor::testinput {

// `relative` below `root`, or none with the reason: for an empty or absolute path, for one that
// leaves `root` once "." and ".." are resolved, and for one that passes through a symbolic link
// (a link inside the folder could point anywhere). `root` must exist.
std::optional<std::filesystem::path> ResolveTestFilePath(const std::filesystem::path& root,
                                                         const std::string& relative, std::string& reason);

// A GET written to a file; an attempt that fails on the connection is retried up to `retries`
// times, asking only for the bytes still missing. Main thread only.
class TestFileDownload {
 public:
  TestFileDownload(std::filesystem::path path, std::string url, std::chrono::milliseconds timeout, int retries);
  ~TestFileDownload();

  // Starts from an empty file.
  void Send();
  // Call once per frame; true once the download finished, successfully or not.
  bool Poll();
  bool succeeded() const { return m_succeeded; }
  const std::filesystem::path& path() const { return m_path; }
  // A short description of the last failure.
  const std::string& error() const { return m_error; }
  void DeleteFile() const;

 private:
  void SendAttempt(bool resume);

  std::filesystem::path m_path;
  std::string m_url;
  std::chrono::milliseconds m_timeout;
  int m_retriesLeft;
  std::shared_ptr<engine::WebRequest> m_request;
  bool m_succeeded = false;
  std::string m_error;
};

}  // namespace harbor::testinput
