// The sample game's two releases built with the real tools (scripts/build_sample.sh), served by an
// in-process dev backend (CDN, gray release, signed API, events) on free ports, and the
// development settings pointed at it. Tests that use it depend on the harbor executable.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "devserver/api_service.h"
#include "devserver/cdn_service.h"
#include "devserver/dev_server.h"
#include "devserver/events_service.h"
#include "devserver/gray_release_service.h"
#include "engine/engine.h"
#include "engine/file_io.h"
#include "engine/settings.h"
#include "net/network_settings.h"
#include "support/wait.h"

namespace harbor::testing {

inline std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class SampleBackend {
 public:
  static constexpr const char* kDevPort = "7784";
  static constexpr const char* kDevUdpPort = "7756";
  static constexpr const char* kRolloutFolder = "2.20.3";

  // Builds the releases into `folder` (v1 packaged, v2 on the CDN in the roll-out's folder) and
  // starts the backend with the signing keys and roll-outs of config/dev.json.
  explicit SampleBackend(std::string folder) : m_folder(std::move(folder)) {
    const std::string command = "bash '" + std::string(HARBOR_SOURCE_DIR) + "/scripts/build_sample.sh' '" +
                                HARBOR_BUILD_DIR + "' '" + packaged() + "' '" + cdnRoot() + "/" + kRolloutFolder +
                                "' > '" + m_folder + "/build_sample.log' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << engine::ReadWholeFile(m_folder + "/build_sample.log").value_or("");
    const engine::Settings dev = DevSettingsFile();
    const net::SigningKeys keys = net::NetworkSettings::FromSettings(dev).Keys;
    m_cdn = &m_server.Add(std::make_unique<devserver::CdnService>(cdnRoot(), "/hotfix"));
    m_gray = &m_server.Add(
        std::make_unique<devserver::GrayReleaseService>(keys, devserver::GrayReleaseSettings::FromSettings(dev)));
    m_events = &m_server.Add(std::make_unique<devserver::EventService>());
    m_api = &m_server.Add(std::make_unique<devserver::ApiService>(keys));
    std::string error;
    EXPECT_TRUE(m_api->StartUdp(0, &error)) << error;
    EXPECT_TRUE(m_server.Start(0, &error)) << error;
  }
  ~SampleBackend() { m_server.Stop(); }

  // config/dev.json with the backend's ports, the packaged release and a writable folder.
  engine::Settings Settings(const std::string& writable) const {
    std::string json = engine::ReadWholeFile(std::string(HARBOR_SOURCE_DIR) + "/config/dev.json").value_or("{}");
    json = ReplaceAll(json, kDevPort, std::to_string(m_server.port()));
    json = ReplaceAll(json, kDevUdpPort, std::to_string(m_api->udpPort()));
    engine::Settings settings = engine::Settings::FromJson(json);
    settings.SetString("paths.writable", writable);
    settings.SetString("paths.data", m_folder + "/data");
    settings.SetString("paths.resources", std::string(HARBOR_SOURCE_DIR) + "/resources");
    settings.SetString("content.packagedFolder", packaged());
    return settings;
  }

  devserver::DevServer& server() { return m_server; }
  devserver::CdnService& cdn() { return *m_cdn; }
  devserver::GrayReleaseService& gray() { return *m_gray; }
  devserver::EventService& events() { return *m_events; }
  std::string packaged() const { return m_folder + "/packaged"; }
  std::string cdnRoot() const { return m_folder + "/cdn"; }

  // Bundle requests the CDN answered.
  int BundleRequests() const {
    int count = 0;
    for (const auto& r : m_server.requests())
      if (r.path.ends_with(".bundle")) ++count;
    return count;
  }

 private:
  static engine::Settings DevSettingsFile() {
    return engine::Settings::LoadFile(std::string(HARBOR_SOURCE_DIR) + "/config/dev.json");
  }

  std::string m_folder;
  devserver::DevServer m_server;
  devserver::CdnService* m_cdn = nullptr;
  devserver::GrayReleaseService* m_gray = nullptr;
  devserver::EventService* m_events = nullptr;
  devserver::ApiService* m_api = nullptr;
};

// Runs frames of a client engine on a manual clock, letting real time pass for the network,
// until `done` holds; fails after the tests' common bound.
inline ::testing::AssertionResult RunFramesUntil(engine::Engine& engine, engine::ManualClock& clock,
                                                 const std::function<bool()>& done) {
  return WaitUntil("the condition the client runs for", done, [&] {
    clock.Advance(1.0 / 60);
    engine.Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
}

}  // namespace harbor::testing
