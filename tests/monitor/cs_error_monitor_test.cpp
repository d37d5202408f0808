/*
 * Drives the error monitor from log call to delivered record, with a local event service that can
 * be told to fail, stall or refuse. Log errors and SendBIInfo calls queue records; a normal send
 * takes the head of the queue on a frame count, while pause, quit and destruction force out what
 * is queued as one batch. A sent batch stays in the preferences under its id until the service
 * acknowledges it. StartEngine followed by CreateMonitor plays a relaunch over the same
 * preferences, and service modes are set before the send they should affect.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <map>
#include <set>

#include "boot/boot_screens.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "monitor_fixture.h"

namespace harbor::monitor {
namespace {

using engine::Log;

// Wall-clock seconds since the epoch; the tests compare with a tolerance of 5 to allow for the
// time a run takes.
long long Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class CSErrorMonitorTest : public MonitorFixture {};

TEST_F(CSErrorMonitorTest, WarningsLogLinesAndIgnoredPrefixes_NeverBecomeRecords) {
  CreateMonitor();
  monitor().AddLogIgnorePrefix("[Noise]");
  // Every text starts with the empty string, so an empty prefix must be disregarded or the two
  // records expected below would be swallowed.
  monitor().AddLogIgnorePrefix("");
  Log::Warning("a warning");
  Log::Info("a log line");
  // These two are logged as errors and the test adds no prefix for them, yet they must not become
  // records.
  Log::Error("[EGL] context lost");
  Log::Error("HTTP/1.1 404 Not Found: /x");
  Log::Exception("[Noise] ignored");
  EXPECT_EQ(QueuedRecords(), 0u);
  EXPECT_FALSE(monitor().hasError());
  Log::Assert("assertion failed");
  Log::Exception("exception thrown");
  EXPECT_EQ(QueuedRecords(), 2u);
  EXPECT_TRUE(monitor().hasError());
}

TEST_F(CSErrorMonitorTest, OneErrorText_IsReportedElevenTimesUntilResetDatas) {
  CreateMonitor();
  // The limit counts per text: of 12 equal errors 11 are queued, and a different text still gets
  // through as the twelfth record.
  for (int i = 0; i < 12; ++i) Log::Error("same error");
  EXPECT_EQ(QueuedRecords(), 11u);
  Log::Error("another error");
  EXPECT_EQ(QueuedRecords(), 12u);
  // Clears the per-text counts and the error flag but leaves the queue alone, so the repeated text
  // becomes record 13.
  monitor().ResetDatas();
  EXPECT_FALSE(monitor().hasError());
  Log::Error("same error");
  EXPECT_EQ(QueuedRecords(), 13u);
}

TEST_F(CSErrorMonitorTest, Records_CarryTheEventFieldsAsStringsInTheRecordFormat) {
  eng().prefs().SetInt(boot::ProjectConfig::UserIdKey, 777);
  eng().prefs().SetInt(CSErrorMonitor::BIMsgIdKey, 9);
  CreateMonitor();
  monitor().SendBIInfo("game", "start", "island", "hello \"world\"\n");
  monitor().SendBIInfo("game", "", "", "second");
  Log::Write(engine::LogType::Error, "native failure", "at frame()");
  Log::Error("LuaException: attempt to index nil");
  const auto batches = monitor().QueuedBatches();
  ASSERT_EQ(batches.size(), 4u);
  const std::string& first = batches[0].messageList.at(0);
  // Compares the raw text, because parsing would hide the order of the fields and the space after
  // the comma.
  EXPECT_TRUE(first.starts_with(R"({"token":")" + boot::ProjectConfig::GAME_TOKEN + R"(", "channelid":"60", )")) << first;
  auto record = Parse(first);
  // Numbers travel as strings too. The user id and bi_id come from the preferences set at the top,
  // and cs_time is 0 because no server time has been set.
  const std::pair<const char*, std::string> fields[] = {
      {"channelid", "60"},   {"env", "1"},        {"event", "game"},      {"action", "start"},
      {"scene", "island"},   {"msg", "hello \"world\"\n"},                {"userid", "777"},
      {"cs_time", "0"},      {"bi_id", "9"},      {"network", "2"},       {"app_version", boot::ProjectConfig::CLIENT_CODE_VERSION()},
  };
  for (const auto& [key, value] : fields) {
    ASSERT_TRUE(record.HasMember(key) && record[key].IsString()) << key;
    EXPECT_EQ(record[key].GetString(), value) << key;
  }
  EXPECT_NEAR(std::stoll(record["client_time"].GetString()), Now(), 5);
  auto second = Parse(batches[1].messageList.at(0));
  // An empty action or scene is left out of the record instead of being sent as an empty string.
  EXPECT_FALSE(second.HasMember("action"));
  EXPECT_FALSE(second.HasMember("scene"));
  // Message and stack are joined by a line break. A text starting with LuaException gets the [Lua]
  // mark and, having no stack, no trailing break either.
  EXPECT_STREQ(Parse(batches[2].messageList.at(0))["msg"].GetString(), "native failure\nat frame()");
  EXPECT_STREQ(Parse(batches[2].messageList.at(0))["event"].GetString(), "cserror");
  EXPECT_STREQ(Parse(batches[3].messageList.at(0))["msg"].GetString(), "[Lua]LuaException: attempt to index nil");
  // A user id set on the monitor takes precedence over the 777 in the preferences.
  monitor().userId = 31;
  monitor().SendBIInfo("game", "", "", "with user");
  EXPECT_STREQ(Parse(monitor().QueuedBatches().back().messageList.at(0))["userid"].GetString(), "31");
}

TEST_F(CSErrorMonitorTest, TestMode_EnvFollowsTheSelectedServerAndBodiesAreKept) {
  boot::ProjectConfig::IS_TEST_MODE = true;
  CreateMonitor();
  // In test mode env depends on the server name: 2 for staging, 1 for prod and 0 for the third
  // name.
  const std::pair<const char*, const char*> servers[] = {{"staging", "2"}, {"prod", "1"}, {"pebble-test-01", "0"}};
  for (const auto& [server, env] : servers) {
    eng().prefs().SetString(CSErrorMonitor::SelectedServerKey, server);
    monitor().SendBIInfo("game", "", "", server);
    EXPECT_STREQ(Parse(monitor().QueuedBatches().back().messageList.at(0))["env"].GetString(), env) << server;
  }
  // Starts a normal send at once, without waiting for the frame count; the kept text can be read
  // when the exchange is over.
  monitor().TrySendBI(false);
  ASSERT_TRUE(StepUntil([&] { return !monitor().isSending; }));
  const std::string& kept = monitor().TestCacheSendErrorLog();
  EXPECT_TRUE(kept.starts_with("\n------------割以永治-------------\n")) << kept;
  EXPECT_NE(kept.find("->{\"data\":[{\"token\""), std::string::npos) << kept;
}

TEST_F(CSErrorMonitorTest, NormalSend_TriesTheHeadEveryThirtyFirstFrameAndKeepsItUntilSuccess) {
  CreateMonitor();
  // Starting the count at zero makes the arithmetic exact: 30 frames send nothing and the next one
  // starts the first attempt.
  monitor().frameCount = 0;
  monitor().SendBIInfo("game", "a", "", "first");
  monitor().SendBIInfo("game", "b", "", "second");
  Step(30);
  EXPECT_EQ(server.service.requestCount(), 0u);
  Step();
  // No further attempt starts while the first answer is awaited, however long the exchange takes.
  ASSERT_TRUE(StepUntil([&] {
    // Holding the count at zero keeps the second record from being sent before the checks below.
    monitor().frameCount = 0;
    return server.service.batches().size() == 1 && !monitor().isSending;
  }));
  EXPECT_EQ(QueuedRecords(), 1u);
  const auto delivered = server.service.batches().at(0);
  EXPECT_EQ(delivered.records.at(0).at("msg"), "first");
  EXPECT_EQ(delivered.token, boot::ProjectConfig::GAME_TOKEN);
  EXPECT_NEAR(delivered.cTime, Now(), 5);
  EXPECT_NE(delivered.messageId, 0u);

  server.service.SetFailing(true);
  ASSERT_TRUE(StepUntil([&] {
    // Until the second request arrives the count is left to grow, so that the attempt comes due.
    // After that it is held at zero again, which prevents a third attempt while the stored state
    // is read.
    if (server.service.requestCount() < 2) return false;
    monitor().frameCount = 0;
    return !monitor().isSending;
  }));
  EXPECT_EQ(QueuedRecords(), 1u) << "a failed send keeps the head";
  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 1u) << "the head is stored under the id it went out with";
  // Ids grow from batch to batch, so the second record cannot be mistaken for the delivered one.
  EXPECT_GT(stored[0].messageId, delivered.messageId);
  server.service.SetFailing(false);
  ASSERT_TRUE(StepUntil([&] { return QueuedRecords() == 0; }));
  const auto batches = server.service.batches();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[1].records.at(0).at("msg"), "second");
  EXPECT_EQ(batches[1].messageId, stored[0].messageId) << "a retry repeats the id, so the server can tell";
}

TEST_F(CSErrorMonitorTest, ForcedSendOnPause_KeepsTheBatchStoredUntilTheServerAcknowledges) {
  CreateMonitor();
  eng().SendApplicationPause(true);  // nothing queued: nothing sent, nothing stored
  EXPECT_EQ(eng().prefs().GetString(CSErrorMonitor::SavedErrorLogsKey), "");
  // The service takes requests but holds back its answers, which keeps the batch in flight for the
  // checks that follow.
  server.service.SetStalling(true);
  Log::Error("one");
  Log::Error("two");
  monitor().SendBIInfo("game", "quit", "", "three");
  eng().SendApplicationPause(false);
  EXPECT_EQ(QueuedRecords(), 3u) << "resuming sends nothing";
  eng().SendApplicationPause(true);
  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  // Three separately queued records leave as one batch.
  EXPECT_EQ(stored[0].messageList.size(), 3u);
  EXPECT_EQ(monitor().QueuedBatches().at(0).messageId, stored[0].messageId) << "queued until acknowledged";
  ASSERT_TRUE(server.service.WaitForRequests(1, std::chrono::seconds(30))) << "the forced batch never arrived";
  EXPECT_EQ(server.service.batches().at(0).messageId, stored[0].messageId);
  // Forty frames exceed the 31 between normal attempts, so an attempt comes due and has to skip
  // the batch in flight.
  Step(40);
  EXPECT_EQ(Stored().size(), 1u) << "no answer yet";
  EXPECT_EQ(server.service.requestCount(), 1u) << "a batch in flight is not sent again";
  server.service.ReleaseStalled();
  ASSERT_TRUE(StepUntil([&] { return eng().prefs().GetString(CSErrorMonitor::SavedErrorLogsKey).empty(); }));
  // The list of acknowledged ids is emptied along with the batch it refers to.
  EXPECT_EQ(eng().prefs().GetString(CSErrorMonitor::SavedErrorLogMessageIdsKey), "");
  EXPECT_EQ(QueuedRecords(), 0u) << "an acknowledged batch is not re-queued";
  EXPECT_EQ(server.service.recordCount(), 3u);
}

TEST_F(CSErrorMonitorTest, ForcedBatchRefused_StaysStoredAndIsResentUnderItsIdUntilAcknowledged) {
  CreateMonitor();
  server.service.SetFailing(true);
  Log::Error("kept");
  // Quitting forces a send just as pausing does.
  eng().SendApplicationQuit();
  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  // The 500 answer came and a normal send tried again: a kill at any point must not lose the batch.
  ASSERT_TRUE(StepUntil([&] { return server.service.requestCount() >= 2; })) << "no second attempt";
  const auto after = Stored();
  ASSERT_EQ(after.size(), 1u) << "a refused batch stays stored";
  EXPECT_EQ(after[0].messageId, stored[0].messageId);
  EXPECT_EQ(after[0].messageList, stored[0].messageList);
  server.service.SetFailing(false);
  ASSERT_TRUE(StepUntil([&] { return QueuedRecords() == 0 && Stored().empty(); })) << "never acknowledged";
  // A failed request leaves no batch at the service, so the accepted attempt is the single one
  // listed.
  ASSERT_EQ(server.service.batches().size(), 1u);
  EXPECT_EQ(server.service.batches().at(0).messageId, stored[0].messageId) << "the server sees the same id again";
  EXPECT_EQ(ArrivedMessages(), (std::map<std::string, int>{{"kept\n", 1}}));
}

TEST_F(CSErrorMonitorTest, SecondForcedSendBeforeTheFirstAnswer_SendsEachRecordOnceUnderItsBatchsId) {
  CreateMonitor();
  server.service.SetStalling(true);
  Log::Error("first pause");
  eng().SendApplicationPause(true);
  Log::Error("second pause");
  // The first batch is still unanswered, so this pause must send just the new record and store it
  // beside the first.
  eng().SendApplicationPause(true);
  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 2u) << "a kill now must lose neither batch";
  EXPECT_NE(stored[0].messageId, stored[1].messageId);
  EXPECT_EQ(stored[0].messageList.size(), 1u);
  EXPECT_EQ(stored[1].messageList.size(), 1u);
  ASSERT_TRUE(server.service.WaitForRequests(2, std::chrono::seconds(30))) << "both forced batches to arrive";
  server.service.ReleaseStalled();
  ASSERT_TRUE(StepUntil([&] { return Stored().empty(); })) << "both batches acknowledged";
  EXPECT_EQ(QueuedRecords(), 0u);
  const auto batches = server.service.batches();
  ASSERT_EQ(batches.size(), 2u);
  // Compared as a set, because two requests under way at once may arrive in either order.
  std::set<std::uint64_t> ids{batches[0].messageId, batches[1].messageId};
  EXPECT_EQ(ids, (std::set<std::uint64_t>{stored[0].messageId, stored[1].messageId}));
  EXPECT_EQ(ArrivedMessages(), (std::map<std::string, int>{{"first pause\n", 1}, {"second pause\n", 1}}));
  EXPECT_EQ(server.service.requestCount(), 2u) << "nothing went out twice";
}

TEST_F(CSErrorMonitorTest, TwoForcedBatchesRefused_AreEachResentUnderTheirOwnIds) {
  CreateMonitor();
  server.service.SetFailing(true);
  Log::Error("first");
  eng().SendApplicationPause(true);
  Step(5);
  Log::Error("second");
  eng().SendApplicationPause(true);
  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_NE(stored[0].messageId, stored[1].messageId);
  server.service.SetFailing(false);
  ASSERT_TRUE(StepUntil([&] { return Stored().empty(); })) << "both batches acknowledged";
  // Keyed by id to prove that each text came under the id it was stored with; counting messages
  // alone would not notice swapped ids.
  std::map<std::uint64_t, std::string> kept;
  for (const auto& batch : server.service.batches()) kept[batch.messageId] = batch.records.at(0).at("msg");
  EXPECT_EQ(kept, (std::map<std::uint64_t, std::string>{{stored[0].messageId, "first\n"}, {stored[1].messageId, "second\n"}}));
  EXPECT_EQ(ArrivedMessages(), (std::map<std::string, int>{{"first\n", 1}, {"second\n", 1}}));
}

TEST_F(CSErrorMonitorTest, RelaunchBeforeTheForcedAnswer_ResendsTheBatchOnceUnderItsOldId) {
  CreateMonitor();
  server.service.SetStalling(true);
  Log::Error("before the kill");
  Log::Error("also before the kill");
  eng().SendApplicationPause(true);
  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_TRUE(server.service.WaitForRequests(1, std::chrono::seconds(30))) << "the forced batch never arrived";
  server.service.ReleaseStalled();  // the answer is on its way but this run never takes it
  // The engine is replaced before another frame runs, so the acknowledgement is lost and the batch
  // must come back from the preferences.
  StartEngine();
  CreateMonitor();
  const auto requeued = monitor().QueuedBatches();
  ASSERT_EQ(requeued.size(), 1u);
  EXPECT_EQ(requeued[0].messageId, stored[0].messageId);
  EXPECT_EQ(requeued[0].messageList, stored[0].messageList);
  const auto kept = Stored();
  ASSERT_EQ(kept.size(), 1u) << "stored until its re-send is acknowledged";
  EXPECT_EQ(kept[0].messageId, stored[0].messageId);
  EXPECT_EQ(kept[0].messageList, stored[0].messageList);
  ASSERT_TRUE(StepUntil([&] { return QueuedRecords() == 0 && Stored().empty(); })) << "the re-send acknowledged";
  // The service had already taken the batch before the relaunch. It recognizes the repeated id and
  // counts a duplicate, so the two records are not stored twice.
  EXPECT_EQ(server.service.batches().size(), 1u);
  EXPECT_EQ(server.service.duplicateCount(), 1u);
  EXPECT_EQ(server.service.recordCount(), 2u);
}

TEST_F(CSErrorMonitorTest, KilledAgainBeforeTheResendIsAcknowledged_StillDeliversTheBatchOnce) {
  CreateMonitor();
  server.service.SetStalling(true);
  Log::Error("survives two kills");
  eng().SendApplicationPause(true);
  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_TRUE(server.service.WaitForRequests(1, std::chrono::seconds(30))) << "the forced batch never arrived";
  server.service.ReleaseStalled();
  StartEngine();
  // Taking a batch back into the queue must not remove it from the preferences, or this second
  // relaunch would find nothing.
  CreateMonitor();  // recovers the batch and dies before any answer
  StartEngine();
  CreateMonitor();
  const auto requeued = monitor().QueuedBatches();
  ASSERT_EQ(requeued.size(), 1u);
  EXPECT_EQ(requeued[0].messageId, stored[0].messageId);
  ASSERT_TRUE(StepUntil([&] { return QueuedRecords() == 0 && Stored().empty(); })) << "the re-send acknowledged";
  ASSERT_EQ(server.service.batches().size(), 1u);
  EXPECT_EQ(server.service.batches()[0].messageId, stored[0].messageId);
  EXPECT_EQ(ArrivedMessages(), (std::map<std::string, int>{{"survives two kills\n", 1}}));
}

TEST_F(CSErrorMonitorTest, StoredBatchOfAnEarlierVersion_IsResentUnderItsIdAndStoredInTheQueueForm) {
  // The older form is a single object, not a list of batches. Each message is JSON text inside
  // JSON, hence the escaped quotes, and the byte 0xFF comes from an ordinary literal because raw
  // strings do not process escapes.
  eng().prefs().SetString(CSErrorMonitor::SavedErrorLogsKey,
                          std::string(R"({"messageId":41,"messageList":["{\"event\":\"cserror\", \"msg\":\"old )") + "\xff" +
                              R"(\"}"]})");
  CreateMonitor();
  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].messageId, 41u);
  ASSERT_TRUE(StepUntil([&] { return Stored().empty(); })) << "the old batch acknowledged";
  ASSERT_EQ(server.service.batches().size(), 1u) << "its bytes that are not UTF-8 were replaced";
  EXPECT_EQ(server.service.batches()[0].messageId, 41u);
  // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. There is no trailing line
  // break because the stored record is sent as it was.
  EXPECT_EQ(ArrivedMessages(), (std::map<std::string, int>{{"old \xEF\xBF\xBD", 1}}));
}

TEST_F(CSErrorMonitorTest, AcknowledgedIdsStored_DropTheSavedBatchAtRecovery) {
  eng().prefs().SetString(CSErrorMonitor::SavedErrorLogsKey, R"({"messageId":41,"messageList":["{\"msg\":\"x\"}"]})");
  // Id 41 is already listed as acknowledged while its batch is still saved, so recovery must
  // discard the batch instead of sending it again, and then clear both entries.
  eng().prefs().SetString(CSErrorMonitor::SavedErrorLogMessageIdsKey, R"({"41":true})");
  CreateMonitor();
  EXPECT_EQ(QueuedRecords(), 0u);
  EXPECT_EQ(eng().prefs().GetString(CSErrorMonitor::SavedErrorLogsKey), "");
  EXPECT_EQ(eng().prefs().GetString(CSErrorMonitor::SavedErrorLogMessageIdsKey), "");
}

TEST_F(CSErrorMonitorTest, WithoutNetworkManager_ForcedRecordsStayQueued) {
  // With no transport installed there is nobody to send to, so neither the forced nor the normal
  // attempt may take the record out of the queue.
  EventTransport::Install(nullptr);
  CreateMonitor();
  Log::Error("offline");
  eng().SendApplicationPause(true);
  EXPECT_EQ(QueuedRecords(), 1u);
  monitor().TrySendBI(false);
  // A flag left set here would block later attempts, since none starts while an answer is awaited.
  EXPECT_FALSE(monitor().isSending);
  EXPECT_EQ(QueuedRecords(), 1u);
}

TEST_F(CSErrorMonitorTest, ThirtyFirstLuaException_OpensTheRestartWindowOnce) {
  CreateMonitor();
  // Counts the restart windows among the monitor's direct children.
  auto windows = [&] {
    int count = 0;
    for (int i = 0; i < monitor().transform().childCount(); ++i)
      if (monitor().transform().GetChild(i).sceneObject().GetComponent<boot::ForceRestartWindow>()) ++count;
    return count;
  };
  // The texts differ, so the limit of eleven records per text cannot hold any of them back. Thirty
  // exceptions are still tolerated; the next one opens the window.
  for (int i = 0; i < 30; ++i) Log::Error("LuaException: boom " + std::to_string(i));
  Step();
  EXPECT_EQ(windows(), 0);
  EXPECT_EQ(monitor().luaExceptionCount(), 30);
  Log::Error("LuaException: the 31st");
  Step();
  EXPECT_EQ(windows(), 1);
  EXPECT_TRUE(monitor().errorWindowOpened);
  Log::Error("LuaException: the 32nd");
  Step();
  EXPECT_EQ(windows(), 1);
  int reports = 0;
  for (const auto& batch : monitor().QueuedBatches()) {
    // Nothing has been forced out, so each queued batch still holds a single record and looking at
    // the first is enough.
    auto record = Parse(batch.messageList.at(0));
    if (std::string(record["event"].GetString()) != "project") continue;
    ++reports;
    EXPECT_STREQ(record["action"].GetString(), "-1");
    EXPECT_STREQ(record["scene"].GetString(), "bd_e_m");
    EXPECT_STREQ(record["msg"].GetString(), "too many lua exceptions");
  }
  // Opening the window queues one report of its own, and the 32nd exception must not add another.
  EXPECT_EQ(reports, 1);
  auto* window = monitor().transform().GetChild(0).sceneObject().GetComponent<boot::ForceRestartWindow>();
  EXPECT_EQ(window->m_descText->text, "force_restart_desc");
  EXPECT_FALSE(window->m_btnClose->activeSelf()) << "the window cannot be closed";
  // Resetting also clears the window flag and the exception count, so the threshold starts again
  // from zero.
  monitor().ResetDatas();
  EXPECT_FALSE(monitor().errorWindowOpened);
  EXPECT_EQ(monitor().luaExceptionCount(), 0);
}

TEST_F(CSErrorMonitorTest, ClosableWindow_ClearsTheFlagWhenClosed) {
  CreateMonitor();
  CSErrorMonitor::OpenForceRestartWindow("some_desc", true, true);
  EXPECT_TRUE(monitor().errorWindowOpened);
  // No frame is stepped in between: here the window is a child of the monitor as soon as the call
  // returns.
  auto* window = monitor().transform().GetChild(0).sceneObject().GetComponent<boot::ForceRestartWindow>();
  EXPECT_EQ(window->m_buttonClickType, boot::ButtonClickType::ExitGame);
  window->OnClose();
  EXPECT_FALSE(monitor().errorWindowOpened);
}

TEST_F(CSErrorMonitorTest, GetServerTime_AddsTheDeltaToWholeSecondsSinceStartUp) {
  CreateMonitor();
  EXPECT_EQ(monitor().GetServerTime(), "0");
  monitor().SetServerTimeDelta(1000);
  Step(1, 2.5);
  const long long first = std::stoll(monitor().GetServerTime());
  // Fractions of a second are cut off before the delta is added: with the clock at 2.5 seconds the
  // result is 1000 + 2 = 1002.
  EXPECT_EQ(first, 1000 + static_cast<long long>(eng().time().realtimeSinceStartup));
  // Three more seconds are sure to cross a whole second, so the result has to grow.
  Step(1, 3.0);
  EXPECT_GT(std::stoll(monitor().GetServerTime()), first);
}

TEST(LogCollector, ServerTime_NeverGoesBackWhenAStaleSecondArrives) {
  LogCollector collector;
  collector.serverTimeDelta = 100;
  collector.SetRealSeconds(10);
  EXPECT_EQ(collector.ServerTime(), "110");
  // A late update with an older second is ignored: the time stays at 100 + 10 until 12 moves it to
  // 112.
  collector.SetRealSeconds(5);
  EXPECT_EQ(collector.ServerTime(), "110");
  collector.SetRealSeconds(12);
  EXPECT_EQ(collector.ServerTime(), "112");
}

TEST_F(CSErrorMonitorTest, DestroyedMonitor_RemovesItsHookAndForcesTheLastBatch) {
  CreateMonitor();
  server.service.SetStalling(true);
  Log::Error("last words");
  eng().Destroy(&monitor().sceneObject());
  // Destruction is carried out by the frame, so the monitor is checked after it.
  Step();
  EXPECT_FALSE(CSErrorMonitor::Instance);
  EXPECT_NE(eng().prefs().GetString(CSErrorMonitor::SavedErrorLogsKey), "");
  Log::Error("after the monitor");  // reaches no hook
  ASSERT_TRUE(server.service.WaitForRequests(1, testing::kPatience));
  // The service holds its answer but lists the batch on arrival, so the content can be checked
  // while the request is still waiting.
  EXPECT_EQ(server.service.batches().at(0).records.at(0).at("msg"), "last words\n");
  server.service.ReleaseStalled();
}

// At the end of a run the network manager is gone before the monitor: the last forced send fails
// at once, and its batch must still be there at the next start.
TEST_F(CSErrorMonitorTest, LastBatchWithoutNetwork_SurvivesTheDestroyedMonitor) {
  CreateMonitor();
  EventTransport::Install(nullptr);
  Log::Error("said at the very end");
  eng().Destroy(&monitor().sceneObject());
  Step();
  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 1u) << "the failed last batch is kept";
  // The new engine has the network again, as the delivery below requires; the batch itself has to
  // come from the preferences.
  StartEngine();
  CreateMonitor();
  const auto requeued = monitor().QueuedBatches();
  ASSERT_EQ(requeued.size(), 1u);
  EXPECT_EQ(requeued[0].messageList, stored[0].messageList);
  ASSERT_TRUE(StepUntil([&] { return QueuedRecords() == 0 && !monitor().isSending; }));
  EXPECT_EQ(server.service.batches().back().records.at(0).at("msg"), "said at the very end\n");
}

// The event service refuses a body that is not UTF-8, as the real servers do.
TEST_F(CSErrorMonitorTest, ErrorTextThatIsNotUtf8_ArrivesWithReplacementCharacters) {
  CreateMonitor();
  // FF and FE are invalid on their own and give one replacement each, while E2 82 is the start of
  // a cut-off three-byte sequence and gives one in total. The valid C3 A9 in the next record must
  // pass unchanged.
  Log::Error("bad \xff\xfe bytes \xe2\x82");
  monitor().SendBIInfo("game", "act\xc0", "", "fine \xc3\xa9");
  eng().SendApplicationPause(true);
  ASSERT_TRUE(StepUntil([&] { return Stored().empty(); })) << "the batch acknowledged";
  const std::string R = "\xEF\xBF\xBD";
  EXPECT_EQ(ArrivedMessages(), (std::map<std::string, int>{{"bad " + R + R + " bytes " + R + "\n", 1}, {"fine \xc3\xa9", 1}}));
  EXPECT_EQ(server.service.batches().at(0).records.at(1).at("action"), "act" + R);
}

TEST_F(CSErrorMonitorTest, RecordTheServerKeepsRefusing_IsDroppedWithALogLineAndTheOthersArrive) {
  std::vector<std::string> warnings;
  // The hook writes into a local vector, so it is removed again before the test ends.
  const auto token = Log::threadedHook().Add([&](const std::string& message, const std::string&, engine::LogType type) {
    if (type == engine::LogType::Warning && message.starts_with("Failed to deliver the event record")) warnings.push_back(message);
  });
  CreateMonitor();
  // The service refuses a whole request when one record contains this word, so the poison also
  // holds up the records around it.
  server.service.SetRefusing("poison");
  Log::Error("logged before");
  Log::Error("poison pill");
  Log::Error("logged after");
  eng().SendApplicationPause(true);  // one batch of three: refused, then each record alone
  // After the joint refusal the batch of three is split into three batches of one, so that the bad
  // record can be singled out.
  ASSERT_TRUE(StepUntil([&] { return monitor().QueuedBatches().size() == 3; })) << "the batch never split";
  eng().SendApplicationPause(true);  // the refused records go alone, not joined again
  ASSERT_TRUE(StepUntil([&] { return QueuedRecords() == 0 && Stored().empty(); })) << "the queue never drained";
  Log::threadedHook().Remove(token);
  EXPECT_EQ(ArrivedMessages(), (std::map<std::string, int>{{"logged before\n", 1}, {"logged after\n", 1}}));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("refused it 3 times (status 422)"), std::string::npos) << warnings[0];
  // The batch (its first refusal), then the poison alone until its third, and each other record once.
  EXPECT_EQ(server.service.requestCount(), 1u + (CSErrorMonitor::kRefusalsBeforeDrop - 1) + 2u);
}

// A server that already holds another batch under the id answers 409; the batch goes again under a
// new id instead of being lost or blocking the queue.
TEST_F(CSErrorMonitorTest, IdTakenAtTheServer_SendsTheBatchAgainUnderANewId) {
  httplib::Client other(server.baseUrl());
  // Occupies id 1 with foreign content. The monitor of a fresh install also starts at 1, so its
  // first batch is bound to collide.
  ASSERT_EQ(other.Post("/dotJSON", {{"Message-Id", "1"}}, R"({"data":[{"msg":"someone else"}],"c_time":1,"token":"t"})",
                       "application/octet-stream")->status, 200);
  CreateMonitor();
  Log::Error("mine");
  eng().SendApplicationPause(true);
  ASSERT_EQ(Stored().at(0).messageId, 1u) << "a fresh install starts at 1";
  ASSERT_TRUE(StepUntil([&] { return Stored().empty(); })) << "never acknowledged";
  EXPECT_EQ(server.service.conflictCount(), 1u);
  EXPECT_EQ(ArrivedMessages(), (std::map<std::string, int>{{"someone else", 1}, {"mine\n", 1}}));
  EXPECT_GT(server.service.batches().back().messageId, 1u);
}

TEST_F(CSErrorMonitorTest, RecordsNotSentYet_AreStoredAtTheNextAttemptAndSurviveARelaunch) {
  EventTransport::Install(nullptr);  // no network: nothing goes out
  CreateMonitor();
  monitor().frameCount = 0;
  Log::Error("queued only");
  monitor().SendBIInfo("game", "", "", "also queued");
  // The attempt due on the 31st frame cannot send, but it still writes the queue to the
  // preferences.
  Step(31);
  const auto stored = Stored();
  // A normal attempt does not join records, so the two stay separate batches.
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].messageId, 0u) << "never sent, so no id yet";
  StartEngine();
  CreateMonitor();
  ASSERT_TRUE(StepUntil([&] { return QueuedRecords() == 0 && Stored().empty(); })) << "never delivered";
  // The logged error carries the line break put before its missing stack; the text given to
  // SendBIInfo arrives as it was passed.
  EXPECT_EQ(ArrivedMessages(), (std::map<std::string, int>{{"queued only\n", 1}, {"also queued", 1}}));
}

TEST_F(CSErrorMonitorTest, InitCalledAgain_DoesNotQueueTheStoredBatchesTwice) {
  // While the service fails, the batch stays both queued and stored, which is the state in which a
  // second Init could load it twice.
  server.service.SetFailing(true);
  CreateMonitor();
  Log::Error("once");
  eng().SendApplicationPause(true);
  ASSERT_TRUE(server.service.WaitForRequests(1, std::chrono::seconds(30)));
  // Init reads the stored batches again and must recognize the one that is already in the queue.
  monitor().Init();
  EXPECT_EQ(QueuedRecords(), 1u);
  EXPECT_EQ(Stored().size(), 1u);
}

}  // namespace
}  // namespace harbor::monitor
