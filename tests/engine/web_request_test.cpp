/*
 * Drives WebRequest against a development server that runs inside the test and serves one
 * 5000-byte file from the fixture's folder. A test may first queue a fault on the CDN service; it
 * then sends a request, waits for its end and checks the result, the status code, the byte counts
 * and the bytes in memory or on disk. The server is started after its service is added, and
 * stopped before the engine fixture is torn down.
 */
#include <filesystem>
#include <fstream>

#include "devserver/cdn_service.h"
#include "devserver/dev_server.h"
#include "engine/file_io.h"
#include "engine/web_request.h"
#include "support/engine_fixture.h"
#include "support/wait.h"

namespace harbor::engine {
namespace {

class WebRequestTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    std::filesystem::create_directories(folder() + "/www");
    // The digits repeat every ten bytes, so a resume at the wrong offset shows up: byte 1234 must
    // be '4'.
    for (int i = 0; i < 5000; ++i) m_body += static_cast<char>('0' + i % 10);
    std::ofstream(folder() + "/www/data.bin", std::ios::binary) << m_body;
    m_cdn = &m_server.Add(std::make_unique<devserver::CdnService>(folder() + "/www", ""));
    ASSERT_TRUE(m_server.Start());
  }
  void TearDown() override {
    m_server.Stop();
    EngineFixture::TearDown();
  }
  // Polls without stepping the engine, so a request has to reach its end without any frames being
  // run.
  void Wait(const WebRequest& request) {
    ASSERT_TRUE(harbor::testing::WaitUntil("the request's end", [&] { return request.isDone(); }));
  }
  std::string Url(const std::string& path) const { return m_server.baseUrl() + path; }

  std::string m_body;
  devserver::DevServer m_server;
  devserver::CdnService* m_cdn = nullptr;
};

TEST_F(WebRequestTest, Get_IntoMemory_IsAwaitedInATask) {
  auto request = WebRequest::Get(Url("/data.bin"));
  request->SetRequestHeader("X-Test", "one");
  // Header names compare without case, so this replaces the first value and one entry remains.
  request->SetRequestHeader("x-test", "two");
  EXPECT_EQ(request->requestHeaders().size(), 1u);
  bool finished = false;
  // The request and the flag are parameters rather than captures because parameters are copied
  // into the coroutine's frame. The shared pointer there keeps the request alive while the task is
  // suspended.
  auto task = [](std::shared_ptr<WebRequest> r, bool* done) -> Task<void> {
    r->Send();
    co_await *r;
    *done = true;
  };
  eng().StartTask(task(request, &finished));
  ASSERT_TRUE(harbor::testing::WaitUntil("the task awaiting the request", [&] { return finished; }, [&] {
    Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  EXPECT_EQ(request->result(), WebRequestResult::Success);
  EXPECT_EQ(request->responseCode(), 200);
  EXPECT_EQ(request->text(), m_body);
  EXPECT_EQ(request->GetResponseHeader("CONTENT-LENGTH").value_or(""), "5000");
  EXPECT_EQ(m_server.requests().back().headers.at("x-test"), "two");
}

TEST_F(WebRequestTest, FileDownload_ResumesFromThePartialFile) {
  const std::string path = folder() + "/out.bin";
  // The temporary stream closes at the end of this statement, so the 1234 bytes are on disk before
  // the request looks at the file. The server then sends the other 3766, and downloadedBytes
  // counts both parts: 5000.
  std::ofstream(path, std::ios::binary) << m_body.substr(0, 1234);
  auto request = WebRequest::Get(Url("/data.bin"));
  request->DownloadToFile(path, true);
  request->Send();
  Wait(*request);
  EXPECT_EQ(request->result(), WebRequestResult::Success);
  EXPECT_EQ(request->responseCode(), 206);
  EXPECT_EQ(request->resumedBytes(), 1234u);
  EXPECT_EQ(request->downloadedBytes(), 5000u);
  EXPECT_EQ(ReadWholeFile(path).value_or(""), m_body);
}

TEST_F(WebRequestTest, ServerIgnoringTheRange_RestartsTheFile) {
  const std::string path = folder() + "/out.bin";
  std::ofstream(path, std::ios::binary) << "stale bytes";
  m_cdn->AddFault({devserver::Fault::Kind::IgnoreRange, "", 0, 0, 0, 1});
  auto request = WebRequest::Get(Url("/data.bin"));
  request->DownloadToFile(path, true);
  request->Send();
  Wait(*request);
  EXPECT_EQ(request->result(), WebRequestResult::Success);
  // The full body arrives from byte 0, so the eleven old bytes must be replaced, not kept as a
  // prefix.
  EXPECT_EQ(request->resumedBytes(), 0u);
  EXPECT_EQ(ReadWholeFile(path).value_or(""), m_body);
}

TEST_F(WebRequestTest, ErrorAnswer_LeavesTheFileAlone) {
  const std::string path = folder() + "/out.bin";
  std::ofstream(path, std::ios::binary) << "kept";
  m_cdn->AddFault({devserver::Fault::Kind::Status, "", 503, 0, 0, 1});
  auto request = WebRequest::Get(Url("/data.bin"));
  request->DownloadToFile(path, true);
  request->Send();
  Wait(*request);
  EXPECT_EQ(request->result(), WebRequestResult::ProtocolError);
  EXPECT_EQ(request->responseCode(), 503);
  EXPECT_EQ(ReadWholeFile(path).value_or(""), "kept");
}

// The server pauses longer than any wait of the test, so only the stall limit or the abort can end
// either request; the server's stop ends the pause.
TEST_F(WebRequestTest, StalledBody_FailsAfterTheStallLimitAndAbortEndsAtOnce) {
  m_cdn->AddFault({devserver::Fault::Kind::Stall, "", 0, 600, 100, 2});
  auto stalled = WebRequest::Get(Url("/data.bin"));
  stalled->SetStallTimeout(1);
  stalled->Send();
  Wait(*stalled);
  EXPECT_EQ(stalled->result(), WebRequestResult::ConnectionError);
  auto aborted = WebRequest::Get(Url("/data.bin"));
  aborted->Send();
  // Waiting for body bytes makes sure the abort hits a transfer in progress. Both requests end as
  // ConnectionError, so the error text is what identifies the abort.
  ASSERT_TRUE(harbor::testing::WaitUntil("the body's first bytes before the pause", [&] { return aborted->downloadedBytes() >= 100; }));
  aborted->Abort();
  Wait(*aborted);
  EXPECT_EQ(aborted->result(), WebRequestResult::ConnectionError);
  EXPECT_EQ(aborted->error(), "Request aborted");
}

TEST_F(WebRequestTest, NonWebScheme_IsRefused) {
  // A refused request must still become done, or a waiting caller would hang.
  auto request = WebRequest::Get("file:///etc/hostname");
  request->Send();
  Wait(*request);
  EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
  EXPECT_TRUE(request->text().empty());
}

}  // namespace
}  // namespace harbor::engine
