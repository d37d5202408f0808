// A test engine with a CSErrorMonitor on a boot-scene object, sending through the HTTP event
// transport to the dev backend's event service on a loopback port; boot seams and test mode reset.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <vector>
#include <thread>

#include <rapidjson/document.h>

#include "boot/boot_screens.h"
#include "boot/boot_services.h"
#include "boot/config/project_config.h"
#include "engine/scene_object.h"
#include "event_server.h"
#include "monitor/cs_error_monitor.h"
#include "monitor/event_transport.h"
#include "support/engine_fixture.h"
#include "support/wait.h"

namespace harbor::monitor {

class MonitorFixture : public testing::EngineFixture {
 protected:
  void SetUp() override {
    boot::BootServices::Get().Reset();
    boot::ProjectConfig::IS_TEST_MODE = false;
    CSErrorMonitor::SetEventChannel("http://event");
    EngineFixture::SetUp();
  }
  void TearDown() override {
    EngineFixture::TearDown();
    EventTransport::Install(nullptr);
    boot::BootServices::Get().Reset();
    boot::ProjectConfig::IS_TEST_MODE = false;
  }
  void OnEngineCreated(engine::Engine& engine) override {
    boot::RegisterBootComponents(engine.registry());
    RegisterMonitorComponents(engine.registry());
    EventTransport::Install(std::make_unique<HttpEventTransport>(std::map<std::string, std::string>{{"http://event", server.baseUrl()}}));
  }

  CSErrorMonitor& CreateMonitor(bool init = true) {
    engine::SceneObject& object = eng().CreateScene("Boot").CreateObject("Monitor");
    auto* monitor = object.AddComponent<CSErrorMonitor>();
    if (init) monitor->Init();
    Step();  // started: the monitor takes part in the frame loop
    return *monitor;
  }
  CSErrorMonitor& monitor() { return *CSErrorMonitor::Instance; }

  // Steps frames (with a short real pause for the loopback exchange) until the condition holds.
  ::testing::AssertionResult StepUntil(const std::function<bool()>& condition) {
    return testing::WaitUntil("the condition in the test", condition, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Step();
    });
  }
  std::size_t QueuedRecords() {
    std::size_t count = 0;
    for (const auto& batch : monitor().QueuedBatches()) count += batch.messageList.size();
    return count;
  }
  // "SavedErrorLogs" read as its JSON text says: [{"messageId": N, "messageList": ["record", ...]}, ...].
  std::vector<ReqData> Stored() {
    std::vector<ReqData> batches;
    const std::string text = eng().prefs().GetString(CSErrorMonitor::SavedErrorLogsKey);
    if (text.empty()) return batches;
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    EXPECT_TRUE(doc.IsArray()) << text;
    if (!doc.IsArray()) return batches;
    for (const auto& item : doc.GetArray()) {
      ReqData& batch = batches.emplace_back();
      batch.messageId = item["messageId"].GetUint64();
      for (const auto& record : item["messageList"].GetArray()) batch.messageList.emplace_back(record.GetString());
    }
    return batches;
  }
  // How often each "msg" arrived at the event service, over every batch it kept.
  std::map<std::string, int> ArrivedMessages() {
    std::map<std::string, int> arrived;
    for (const auto& batch : server.service.batches())
      for (const auto& record : batch.records) ++arrived[record.at("msg")];
    return arrived;
  }
  static rapidjson::Document Parse(const std::string& record) {
    rapidjson::Document doc;
    doc.Parse(record.c_str());
    EXPECT_TRUE(doc.IsObject()) << record;
    return doc;
  }

  EventServer server;
};

}  // namespace harbor::monitor
