// FileDownloader against the dev backend's file endpoint: ranges on retries, servers that ignore or
// refuse them, and answers that write no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "devserver/api_service.h"
#include "net_test_support.h"

namespace harbor::net::testing {
namespace {

using net::RangeState;
using net::ResultCode;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string Pattern(std::size_t bytes) {
  std::string text(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

class FileDownloaderTest : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    m_api.AddFile("pack.bin", m_content);
    m_api.Mount(m_server.server());
    m_server.Start();
    m_manager = &StartManager();
    m_path = folder() + "/pack.bin";
  }

  FileDownloader* Download(std::uint32_t retry, bool disableRange = false) {
    FileDownloader* downloader =
        m_manager->CreateFileDownloader(m_path, m_server.base() + "/download/pack.bin", 3000, retry);
    if (disableRange) downloader->DisableRange();
    int calls = 0;
    downloader->SetCallback([&] { ++calls; });
    downloader->Send();
    EXPECT_TRUE(PumpUntil([&] { return calls > 0; }));
    PumpFor(20ms);
    EXPECT_EQ(calls, 1);
    return downloader;
  }

  std::vector<std::string> Ranges() {
    std::vector<std::string> ranges;
    for (const devserver::DownloadRecord& record : m_api.downloads()) ranges.push_back(record.range);
    return ranges;
  }

  const std::string m_content = Pattern(5000);
  devserver::ApiService m_api{TestKeys()};
  LoopbackServer m_server;
  WireKitManager* m_manager = nullptr;
  std::string m_path;
};

TEST_F(FileDownloaderTest, CutOffTransfer_RetriesWithRangeAndAppends) {
  m_api.AddFault({devserver::DownloadFault::Kind::CutShort, "pack", 300, 1});
  FileDownloader* downloader = Download(2);
  EXPECT_EQ(downloader->Rcode, ResultCode::Succeeded) << downloader->ErrorMsg;
  EXPECT_EQ(downloader->Status, 206);
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"bytes=0-", "bytes=300-"}));
  EXPECT_EQ(ReadFile(m_path), m_content);
  EXPECT_EQ(downloader->DownloadBytes, 5000);
  EXPECT_EQ(m_manager->FileDownloaderPool.GetTail(), downloader);
}

TEST_F(FileDownloaderTest, ServerIgnoringRanges_RewritesFileAndStopsAskingForRanges) {
  m_api.AddFault({devserver::DownloadFault::Kind::IgnoreRange, "pack", 0, -1});
  m_api.AddFault({devserver::DownloadFault::Kind::CutShort, "pack", 300, 1});
  FileDownloader* downloader = Download(2);
  EXPECT_EQ(downloader->Rcode, ResultCode::Succeeded) << downloader->ErrorMsg;
  EXPECT_EQ(downloader->Status, 200);
  EXPECT_EQ(downloader->State, RangeState::Disable);
  EXPECT_EQ(Ranges().front(), "bytes=0-");
  EXPECT_EQ(ReadFile(m_path), m_content);
}

TEST_F(FileDownloaderTest, DisabledRange_SendsNoRangeHeader) {
  FileDownloader* downloader = Download(0, true);
  EXPECT_EQ(downloader->Rcode, ResultCode::Succeeded);
  EXPECT_EQ(Ranges(), (std::vector<std::string>{""}));
  EXPECT_EQ(ReadFile(m_path), m_content);
}

TEST_F(FileDownloaderTest, MissingFile_WritesNothingAndCompletesNot2xx) {
  FileDownloader* downloader =
      m_manager->CreateFileDownloader(m_path, m_server.base() + "/download/none.bin", 3000, 0);
  int calls = 0;
  downloader->SetCallback([&] { ++calls; });
  downloader->Send();
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  EXPECT_EQ(downloader->Rcode, ResultCode::Not2xx);
  EXPECT_EQ(downloader->Status, 404);
  EXPECT_FALSE(std::filesystem::exists(m_path));
}

TEST_F(FileDownloaderTest, UnsatisfiableRange_Gets416AndDisablesRanges) {
  FileDownloader* downloader =
      m_manager->CreateFileDownloader(m_path, m_server.base() + "/download/pack.bin", 3000, 0);
  downloader->DownloadBytes = 9000;  // as if a larger file had been half written
  int calls = 0;
  downloader->SetCallback([&] { ++calls; });
  downloader->Send();
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  EXPECT_EQ(downloader->Rcode, ResultCode::Not2xx);
  EXPECT_EQ(downloader->Status, 416);
  EXPECT_EQ(downloader->State, RangeState::Disable);
  EXPECT_FALSE(std::filesystem::exists(m_path));
}

TEST_F(FileDownloaderTest, UnwritableDestination_FailsInsteadOfSucceeding) {
  m_path = folder() + "/no-such-folder/pack.bin";
  FileDownloader* downloader = Download(0);
  EXPECT_EQ(downloader->Rcode, ResultCode::Error);
  EXPECT_NE(downloader->ErrorMsg.find("Failed to open"), std::string::npos);
}

TEST_F(FileDownloaderTest, Init_DeletesAnEarlierFile) {
  { std::ofstream(m_path) << "stale"; }
  FileDownloader* downloader = m_manager->CreateFileDownloader(m_path, m_server.base() + "/download/pack.bin", 3000, 0);
  EXPECT_FALSE(std::filesystem::exists(m_path));
  EXPECT_EQ(downloader->DownloadBytes, 0);
  m_manager->ReleaseFileDownloader(downloader);
}

}  // namespace
}  // namespace harbor::net::testing
