// Signed and general UDP requests against the dev backend's UDP endpoint, and datagrams that answer
// no request.
#include <gtest/gtest.h>

#include <string>

#include "devserver/api_service.h"
#include "net_test_support.h"

namespace harbor::net::testing {
namespace {

using net::ResultCode;

std::string Text(const net::BufferBlock& block) { return block.GetString(); }

class ApiUdpTest : public NetFixture {
 protected:
  // The endpoint is started first because the manager's channel address needs its port. A fatal
  // failure here makes gtest skip the test body, so no test runs with a null m_manager.
  void SetUp() override {
    NetFixture::SetUp();
    ASSERT_TRUE(m_api.StartUdp());
    m_manager = &StartManager({}, "udp://127.0.0.1:" + std::to_string(m_api.udpPort()));
  }

  // A signed datagram in the backend's layout: id, user id, body.
  ApiServerUdpRequest* SignedRequest(std::uint64_t user, const std::string& body, std::uint32_t timeoutMs = 2000) {
    // For "ping" this writes 8 bytes of message id, 8 of user id and 4 of body. BodyLength counts
    // only those last 4 and has to match what was written, or the backend rejects the datagram.
    ApiServerUdpRequest* request = m_manager->CreateApiServerUdpRequest(user, kApiUdp, timeoutMs, 0);
    BufferBlockWriter* writer = m_manager->CreateBufferBlockWriter(&request->ReqDatagram);
    writer->writeMessageId(request->MessageId);
    writer->writeMessageId(user);
    writer->write(std::vector<std::uint8_t>(body.begin(), body.end()));
    // The writer is borrowed from the manager and goes back as soon as the datagram is filled.
    m_manager->ReleaseBufferBlockWriter(writer);
    request->BodyLength = static_cast<std::int32_t>(body.size());
    return request;
  }

  devserver::ApiService m_api{TestKeys()};
  WireKitManager* m_manager = nullptr;
};

TEST_F(ApiUdpTest, SignedDatagram_IsAcceptedAndReplyMatchedById) {
  ApiServerUdpRequest* request = SignedRequest(99, "ping");
  std::string reply;
  int calls = 0;
  request->SetCallback([&] {
    ++calls;
    // The reply starts with the request's own 8-byte id, which is how it was matched; what is left
    // after it is "OKping".
    BufferBlockReader* reader = m_manager->CreateBufferBlockReader(&request->RespDatagram);
    EXPECT_EQ(reader->readMessageId(), request->MessageId);
    // Asking for exactly what is left stays within the block, so the optional result holds a value
    // and can be dereferenced.
    const auto rest = reader->read(reader->GetLeftLength());
    reply.assign(rest->begin(), rest->end());
    m_manager->ReleaseBufferBlockReader(reader);
  });
  request->Send();
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  PumpFor(30ms);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(request->Rcode, ResultCode::Succeeded) << request->ErrorMsg;
  EXPECT_EQ(reply, "OKping");
  EXPECT_EQ(m_api.acceptedDatagrams(), 1);
  EXPECT_EQ(m_manager->ApiServerUdpRequestPool.GetTail(), request);
}

TEST_F(ApiUdpTest, ResendFromCallback_SendsTheSameSignedDatagram) {
  ApiServerUdpRequest* request = SignedRequest(5, "twice");
  int calls = 0;
  std::vector<std::string> replies;
  request->SetCallback([&] {
    ++calls;
    // Skips the 8-byte id in front of the backend's text.
    replies.push_back(Text(request->RespDatagram).substr(8));
    if (calls == 1) {
      // As with HTTP, the object must be retained before it is sent again from its own callback;
      // it is back in the pool only after the second reply.
      request->Retain();
      request->Send();
    }
  });
  request->Send();
  ASSERT_TRUE(PumpUntil([&] { return calls == 2; }));
  PumpFor(30ms);
  EXPECT_EQ(replies, (std::vector<std::string>{"OKtwice", "OKtwice"}));
  EXPECT_EQ(m_api.acceptedDatagrams(), 2);
  EXPECT_EQ(m_manager->ApiServerUdpRequestPool.GetTail(), request);
}

TEST_F(ApiUdpTest, WrongBodyLength_IsRejectedByTheBackend) {
  ApiServerUdpRequest* request = SignedRequest(5, "body");
  // The body has 4 bytes but the request claims 3. The backend still answers under the same id, so
  // the owner gets a reply and no timeout.
  request->BodyLength = 3;
  int calls = 0;
  std::string reply;
  request->SetCallback([&] {
    ++calls;
    reply = Text(request->RespDatagram);
  });
  request->Send();
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  // substr(8) throws on a shorter string, so the length is asserted first.
  ASSERT_GE(reply.size(), 8u);
  EXPECT_EQ(reply.substr(8), "BAD-DIGEST");
  EXPECT_EQ(m_api.rejectedDatagrams(), 1);
}

// With a 100 ms timeout and one retry, two attempts go unanswered before the callback runs, once,
// with Timeout.
TEST_F(ApiUdpTest, NoReply_TimesOutAfterRetries) {
  GeneralUdpRequest* request = m_manager->CreateGeneralUdpRequest(kApiUdp, 100, 1);
  request->ReqDatagram.SetData("short");  // under the backend's minimum: no reply
  int calls = 0;
  request->SetCallback([&] { ++calls; });
  request->Send();
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  PumpFor(30ms);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(request->Rcode, ResultCode::Timeout);
  EXPECT_EQ(request->MaxRetry, 1u);
}

TEST_F(ApiUdpTest, UnsolicitedDatagrams_ReachChannelThenGlobalHandler) {
  std::vector<std::string> channel;
  std::vector<std::string> global;
  m_manager->SetChannelUdpDatagramHandler(kApiUdp, [&](BufferBlock& datagram) { channel.push_back(Text(datagram)); });
  m_manager->SetGlobalUdpDatagramHandler([&](BufferBlock& datagram) { global.push_back(Text(datagram)); });
  // A request first, so that the backend knows where to push.
  ApiServerUdpRequest* request = SignedRequest(1, "hi");
  int calls = 0;
  request->SetCallback([&] { ++calls; });
  request->Send();
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  // Eight 0x7F bytes form an id that no pending request has, so the datagram counts as
  // unsolicited.
  const std::string unknownId = std::string("\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F", 8) + "news";
  ASSERT_TRUE(m_api.PushDatagram(unknownId));
  ASSERT_TRUE(m_api.PushDatagram("tiny"));  // shorter than an id: id 0
  ASSERT_TRUE(PumpUntil([&] { return channel.size() == 2; }));
  EXPECT_EQ(channel, (std::vector<std::string>{unknownId, "tiny"}));
  // The channel's handler took both datagrams, and the global one is not called in addition.
  EXPECT_TRUE(global.empty());
  EXPECT_EQ(BufferBlock().Bytes, net::UdpHandler::Datagram.Bytes);  // emptied after each call
}

// Unlike an HTTP request, a UDP request still runs its callback when the manager goes away. The
// backend does not answer "short", so the request is still open at that point, and starting from
// Unknown makes a callback that never ran fail the check.
TEST_F(ApiUdpTest, ManagerDestroyedInFlight_StillCallsUdpOwnerWithAbort) {
  GeneralUdpRequest* request = m_manager->CreateGeneralUdpRequest(kApiUdp, 0, 0);
  request->ReqDatagram.SetData("short");
  ResultCode seen = ResultCode::Unknown;
  request->SetCallback([&] { seen = request->Rcode; });
  request->Send();
  PumpFor(30ms);
  eng().Destroy(&m_manager->sceneObject());
  Step();
  EXPECT_EQ(seen, ResultCode::Abort);
}

}  // namespace
}  // namespace harbor::net::testing
