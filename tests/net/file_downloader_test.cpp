// FileDownloader against the dev backend's file endpoint: ranges on retries, servers that ignore or
// refuse them, and answers that write no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "devserver/api_service.h"
#include "net_test_support.h"
#include "support/scripted_http_server.h"

namespace harbor::net::testing {
namespace {

using harbor::testing::ReceivedRequest;
using harbor::testing::ScriptedHttpServer;
using harbor::testing::ScriptedReply;
using net::RangeState;
using net::ResultCode;

// A file that can't be opened reads as an empty string, the same as an empty file, so tests that
// expect no file ask the filesystem instead.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The alphabet repeats every 26 bytes, so bytes written at a wrong offset show up unless the shift
// is a multiple of 26. Byte 700 is 'y' (700 % 26 = 24) and byte 1000 is 'm' (1000 % 26 = 12).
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

  // Sends one download of pack.bin and pumps frames until its callback runs. The returned
  // downloader has completed and gone back to the manager's pool by then, so read its fields
  // before asking the manager for another one.
  FileDownloader* Download(std::uint32_t retry, bool disableRange = false) {
    FileDownloader* downloader =
        m_manager->CreateFileDownloader(m_path, m_server.base() + "/download/pack.bin", 3000, retry);
    if (disableRange) downloader->DisableRange();
    int calls = 0;
    downloader->SetCallback([&] { ++calls; });
    downloader->Send();
    EXPECT_TRUE(PumpUntil([&] { return calls > 0; }));
    // Extra frames give a second callback time to arrive; without them the count below could miss
    // a completion that is reported twice.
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
  // The first answer breaks off after 300 bytes; the fault is then used up, and the retry asks for
  // the rest from byte 300.
  m_api.AddFault({devserver::DownloadFault::Kind::CutShort, "pack", 300, 1});
  FileDownloader* downloader = Download(2);
  EXPECT_EQ(downloader->Rcode, ResultCode::Succeeded) << downloader->ErrorMsg;
  EXPECT_EQ(downloader->Status, 206);
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"bytes=0-", "bytes=300-"}));
  EXPECT_EQ(ReadFile(m_path), m_content);
  // Counts the whole file over both attempts, 300 + 4700, not just the last answer.
  EXPECT_EQ(downloader->DownloadBytes, 5000);
  // Completion alone puts the downloader back in the pool; the test never releases it.
  EXPECT_EQ(m_manager->FileDownloaderPool.GetTail(), downloader);
}

TEST_F(FileDownloaderTest, ServerIgnoringRanges_RewritesFileAndStopsAskingForRanges) {
  m_api.AddFault({devserver::DownloadFault::Kind::IgnoreRange, "pack", 0, -1});
  m_api.AddFault({devserver::DownloadFault::Kind::CutShort, "pack", 300, 1});
  FileDownloader* downloader = Download(2);
  EXPECT_EQ(downloader->Rcode, ResultCode::Succeeded) << downloader->ErrorMsg;
  EXPECT_EQ(downloader->Status, 200);
  // A 200 answer to a ranged request shows that the server doesn't honour ranges, so the
  // downloader gives them up for itself.
  EXPECT_EQ(downloader->State, RangeState::Disable);
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"bytes=0-"}));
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
  // Has to be set between creation, which starts it at 0, and Send, which takes the range start
  // from it. 9000 lies past the end of the 5000-byte file, so the server answers 416.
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
  // Download() hands m_path to the new downloader, so the path has to change first. The server can
  // deliver the file; only the local open fails, which gives Error rather than Not2xx.
  m_path = folder() + "/no-such-folder/pack.bin";
  FileDownloader* downloader = Download(0);
  EXPECT_EQ(downloader->Rcode, ResultCode::Error);
  EXPECT_NE(downloader->ErrorMsg.find("Failed to open"), std::string::npos);
}

TEST_F(FileDownloaderTest, Init_DeletesAnEarlierFile) {
  { std::ofstream(m_path) << "stale"; }
  FileDownloader* downloader = m_manager->CreateFileDownloader(m_path, m_server.base() + "/download/pack.bin", 3000, 0);
  // The old file goes at creation, before Send, so bytes from an earlier download can't be mixed
  // with new ones.
  EXPECT_FALSE(std::filesystem::exists(m_path));
  EXPECT_EQ(downloader->DownloadBytes, 0);
  // Never sent, so no completion will return it to the pool.
  m_manager->ReleaseFileDownloader(downloader);
}

// Two hosts behind one channel, so each retry goes to the other one; each answers from a script.
class DownloadHostsTest : public NetFixture {
 protected:
  // What a host does with the request of one attempt (0 = first).
  using HostScript = std::function<ScriptedReply(const ReceivedRequest&, std::size_t attempt)>;

  void SetUp() override {
    NetFixture::SetUp();
    m_manager = &StartManager();
    m_path = folder() + "/pack.bin";
  }

  // Both ends are inclusive, as in the Content-Range header, hence the + 1: Part(700, 3999)
  // carries 3300 bytes. The total after the slash is the full size even when the part stops short.
  static ScriptedReply Part(std::size_t first, std::size_t last, const std::string& content) {
    ScriptedReply reply;
    reply.status = 206;
    reply.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                  std::to_string(content.size())});
    reply.body = content.substr(first, last - first + 1);
    return reply;
  }
  static ScriptedReply Whole(const std::string& content) {
    ScriptedReply reply;
    reply.body = content;
    return reply;
  }
  static ScriptedReply Cut(ScriptedReply reply, std::size_t bytes) {
    reply.cutAfter = bytes;
    return reply;
  }

  const std::string m_content = Pattern(5000);
  WireKitManager* m_manager = nullptr;
  std::string m_path;
};

// The retry's answer has to agree with what is already on disk. After 700 bytes, a part from 0 is
// accepted, a part from 1000 would leave bytes 700 to 999 missing, and one ending at 3999 lacks
// the last 1000 bytes; the latter two must end in Error.
TEST_F(DownloadHostsTest, MisbehavingHosts_GiveTheFileByteForByteOrAFailure) {
  const std::string& content = m_content;
  const auto honour = [&](const ReceivedRequest& request, std::size_t) { return harbor::testing::ServeFile(request, content); };
  const auto whole = [&](const ReceivedRequest&, std::size_t) { return Whole(content); };
  struct Case {
    const char* name;
    HostScript first;   // the first attempt's host
    HostScript second;  // the retry's host
    // nullopt means a request without a Range header: once a host has answered with the whole
    // file, the retry starts over without ranges. A list of one entry means no retry took place.
    std::vector<std::optional<std::string>> ranges;  // what each attempt asked for
    bool succeeds;  // else the download fails; it never reports wrong bytes as success
  } cases[] = {
      {"cut, then resumed",
       [&](const ReceivedRequest& r, std::size_t) { return Cut(harbor::testing::ServeFile(r, content), 700); }, honour,
       {"bytes=0-", "bytes=700-"}, true},
      {"ignores ranges and cut, other host ignores ranges too",
       [&](const ReceivedRequest&, std::size_t) { return Cut(Whole(content), 700); }, whole, {"bytes=0-", std::nullopt},
       true},
      {"ignores ranges and cut, other host honours them",
       [&](const ReceivedRequest&, std::size_t) { return Cut(Whole(content), 700); }, honour, {"bytes=0-", std::nullopt},
       true},
      {"cut, other host answers the part from the start",
       [&](const ReceivedRequest& r, std::size_t) { return Cut(harbor::testing::ServeFile(r, content), 700); },
       [&](const ReceivedRequest&, std::size_t) { return Part(0, 4999, content); }, {"bytes=0-", "bytes=700-"}, true},
      {"cut, other host answers a part at the wrong offset",
       [&](const ReceivedRequest& r, std::size_t) { return Cut(harbor::testing::ServeFile(r, content), 700); },
       [&](const ReceivedRequest&, std::size_t) { return Part(1000, 4999, content); }, {"bytes=0-", "bytes=700-"},
       false},
      {"cut, other host answers a part that stops short",
       [&](const ReceivedRequest& r, std::size_t) { return Cut(harbor::testing::ServeFile(r, content), 700); },
       [&](const ReceivedRequest&, std::size_t) { return Part(700, 3999, content); }, {"bytes=0-", "bytes=700-"}, false},
      {"a part without Content-Range",
       [&](const ReceivedRequest&, std::size_t) {
         // Without Content-Range the downloader can't tell where the bytes belong, so it fails at
         // once although the body is complete and a retry is left.
         ScriptedReply reply = Whole(content);
         reply.status = 206;
         return reply;
       },
       honour, {"bytes=0-"}, false},
  };
  for (const Case& c : cases) {
    ScriptedHttpServer first([&](const ReceivedRequest& r, std::size_t i) { return c.first(r, i); });
    ScriptedHttpServer second([&](const ReceivedRequest& r, std::size_t i) { return c.second(r, i); });
    // A fresh channel: the first attempt goes to the first host, the retry to the second.
    const std::string hosts[] = {first.base(), second.base()};
    const char* urls[] = {hosts[0].c_str(), hosts[1].c_str()};
    ASSERT_TRUE(wirekit_load_channel_config_array(kApiHttp, urls, 2));
    // One retry, so at most two attempts, one per host. The cases share m_path, which works
    // because creating a downloader deletes the file left by the case before.
    FileDownloader* downloader = m_manager->CreateFileDownloader(m_path, std::string(kApiHttp) + "/pack.bin", 20000, 1);
    bool done = false;
    ResultCode rcode = ResultCode::Unknown;
    std::string error;
    downloader->SetCallback([&] {
      // Copied inside the callback, while the downloader still holds this download's result;
      // afterwards it belongs to the pool again.
      done = true;
      rcode = downloader->Rcode;
      error = downloader->ErrorMsg;
    });
    downloader->Send();
    ASSERT_TRUE(PumpUntil([&] { return done; }, 60s)) << c.name << ": waited for the download to complete";
    std::vector<std::optional<std::string>> ranges;
    for (const auto* host : {&first, &second})
      for (const ReceivedRequest& request : host->received()) ranges.push_back(request.header("Range"));
    EXPECT_EQ(ranges, c.ranges) << c.name;
    if (c.succeeds) {
      EXPECT_EQ(rcode, ResultCode::Succeeded) << c.name << ": " << error;
      const std::string written = ReadFile(m_path);
      EXPECT_TRUE(written == content) << c.name << ": " << written.size() << " bytes on disk";
    } else {
      EXPECT_EQ(rcode, ResultCode::Error) << c.name;
      // Checks the reason too, so a failed connection or a timeout can't pass for a detected range
      // mismatch.
      EXPECT_NE(error.find("the server sent the range"), std::string::npos) << c.name << ": " << error;
    }
  }
}

}  // namespace
}  // namespace harbor::net::testing
