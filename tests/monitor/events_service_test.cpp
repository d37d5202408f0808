/*
 * Runs the dev event service behind a real loopback server and checks both its answers and what it
 * keeps. The tests post batches over HTTP, then read the kept batches and counters straight from
 * the service object or through its HTTP control paths. The status tells the cases apart: 200 for
 * a batch kept or already known, 400 for an unreadable one, 409 for an id reused with other
 * records, 422 for a refused record and 500 while failing. Stalled posts run on a second thread,
 * because their answer comes only after a release or a stop.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <future>

#include <rapidjson/document.h>

#include "engine/log.h"
#include "event_server.h"
#include "support/wait.h"

namespace harbor::monitor {
namespace {

// GoogleTest builds a new fixture, and so a new server, for each test; that is why ids can be
// reused between tests and counters compared exactly.
class EventServiceTest : public ::testing::Test {
 protected:
  // An empty messageId sends no Message-Id header at all, which turns off the duplicate check for
  // that batch.
  httplib::Result Post(const std::string& body, const std::string& messageId = "") {
    httplib::Client client(server.baseUrl());
    httplib::Headers headers;
    if (!messageId.empty()) headers.emplace("Message-Id", messageId);
    return client.Post("/dotJSON", headers, body, "application/octet-stream");
  }
  EventServer server;
};

constexpr const char* kBatch = R"({"data":[{"event":"game", "msg":"hi"},{"event":"cserror", "n":3}],"c_time":17,"token":"t"})";

TEST_F(EventServiceTest, Batch_IsParsedKeptAndAnsweredWithSuccess) {
  auto result = Post(kBatch, "12");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  const auto batches = server.service.batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].messageId, 12u);
  EXPECT_EQ(batches[0].cTime, 17);
  EXPECT_EQ(batches[0].token, "t");
  ASSERT_EQ(batches[0].records.size(), 2u);
  EXPECT_EQ(batches[0].records[0].at("msg"), "hi");
  // Values are kept as text: the number 3 in the body is read back as "3".
  EXPECT_EQ(batches[0].records[1].at("n"), "3");
}

TEST_F(EventServiceTest, SameIdAndRecords_CountOnceButADifferentBatchUnderAReusedIdIsRefused) {
  std::vector<std::string> warnings;
  const auto token = engine::Log::threadedHook().Add([&](const std::string& message, const std::string&, engine::LogType type) {
    if (type == engine::LogType::Warning) warnings.push_back(message);
  });
  EXPECT_EQ(Post(kBatch, "7")->status, 200);
  EXPECT_EQ(Post(R"({"data":[{"event":"game", "msg":"hi"},{"event":"cserror", "n":3}],"c_time":99,"token":"t"})", "7")->status, 200)
      << "a re-send (with its own time) is the same batch";
  EXPECT_EQ(server.service.batches().size(), 1u);
  EXPECT_EQ(server.service.duplicateCount(), 1u);
  EXPECT_EQ(Post(R"({"data":[{"msg":"other"}],"c_time":1,"token":"t"})", "7")->status, 409);
  // The hook writes to a local vector by reference, so it has to be removed before that vector
  // goes away.
  engine::Log::threadedHook().Remove(token);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("message id 7"), std::string::npos) << warnings[0];
  EXPECT_EQ(server.service.conflictCount(), 1u);
  EXPECT_EQ(Post(kBatch)->status, 200) << "without an id nothing is deduplicated";
  EXPECT_EQ(Post(kBatch)->status, 200);
  // One batch under id 7 plus two without an id make 3, with two records each, so 6 records; the
  // repeat and the 409 added nothing.
  EXPECT_EQ(server.service.batches().size(), 3u);
  EXPECT_EQ(server.service.recordCount(), 6u);
}

TEST_F(EventServiceTest, BodyThatIsNotUtf8OrHasARefusedRecord_IsRefusedAndNotKept) {
  EXPECT_EQ(Post(std::string(R"({"data":[{"msg":"bad )") + "\xff" + R"("}],"c_time":1,"token":"t"})", "1")->status, 400);
  server.service.SetRefusing("poison");
  // One matching record refuses the whole batch, so "fine" is not kept either and the count of 1
  // below comes from the post under id 3.
  EXPECT_EQ(Post(R"({"data":[{"msg":"fine"},{"msg":"a poison pill"}],"c_time":1,"token":"t"})", "2")->status, 422);
  EXPECT_EQ(Post(R"({"data":[{"msg":"fine"}],"c_time":1,"token":"t"})", "3")->status, 200);
  EXPECT_EQ(server.service.recordCount(), 1u);
}

TEST_F(EventServiceTest, MalformedBodiesAndFailingService_KeepNothing) {
  for (const char* bad : {"", "not json", R"({"data":{},"c_time":1,"token":"t"})", R"({"data":[1],"c_time":1,"token":"t"})",
                          R"({"data":[],"token":"t"})", R"({"data":[],"c_time":1})"})
    EXPECT_EQ(Post(bad)->status, 400) << bad;
  EXPECT_EQ(Post(kBatch, "x1")->status, 400);
  server.service.SetFailing(true);
  EXPECT_EQ(Post(kBatch, "1")->status, 500);
  EXPECT_TRUE(server.service.batches().empty());
  // Refused requests count too: six bad bodies, one bad id and one failure make 8.
  EXPECT_EQ(server.service.requestCount(), 8u);
}

TEST_F(EventServiceTest, StallingService_KeepsTheBatchAndHoldsTheAnswerUntilReleased) {
  server.service.SetStalling(true);
  auto answer = std::async(std::launch::async, [&] { return Post(kBatch, "3"); });
  // Waiting for the request to arrive comes first, or the checks below could run before the
  // service has seen the batch.
  ASSERT_TRUE(server.service.WaitForRequests(1, testing::kPatience));
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_EQ(server.service.batches().size(), 1u);
  // The release has to come before answer.get(), which would otherwise block on the held answer.
  server.service.ReleaseStalled();
  EXPECT_EQ(answer.get()->status, 200);
}

// Another process (a tool, or the lead's boot run) steers the service and reads what it kept.
TEST_F(EventServiceTest, HttpControls_FailAndStallTheServiceAndListTheBatches) {
  httplib::Client control(server.baseUrl());
  const std::string prefix(devserver::EventService::kControlPrefix);
  EXPECT_EQ(control.Post(prefix + "fail", R"({"on": true})", "application/json")->status, 200);
  EXPECT_EQ(Post(kBatch, "5")->status, 500);
  EXPECT_EQ(control.Post(prefix + "fail", R"({"on": false})", "application/json")->status, 200);
  // The failed attempt did not claim id 5, so this post is kept as new and only the next one is a
  // duplicate.
  EXPECT_EQ(Post(kBatch, "5")->status, 200);
  EXPECT_EQ(Post(kBatch, "5")->status, 200);
  EXPECT_EQ(control.Post(prefix + "stall", R"({"on": "yes"})", "application/json")->status, 400);
  EXPECT_EQ(control.Post(prefix + "nothing", "{}", "application/json")->status, 404);

  auto listed = control.Get(prefix + "batches");
  ASSERT_TRUE(listed);
  rapidjson::Document doc;
  doc.Parse(listed->body.c_str());
  ASSERT_TRUE(doc.IsObject()) << listed->body;
  ASSERT_EQ(doc["batches"].Size(), 1u);
  const auto& batch = doc["batches"][0];
  EXPECT_EQ(batch["messageId"].GetUint64(), 5u);
  EXPECT_EQ(batch["c_time"].GetInt64(), 17);
  EXPECT_STREQ(batch["records"][0]["msg"].GetString(), "hi");
  EXPECT_EQ(doc["duplicates"].GetUint64(), 1u);
  EXPECT_EQ(doc["conflicts"].GetUint64(), 0u);
  // Only the three batch posts are counted, not the calls to the control paths.
  EXPECT_EQ(doc["requests"].GetUint64(), 3u);

  EXPECT_EQ(control.Post(prefix + "stall", R"({"on": true})", "application/json")->status, 200);
  auto answer = std::async(std::launch::async, [&] { return Post(kBatch, "6"); });
  // The count includes the three earlier posts, so 4 means the stalled one has arrived; stopping
  // sooner could cut it off before the service had it.
  ASSERT_TRUE(server.service.WaitForRequests(4, testing::kPatience));
  server.backend().Stop();
  EXPECT_EQ(answer.get()->status, 200) << "stopping the backend ends a stalled answer";
}

}  // namespace
}  // namespace harbor::monitor
