// A test engine with the boot components registered, the simulated Android platform from a
// device profile, and stand-ins behind the boot seams (services()).
#pragma once

#include "boot/boot_screens.h"
#include "boot/boot_services.h"
#include "boot/config/project_config.h"
#include "engine/log.h"
#include "platform/config_device.h"
#include "platform/platform_interface.h"
#include "sdk/device_profile.h"
#include "sdk/java_bridge.h"
#include "fake_boot_services.h"
#include "support/engine_fixture.h"

namespace harbor::boot {

class BootFixture : public testing::EngineFixture {
 protected:
  void SetUp() override {
    m_services.Reset();
    FakeBootServices::Install(m_services);
    sdk::DeviceProfile profile;
    profile.metaData["orchard.log.enable"] = "true";  // boot narrows the log filter when logging is off
    InstallPlatform(profile);
    ProjectConfig::UseDevice(std::make_shared<platform::PlatformConfigDevice>());
    EngineFixture::SetUp();
  }
  void TearDown() override {
    EngineFixture::TearDown();
    ProjectConfig::UseDevice(nullptr);
    platform::PlatformInterface::SetInstance(nullptr);
    sdk::JavaBridge::Instance().Reset();
    FakeBootServices::Uninstall();
    engine::Log::SetFilter(engine::LogType::Log);
  }
  engine::ApplicationInfo MakeApplicationInfo() override {
    engine::ApplicationInfo app = EngineFixture::MakeApplicationInfo();
    app.platform = "Android";
    app.deviceModel = "M1";
    return app;
  }
  void OnEngineCreated(engine::Engine& engine) override { RegisterBootComponents(engine.registry()); }

  FakeBootServices& services() { return m_services; }

  // An Amazon build on an Android 13 phone in the US (carrier 310/260), in English.
  static sdk::DeviceProfile UsAmazonPhone() {
    sdk::DeviceProfile profile;
    profile.packageName = "com.br.harbor.amazon";
    profile.osVersion = "13";
    profile.country = "US";
    profile.mcc = "310";
    profile.mnc = "260";
    profile.language = "en";
    return profile;
  }
  void InstallPlatform(const sdk::DeviceProfile& profile) {
    sdk::JavaBridge::Instance().Reset();
    sdk::InstallSimulatedPlatform(profile);
    platform::PlatformInterface::SetInstance(nullptr);
  }

 private:
  FakeBootServices m_services;
};

}  // namespace harbor::boot
