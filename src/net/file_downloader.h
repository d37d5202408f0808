// FileDownloader: a pooled HTTP GET that writes the response body straight into a file and, when the
// library retries, asks only for the remainder with a byte-range request instead of starting over.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "net/http_request.h"
#include "util/list/slist_node.h"

namespace harbor::net {

enum class RangeState : std::int32_t { Enable = 0, Disable = 1, Unavailable = 2, Error = 3 };

class FileDownloader : public HttpRequest, public list::SlistNode<FileDownloader> {
 public:
  static constexpr std::size_t kCopyBytes = 1024;

  static FileDownloader* New() { return Own(new FileDownloader()); }

  // A GET of `url` into `path`, starting from an empty file with ranges enabled.
  void Init(std::string path, std::uint64_t messageId, std::string url, std::uint32_t timeout_ms, std::uint32_t retry);
  // Forgets the bytes written and deletes the file when it exists.
  void DeleteFile();
  // For servers that must never get a range request; call before Send.
  void DisableRange() { State = RangeState::Disable; }

  std::string Path;
  std::int64_t DownloadBytes = 0;
  RangeState State = RangeState::Enable;
  std::vector<std::uint8_t> Data;

 protected:
  FileDownloader() : Data(kCopyBytes) {}

  void PrepareRequest() override {}
  void BeginRequest() override;
  void ResetRequest() override {}
  void FinishRequest() override;
  void StartResponse() override;
  void CaptureHeader(const std::string& key, const std::string& value) override;
  void DownloadBody(std::int32_t bytes) override;
  void FinishResponse() override;
  bool Recycle() override;
  ResultCode ReviewResult(ResultCode rcode, std::string& msg) override;

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  // What the current attempt's answer is, learnt from its status and headers.
  struct Answer {
    bool decided = false;       // the file was opened for it (or its body dropped)
    std::string contentRange;   // of a 206
    std::string rangeError;     // why its bytes cannot go into the file
  };

  // At the first body byte (or the end of a bodiless answer), once every header is known.
  void DecideAnswer();
  void StartOver();
  void Open(const char* mode);
  void CloseStream();

  std::unique_ptr<std::FILE, FileCloser> Stream;
  std::string m_writeError;  // why bytes of this download did not reach the file
  Answer m_answer;
};

}  // namespace harbor::net
