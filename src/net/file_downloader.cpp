#include "net/file_downloader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/log.h"
#include "net/wirekit_manager.h"

namespace harbor::net {

void FileDownloader::Init(std::string path, std::uint64_t messageId, std::string url, std::uint32_t timeout_ms,
                          std::uint32_t retry) {
  HttpRequest::Init(messageId, std::move(url), "GET", timeout_ms, 1.0f, retry);
  Path = std::move(path);
  State = RangeState::Enable;
  m_writeError.clear();
  CloseStream();
  DeleteFile();
}

void FileDownloader::DeleteFile() {
  DownloadBytes = 0;
  std::error_code error;
  std::filesystem::remove(Path, error);
}

void FileDownloader::BeginRequest() {
  // An attempt cut off mid-body never reached FinishResponse: its file is closed here.
  CloseStream();
  if (State == RangeState::Enable) SetRange(DownloadBytes, -1);
}

void FileDownloader::StartResponse() {
  switch (Status) {
    case 200:
      if (State == RangeState::Enable) State = RangeState::Unavailable;
      DeleteFile();
      m_writeError.clear();
      Open("wbe");
      break;
    case 206:
      Open("abe");
      break;
    case 416:
      State = RangeState::Error;
      break;
    default:
      break;
  }
}

void FileDownloader::DownloadBody(std::int32_t bytes) {
  for (std::size_t left = static_cast<std::size_t>(bytes); left > 0;) {
    const std::size_t piece = std::min(left, kCopyBytes);
    Reader.Read(Data, 0, piece);
    left -= piece;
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
  if (rcode != ResultCode::Succeeded || m_writeError.empty()) return rcode;
  msg = m_writeError;
  return ResultCode::Error;
}

void FileDownloader::Open(const char* mode) {
  Stream.reset(std::fopen(Path.c_str(), mode));
  if (!Stream) m_writeError = "Failed to open '" + Path + "': " + std::strerror(errno) + ".";
}

void FileDownloader::CloseStream() {
  if (Stream && std::fclose(Stream.release()) != 0 && m_writeError.empty())
    m_writeError = "Failed to write '" + Path + "': " + std::strerror(errno) + ".";
}

}  // namespace harbor::net
