/*
 * Boots a whole client against a local event service and follows one logged error from the log to
 * the received record. The settings are changed before the client is built, frames are then driven
 * by hand with a manual clock, and the batches are checked after the client is gone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "app/client.h"
#include "boot/application_manager.h"
#include "boot/config/project_config.h"
#include "engine/log.h"
#include "event_server.h"
#include "monitor/cs_error_monitor.h"
#include "support/engine_fixture.h"
#include "support/wait.h"

namespace harbor::monitor {
namespace {

constexpr const char* kError = "Failed to find 'Island': no such object.";

// The monitor joins message and stack with a line break, so an error without a stack arrives with
// a trailing one.
bool IsTheError(const std::map<std::string, std::string>& record) {
  const auto msg = record.find("msg");
  return msg != record.end() && msg->second == std::string(kError) + "\n";
}

bool ErrorRecordArrived(const devserver::EventService& service) {
  for (const auto& batch : service.batches())
    for (const auto& record : batch.records)
      if (IsTheError(record)) return true;
  return false;
}

// The client built from the development settings, with the event channel pointed at the dev
// backend's event service: the monitor of the boot scene reports an error with the event body.
TEST(ClientEvents, ErrorAfterBoot_ReachesTheEventServiceInTheEventBodyFormat) {
  const std::string folder = testing::MakeTempFolder("harbor-client-events");
  EventServer server;
  engine::Settings settings = engine::Settings::LoadFile(std::string(HARBOR_SOURCE_DIR) + "/config/dev.json");
  settings.SetString("paths.writable", folder + "/writable");
  rapidjson::Document channel;
  channel.Parse(R"({"key": "http://event", "production": [")" + server.baseUrl() + R"("]})");
  settings.Set("network.channels.events", channel);
  {
    // The client takes over the clock, and the reference stays valid for as long as the client
    // lives.
    auto owned = std::make_unique<engine::ManualClock>();
    engine::ManualClock& clock = *owned;
    app::Client client(settings, std::move(owned));
    client.Boot();
    // Each frame moves engine time by a sixtieth of a second but sleeps a real millisecond, which
    // gives the network exchange time to progress.
    auto frame = [&] {
      clock.Advance(1.0 / 60);
      client.engine().Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    for (int i = 0; i < 5; ++i) frame();
    ASSERT_TRUE(CSErrorMonitor::Instance);
    engine::Log::Error(kError);
    // Frames keep running during the wait, since the monitor sends from them.
    EXPECT_TRUE(testing::WaitUntil("the error record at the event service", [&] { return ErrorRecordArrived(server.service); }, frame));
  }
  // The filter is static and outlives the client, so it is set for whatever test runs next.
  engine::Log::SetFilter(engine::LogType::Log);
  std::filesystem::remove_all(folder);
  bool found = false;
  for (const auto& batch : server.service.batches()) {
    // Token and id are checked on every batch, the record fields just on the error.
    EXPECT_EQ(batch.token, boot::ProjectConfig::GAME_TOKEN);
    EXPECT_NE(batch.messageId, 0u);
    for (const auto& record : batch.records)
      if (IsTheError(record)) {
        found = true;
        EXPECT_EQ(record.at("event"), "cserror");
        EXPECT_EQ(record.at("os_model"), "Pixel 7");
        EXPECT_EQ(record.at("os_name"), "Android");
      }
  }
  // Without this the loop would pass even if no matching record had arrived.
  EXPECT_TRUE(found) << server.service.recordCount() << " records arrived";
}

}  // namespace
}  // namespace harbor::monitor
