// Application, screen and system information of the run. On a phone the engine reads these from
// the device; here they are settings of the run, so tests and the demo can choose them.
#pragma once

#include <string>
#include <vector>

#include "engine/event.h"

namespace harbor::engine {

class Settings;

enum class ThreadPriority { Low = 0, BelowNormal = 1, Normal = 2, High = 4 };
enum class Reachability { NotReachable = 0, ViaCarrierDataNetwork = 1, ViaLocalAreaNetwork = 2 };

struct ApplicationInfo {
  std::string platform = "LinuxPlayer";  // "Android" on phones
  std::string identifier = "com.br.harbor";
  std::string version = "2.20.0";
  std::string systemLanguage = "English";
  std::string deviceModel = "Desktop";
  std::string operatingSystem = "Linux";
  std::string deviceUniqueIdentifier = "00000000-0000-0000-0000-000000000000";
  std::string processorType = "x86_64";
  int processorCount = 4;
  int processorFrequency = 2400;  // MHz
  std::string graphicsDeviceName = "Harbor Software Renderer";
  std::string graphicsDeviceType = "Null";
  int maxTextureSize = 8192;
  float batteryLevel = -1;  // 0..1; -1 when unknown
  std::string supportedAstcBlocks;  // ASTC block sizes the GPU reads, e.g. "4x4,6x6,8x8"
  int systemMemoryMB = 4096;
  int screenWidth = 1920;
  int screenHeight = 1080;
  float screenDpi = 326;
  int refreshRate = 60;
  Reachability reachability = Reachability::ViaLocalAreaNetwork;
  std::string writablePath;   // persistent data folder, without a trailing "/"
  std::string dataPath;       // the application's data folder
  std::string resourcesPath;  // packaged resources, read by path
  std::vector<std::string> fontFaces;  // font files in fallback order; empty: the engine's default faces
  bool isPlaying = true;
  int targetFrameRate = 60;
  ThreadPriority backgroundLoadingPriority = ThreadPriority::Normal;

  // Reads the "device" and "paths" sections; absent values keep the defaults above.
  static ApplicationInfo FromSettings(const Settings& settings);
};

// Hands a URL to the platform to open (a browser, a store page). Headless, the URL is logged and
// raised on urlOpened, where a host shell or a test picks it up.
void OpenURL(const std::string& url);
Event<const std::string&>& urlOpened();

}  // namespace harbor::engine
