// A test engine with a loopback dev backend serving release folders built by the release builder
// from source files the test writes, and a catalog system whose web requests go to it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "catalog/catalog_system.h"
#include "content/crypt.h"
#include "content/release_builder.h"
#include "devserver/cdn_service.h"
#include "devserver/dev_server.h"
#include "support/engine_fixture.h"
#include "support/wait.h"

namespace harbor::testing {

inline constexpr const char* kTestCipherKey = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXY";
inline constexpr const char* kRemotePrefix = "https://content.placeholder";

// Three groups: local "Default" (texts, a template, a scene, a sprite, data files), remote "Lua"
// (enciphered code) and remote "Art" (a sprite and a template, needing "Default").
inline constexpr const char* kStandardManifest = R"({
  "version": "2.20.0", "build": BUILD,
  "groups": [
    {"name": "Default", "labels": ["Default"], "assets": [
      {"path": "UI/Title.txt", "guid": "aa01"},
      {"path": "UI/Panel.json", "type": "template", "guid": "aa02"},
      {"path": "Scenes/Main.json", "type": "scene", "guid": "aa03"},
      {"path": "Images/Icon.png", "labels": ["Icons"]},
      {"path": "Data/Items.bytes", "encipher": true},
      {"path": "Data/Plain.bytes"}
    ]},
    {"name": "Lua", "remote": true, "labels": ["Lua"], "assets": [
      {"folder": "Lua", "type": "bytes", "encipher": true}
    ]},
    {"name": "Art", "remote": true, "labels": ["Art"], "dependencies": ["Default"], "assets": [
      {"path": "Art/Hero.png"},
      {"path": "Art/Enemy.json", "type": "template"}
    ]}
  ]
})";

class ReleaseFixture : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_TRUE(content::Crypt::SetKey(kTestCipherKey));
    m_cdn = &m_server.Add(std::make_unique<devserver::CdnService>(cdnRoot(), "/cdn"));
    std::string error;
    ASSERT_TRUE(m_server.Start(0, &error)) << error;
  }
  void TearDown() override {
    catalog::CatalogSystem::Install(nullptr);
    m_server.Stop();
    EngineFixture::TearDown();
  }

  std::string cdnRoot() const { return folder() + "/cdn"; }
  std::string sourceRoot() const { return folder() + "/source"; }
  devserver::DevServer& server() { return m_server; }
  int maxConcurrentDownloads = 6;  // of the next Install
  devserver::CdnService& cdn() { return *m_cdn; }

  void WriteSource(const std::string& relative, std::string_view bytes) {
    const std::filesystem::path path = std::filesystem::path(sourceRoot()) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // A plain test image; public so that tests without a release can use it too.
 public:
  static std::string MakePng(int width, int height) {
    engine::Texture2D texture;
    texture.width = width;
    texture.height = height;
    texture.pixels.assign(static_cast<std::size_t>(width * height * 4), 200);
    return *texture.EncodePng();
  }

 protected:

  // The sources of the standard manifest; `variant` changes the remote files' contents.
  void WriteStandardSources(const std::string& variant = "1") {
    WriteSource("UI/Title.txt", "Harbor Title");
    WriteSource("UI/Panel.json", R"({"name": "Panel", "children": [{"name": "Button"}]})");
    WriteSource("Scenes/Main.json", R"({"name": "Main", "objects": [{"name": "World"}]})");
    WriteSource("Images/Icon.png", MakePng(8, 4));
    WriteSource("Data/Items.bytes", "ITEMS:apple,pear");
    WriteSource("Data/Plain.bytes", "  [1, 2, 3]");
    WriteSource("Lua/main.lua.bytes", "return 'main " + variant + "'");
    WriteSource("Lua/game/rules.lua.bytes", "return 'rules " + variant + "'");
    WriteSource("Art/Hero.png", MakePng(16, 16 + std::stoi(variant)));
    WriteSource("Art/Enemy.json", R"({"name": "Enemy)" + variant + R"("})");
  }

  // Builds a release from a manifest (BUILD replaced by `build`) into <cdn>/<release>.
  catalog::CatalogData BuildRelease(const std::string& release, std::string manifest = kStandardManifest, int build = 1) {
    if (auto at = manifest.find("BUILD"); at != std::string::npos) manifest.replace(at, 5, std::to_string(build));
    const std::string manifestPath = sourceRoot() + "/manifest.json";
    WriteSource("manifest.json", manifest);
    content::ReleaseBuildOptions options;
    options.remoteLoadPathPrefix = kRemotePrefix;
    std::string error;
    auto built = content::BuildRelease(manifestPath, cdnRoot() + "/" + release, options, &error);
    EXPECT_TRUE(built) << error;
    return built ? *built : catalog::CatalogData{};
  }

  // A catalog system over the packaged release whose remote requests go to <cdn>/<remote folder>.
  catalog::CatalogSystem& Install(const std::string& packagedRelease, const std::string& remoteFolder) {
    catalog::CatalogOptions options;
    options.packagedFolder = cdnRoot() + "/" + packagedRelease;
    options.writableFolder = eng().app().writablePath;
    options.bundleRetryCount = 1;
    options.stallTimeoutSeconds = 2;
    options.maxConcurrentDownloads = maxConcurrentDownloads;
    catalog::CatalogSystem::Install(std::make_unique<catalog::CatalogSystem>(options));
    catalog::CatalogSystem& system = *catalog::CatalogSystem::Current();
    SetRemoteFolder(remoteFolder);
    return system;
  }

  void SetRemoteFolder(const std::string& remoteFolder) {
    const std::string base = m_server.baseUrl() + "/cdn/" + remoteFolder;
    catalog::CatalogSystem::Current()->SetWebRequestOverride([base](engine::WebRequest& request) {
      const std::string marker = std::string(kRemotePrefix) + "/remoteLoadFolder";
      if (request.url().starts_with(marker)) request.SetUrl(base + request.url().substr(marker.size()));
    });
  }

  // Runs frames (real time passes for the network) until `done` holds.
  ::testing::AssertionResult StepUntil(const std::function<bool()>& done) {
    return testing::WaitUntil("the condition the test steps for", done, [this] {
      Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }

  template <typename Handle>
  void Await(const Handle& handle, std::chrono::milliseconds limit = testing::kPatience) {
    ASSERT_TRUE(testing::WaitUntil(
        "the operation's end", [&] { return handle.isDone(); },
        [this] {
          Step();
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        limit));
  }

 private:
  devserver::DevServer m_server;
  devserver::CdnService* m_cdn = nullptr;
};

}  // namespace harbor::testing
