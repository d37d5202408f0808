// A test engine on an Android device whose platform services are the simulated ones; helpers to
// wait for platform callbacks and collect what reaches the facade's events.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/log.h"
#include "platform/platform_interface.h"
#include "platform/platform_services.h"
#include "platform/platform_settings.h"
#include "sdk/simulated_services.h"
#include "support/engine_fixture.h"

namespace harbor::platform {

class PlatformFixture : public testing::EngineFixture {
 protected:
  void SetUp() override {
    profile.adLoadDelaySeconds = 0;
    ConfigureProfile(profile);
    services = sdk::InstallSimulatedServices(profile);
    PlatformSettings::Current() = PlatformSettings{};
    PlatformSettings::Current().adUnitId = "ca-app-pub-0000000000000000/000000001";
    PlatformSettings::Current().amazonAdUnitId = "ca-app-pub-0000000000000000/000000501";
    PlatformSettings::Current().aiHelpAppKey = "dev-support-key";
    PlatformInterface::SetInstance(nullptr);
    EngineFixture::SetUp();
  }
  void TearDown() override {
    services->WaitIdle();
    DestroyPlatformServices();
    EngineFixture::TearDown();
    sdk::UninstallSimulatedServices(services);
    PlatformSettings::Current() = PlatformSettings{};
  }
  engine::ApplicationInfo MakeApplicationInfo() override {
    engine::ApplicationInfo app = EngineFixture::MakeApplicationInfo();
    app.platform = platformName;
    return app;
  }
  // Tests change the profile here before the services are installed.
  virtual void ConfigureProfile(sdk::DeviceProfile&) {}

  // Lets every platform thread finish what it was asked, then runs one frame.
  void SettleAndStep() {
    services->WaitIdle();
    Step();
  }

  sdk::DeviceProfile profile;
  std::string platformName = "Android";
  std::unique_ptr<sdk::SimulatedServices> services;
};

// Log messages written while it lives, from any thread.
class LogCapture {
 public:
  LogCapture() {
    m_token = engine::Log::threadedHook().Add([this](const std::string& message, const std::string&, engine::LogType) {
      std::lock_guard lock(m_lock);
      m_messages.push_back(message);
    });
  }
  ~LogCapture() { engine::Log::threadedHook().Remove(m_token); }
  std::vector<std::string> messages() const {
    std::lock_guard lock(m_lock);
    return m_messages;
  }
  bool Contains(const std::string& text) const {
    for (const auto& m : messages())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  mutable std::mutex m_lock;
  std::vector<std::string> m_messages;
  engine::Log::Hook::Token m_token = 0;
};

}  // namespace harbor::platform
