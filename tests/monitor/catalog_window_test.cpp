/*
 * Opens the forced-restart window with its template served from a content release instead of
 * straight from the resources. The test copies the real template into a release, installs and
 * initializes that release, then asks the monitor for the window. Loading takes frames, so the
 * window is awaited as a child of the monitor.
 */
#include <gtest/gtest.h>

#include "boot/boot_screens.h"
#include "catalog/release_fixture.h"
#include "engine/file_io.h"
#include "engine/scene_object.h"
#include "monitor/cs_error_monitor.h"

namespace harbor::monitor {
namespace {

// The address is the name the window is asked for by, the path names the source file written by
// the test. BUILD is no JSON value and has to be replaced before the text is parsed.
constexpr const char* kManifest = R"({
  "version": "1.0.0", "build": BUILD,
  "groups": [
    {"name": "Default", "labels": ["Default"], "assets": [
      {"path": "Window.json", "type": "template", "address": "Assets/Prefabs/Window/Update/ForceRestartWindowWithCanvas.prefab"}
    ]}
  ]
})";

class CatalogWindowTest : public testing::ReleaseFixture {
 protected:
  void OnEngineCreated(engine::Engine& engine) override {
    boot::RegisterBootComponents(engine.registry());
    RegisterMonitorComponents(engine.registry());
  }
};

// With a content catalog system installed the forced-restart window comes through the asset
// loader from the content release, under the monitor.
TEST_F(CatalogWindowTest, RestartWindow_LoadsFromTheContentReleaseUnderTheMonitor) {
  const auto window =
      engine::ReadWholeFile(std::string(HARBOR_SOURCE_DIR) + "/resources/Assets/Prefabs/Window/Update/ForceRestartWindowWithCanvas.prefab.json");
  ASSERT_TRUE(window);
  WriteSource("Window.json", *window);
  BuildRelease("packaged", kManifest);
  // The release must be ready before the window is requested.
  auto init = Install("packaged", "packaged").InitializeAsync();
  Await(init);
  ASSERT_TRUE(init.succeeded());

  CSErrorMonitor& monitor = *eng().CreateScene("Boot").CreateObject("Monitor").AddComponent<CSErrorMonitor>();
  CSErrorMonitor::OpenForceRestartWindow("force_restart_desc", false, false);
  // The flag is set by the call itself, before the window exists, which is what holds off a second
  // request during the load.
  EXPECT_TRUE(monitor.errorWindowOpened);
  ASSERT_TRUE(StepUntil([&] { return monitor.transform().childCount() == 1; }));
  EXPECT_TRUE(monitor.transform().GetChild(0).sceneObject().GetComponentInChildren<boot::ForceRestartWindow>(true));
  EXPECT_TRUE(monitor.errorWindowOpened);
  CSErrorMonitor::OpenForceRestartWindow("force_restart_desc", false, false);
  // Gives a wrongly started second load some frames to show up.
  Step(3);
  EXPECT_EQ(monitor.transform().childCount(), 1) << "an open window is not opened again";
}

}  // namespace
}  // namespace harbor::monitor
