// Helpers of the networking tests: an engine with a started network manager whose channels point at
// loopback servers chosen at run time, a frame pump with a deadline, and the test signing keys.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

#include "boot/config/project_config.h"
#include "net/network_settings.h"
#include "net/wirekit_manager.h"
#include "support/engine_fixture.h"
#include "support/wait.h"

namespace harbor::net::testing {

using namespace std::chrono_literals;

inline net::SigningKeys TestKeys() {
  return {"test-secret-0123456789-abcdefghijklmnopqrstuvwxyz-ABCDEFGHIJK", "TESTHTTPLABEL1", "TESTUDPLABEL1"};
}

// An httplib server on a loopback port chosen at run time; routes are added before Start().
class LoopbackServer {
 public:
  LoopbackServer() : m_port(m_server.bind_to_any_port("127.0.0.1")) {}
  ~LoopbackServer() { Stop(); }
  httplib::Server& server() { return m_server; }
  void Start() {
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // httplib ignores a stop() that comes before its accept loop runs, so Start returns only then.
    while (!m_server.is_running()) std::this_thread::yield();
  }
  void Stop() {
    m_server.stop();
    if (m_thread.joinable()) m_thread.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

 private:
  httplib::Server m_server;
  int m_port;
  std::thread m_thread;
};

// The API channel keys the tests address requests to.
inline constexpr const char* kApiHttp = "http://api";
inline constexpr const char* kApiUdp = "udp://api";

// An engine with a WireKitManager on the survive-scene-loads scene, started against `apiBase` and
// `udpBase` (empty: a channel without URLs).
class NetFixture : public harbor::testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    boot::ProjectConfig::IS_TEST_MODE = false;
  }
  void TearDown() override {
    EngineFixture::TearDown();
    NetworkSettings::Global() = NetworkSettings{};
  }

  WireKitManager& StartManager(const std::string& apiBase = {}, const std::string& udpBase = {}) {
    return StartManagerOnHosts(apiBase.empty() ? std::vector<std::string>{} : std::vector<std::string>{apiBase}, udpBase);
  }

  // The API channel over several base URLs: each retry of a request goes to the next one.
  WireKitManager& StartManagerOnHosts(std::vector<std::string> apiBases, const std::string& udpBase = {}) {
    NetworkSettings& settings = NetworkSettings::Global();
    settings = NetworkSettings{};
    settings.Keys = TestKeys();
    settings.ApiHttp = {kApiHttp, std::move(apiBases), {}};
    settings.ApiUdp = {kApiUdp, udpBase.empty() ? std::vector<std::string>{} : std::vector<std::string>{udpBase}, {}};
    engine::SceneObject& object = eng().surviveScene().CreateObject("Network");
    WireKitManager* manager = object.AddComponent<WireKitManager>();
    manager->Init();
    EXPECT_TRUE(manager->Working);
    Step();
    return *manager;
  }

  // Runs frames (each pumps the library) until done() holds; fails after `limit`.
  template <typename Done>
  ::testing::AssertionResult PumpUntil(Done done, std::chrono::milliseconds limit = harbor::testing::kPatience) {
    return harbor::testing::WaitUntil("the condition the test pumps for", done, [this] {
      Step();
      std::this_thread::sleep_for(1ms);
    }, limit);
  }

  void PumpFor(std::chrono::milliseconds duration) {
    static_cast<void>(PumpUntil([] { return false; }, duration));
  }
};

}  // namespace harbor::net::testing
