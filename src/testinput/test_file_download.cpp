/*
 * Checks that a requested test file stays below a root folder, and downloads one file over a
 * sequence of attempts. Send starts the first attempt, and Poll, called each frame, either
 * finishes the download or starts the next attempt, which resumes the partial file.
 */
#include "testinput/test_file_download.h"

#include <system_error>

#include "engine/web_request.h"

namespace harbor::testinput {
namespace fs = std::filesystem;

std::optional<fs::path> ResolveTestFilePath(const fs::path& root, const std::string& relative, std::string& reason) {
  const fs::path requested(relative);
  if (relative.empty()) {
    reason = "the path is empty";
    return std::nullopt;
  }
  // On Windows "C:a" and "\a" are not absolute, yet joining them to root would discard part or all
  // of it, so root name and root directory are tested too.
  if (requested.is_absolute() || requested.has_root_name() || requested.has_root_directory()) {
    reason = "the path is absolute";
    return std::nullopt;
  }
  // After this "a/../../b" reads "../b", so any climb above root shows in the first part.
  const fs::path normal = requested.lexically_normal();
  if (normal.empty() || normal == "." || *normal.begin() == ".." || !normal.has_filename()) {
    reason = "the path leaves the test folder";
    return std::nullopt;
  }
  // Every part that exists already must be a plain folder (or, last, a plain file): no link.
  fs::path walked = root;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(root, ec))) {
    reason = "the test folder is a symbolic link";
    return std::nullopt;
  }
  for (const fs::path& part : normal) {
    walked /= part;
    const fs::file_status status = fs::symlink_status(walked, ec);
    if (fs::is_symlink(status)) {
      reason = "the path passes through a symbolic link";
      return std::nullopt;
    }
    // Nothing can exist below a missing part, so no link can follow.
    if (!fs::exists(status)) break;
  }
  return root / normal;
}

TestFileDownload::TestFileDownload(fs::path path, std::string url, std::chrono::milliseconds timeout, int retries)
    : m_path(std::move(path)), m_url(std::move(url)), m_timeout(timeout), m_retriesLeft(retries) {}

TestFileDownload::~TestFileDownload() {
  if (m_request && !m_request->isDone()) m_request->Abort();
}

void TestFileDownload::Send() {
  DeleteFile();
  SendAttempt(false);
}

void TestFileDownload::SendAttempt(bool resume) {
  m_request = engine::WebRequest::Get(m_url);
  m_request->SetRequestHeader("Accept-Encoding", "gzip, deflate");
  // The request takes seconds: 1500 ms becomes 1.5.
  m_request->SetTimeout(static_cast<double>(m_timeout.count()) / 1000.0);
  m_request->DownloadToFile(m_path.string(), resume);
  m_request->Send();
}

bool TestFileDownload::Poll() {
  // No request means that the download has ended, or that Send was not called.
  if (!m_request) return true;
  if (!m_request->isDone()) return false;
  const engine::WebRequestResult result = m_request->result();
  if (result == engine::WebRequestResult::Success) {
    m_succeeded = true;
    m_request.reset();
    return true;
  }
  // This text stays after a later attempt succeeds, so the outcome must be read from succeeded().
  m_error = m_request->error().empty() ? std::string(engine::WebRequestResultName(result)) : m_request->error();
  // Only a broken connection is worth another attempt; an HTTP error answer would repeat.
  if (result == engine::WebRequestResult::ConnectionError && m_retriesLeft > 0) {
    --m_retriesLeft;
    // With two retries there are at most three attempts in all.
    SendAttempt(true);
    return false;
  }
  m_request.reset();
  return true;
}

void TestFileDownload::DeleteFile() const {
  std::error_code ignored;
  fs::remove(m_path, ignored);
}

}  // namespace harbor::testinput
