/*
 * Streams a response body into a file across one or more attempts. BeginRequest asks for the bytes
 * after DownloadBytes while ranges are enabled, and StartResponse judges the status. The first
 * body bytes, or the end of an answer without any, make DecideAnswer choose between appending,
 * starting over and dropping the body. Failures are only noted on the way; ReviewResult then turns
 * a success into an error.
 */
#include "net/file_downloader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/log.h"
#include "net/request_support.h"
#include "net/wirekit_manager.h"

namespace harbor::net {

void FileDownloader::Init(std::string path, std::uint64_t messageId, std::string url, std::uint32_t timeout_ms,
                          std::uint32_t retry) {
  HttpRequest::Init(messageId, std::move(url), "GET", timeout_ms, 1.0f, retry);
  Path = std::move(path);
  State = RangeState::Enable;
  m_writeError.clear();
  m_answer = Answer{};
  CloseStream();
  DeleteFile();
}

void FileDownloader::DeleteFile() {
  DownloadBytes = 0;
  std::error_code error;
  // The error_code overload does not throw, and a missing file is no failure here.
  std::filesystem::remove(Path, error);
}

void FileDownloader::BeginRequest() {
  // An attempt cut off mid-body never reached FinishResponse: its file is closed here, and a range
  // the server ignored or refused is not asked for again.
  CloseStream();
  if (State == RangeState::Unavailable || State == RangeState::Error) State = RangeState::Disable;
  m_answer = Answer{};
  if (State == RangeState::Enable) SetRange(DownloadBytes, -1);
}

void FileDownloader::StartResponse() {
  // A 200 to a range request means the server ignored the range and is sending the whole file.
  if (Status == 200 && State == RangeState::Enable) State = RangeState::Unavailable;
  if (Status == 416) State = RangeState::Error;
}

void FileDownloader::CaptureHeader(const std::string& key, const std::string& value) {
  if (key == "content-range") m_answer.contentRange = value;
}

void FileDownloader::DecideAnswer() {
  m_answer.decided = true;
  if (Status == 200) return StartOver();
  // Other statuses open no file, so DownloadBody reads their body and drops it.
  if (Status != 206) return;
  // Only a part that runs to the end of the file and continues it (or begins it again) goes into
  // it; any other would leave wrong bytes behind a successful download.
  const std::optional<ContentRange> range = ParseContentRange(m_answer.contentRange);
  // With 4096 bytes written, "bytes 4096-9999/10000" passes, since 9999 + 1 is the total, and is
  // appended. A negative total passes this check too.
  const bool toTheEnd = range && (range->total < 0 || range->last + 1 == range->total);
  if (toTheEnd && range->first == DownloadBytes) return Open("abe");
  if (toTheEnd && range->first == 0) return StartOver();
  m_answer.rangeError = "Failed to download '" + UrlForMessages(Url) + "': the server sent the range '" +
                        m_answer.contentRange + "' for a file of " + std::to_string(DownloadBytes) + " bytes.";
}

void FileDownloader::StartOver() {
  DeleteFile();
  m_writeError.clear();
  Open("wbe");
}

void FileDownloader::DownloadBody(std::int32_t bytes) {
  if (!m_answer.decided) DecideAnswer();
  for (std::size_t left = static_cast<std::size_t>(bytes); left > 0;) {
    const std::size_t piece = std::min(left, kCopyBytes);
    Reader.Read(Data, 0, piece);
    left -= piece;
    // The piece is read even with no open file, so Reader moves past all the bytes of this call.
    if (!Stream) continue;
    if (std::fwrite(Data.data(), 1, piece, Stream.get()) != piece) {
      m_writeError = "Failed to write '" + Path + "': " + std::strerror(errno) + ".";
      CloseStream();
      continue;
    }
    DownloadBytes += static_cast<std::int64_t>(piece);
  }
}

void FileDownloader::FinishResponse() {
  // An answer without a body is decided here, so an empty 200 still creates the file.
  if (!m_answer.decided) DecideAnswer();
  CloseStream();
  if (State == RangeState::Unavailable || State == RangeState::Error) State = RangeState::Disable;
}

void FileDownloader::FinishRequest() { CloseStream(); }

bool FileDownloader::Recycle() {
  net::WireKitManager* manager = net::WireKitManager::Instance.get();
  if (manager == nullptr) return false;
  manager->FileDownloaderPool.PushTail(this);
  return true;
}

ResultCode FileDownloader::ReviewResult(ResultCode rcode, std::string& msg) {
  if (rcode != ResultCode::Succeeded) return rcode;
  const std::string& failure = !m_writeError.empty() ? m_writeError : m_answer.rangeError;
  if (failure.empty()) return rcode;
  msg = failure;
  return ResultCode::Error;
}

void FileDownloader::Open(const char* mode) {
  Stream.reset(std::fopen(Path.c_str(), mode));
  if (!Stream) m_writeError = "Failed to open '" + Path + "': " + std::strerror(errno) + ".";
}

void FileDownloader::CloseStream() {
  // fclose flushes buffered bytes and can fail even when each fwrite succeeded. release() gives up
  // ownership first, so the deleter does not close the file twice, and an earlier error is kept.
  if (Stream && std::fclose(Stream.release()) != 0 && m_writeError.empty())
    m_writeError = "Failed to write '" + Path + "': " + std::strerror(errno) + ".";
}

}  // namespace harbor::net
