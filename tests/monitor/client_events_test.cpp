#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/client.h"
#include "boot/application_manager.h"
#include "boot/config/project_config.h"
#include "engine/log.h"
#include "event_server.h"
#include "monitor/cs_error_monitor.h"
#include "support/engine_fixture.h"

namespace harbor::monitor {
namespace {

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
    auto owned = std::make_unique<engine::ManualClock>();
    engine::ManualClock& clock = *owned;
    app::Client client(settings, std::move(owned));
    client.Boot();
    auto frame = [&] {
      clock.Advance(1.0 / 60);
      client.engine().Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    for (int i = 0; i < 5; ++i) frame();
    ASSERT_TRUE(CSErrorMonitor::Instance);
    engine::Log::Error("Failed to find 'Island': no such object.");
    for (int i = 0; i < 500 && server.service.recordCount() < 1; ++i) frame();
  }
  engine::Log::SetFilter(engine::LogType::Log);
  std::filesystem::remove_all(folder);
  bool found = false;
  for (const auto& batch : server.service.batches()) {
    EXPECT_EQ(batch.token, boot::ProjectConfig::GAME_TOKEN);
    EXPECT_NE(batch.messageId, 0u);
    for (const auto& record : batch.records)
      if (record.at("msg") == "Failed to find 'Island': no such object.\n") {
        found = true;
        EXPECT_EQ(record.at("event"), "cserror");
        EXPECT_EQ(record.at("os_model"), "Pixel 7");
        EXPECT_EQ(record.at("os_name"), "Android");
      }
  }
  EXPECT_TRUE(found) << server.service.recordCount() << " records arrived";
}

}  // namespace
}  // namespace harbor::monitor
