/*
 * Fills the run's device information from settings and passes opened URLs on to whoever listens.
 * FromSettings starts from a default ApplicationInfo and overrides it key by key.
 */
#include "engine/application.h"

#include "engine/log.h"
#include "engine/settings.h"

namespace harbor::engine {

ApplicationInfo ApplicationInfo::FromSettings(const Settings& s) {
  ApplicationInfo info;
  // Each getter receives the present value as its fallback, so an absent key changes nothing.
  // isPlaying and backgroundLoadingPriority are not read from settings.
  info.platform = s.GetString("device.platform", info.platform);
  info.identifier = s.GetString("device.identifier", info.identifier);
  info.version = s.GetString("device.version", info.version);
  info.systemLanguage = s.GetString("device.systemLanguage", info.systemLanguage);
  info.deviceModel = s.GetString("device.deviceModel", info.deviceModel);
  info.operatingSystem = s.GetString("device.operatingSystem", info.operatingSystem);
  info.deviceUniqueIdentifier = s.GetString("device.deviceUniqueIdentifier", info.deviceUniqueIdentifier);
  info.processorType = s.GetString("device.processorType", info.processorType);
  info.processorCount = static_cast<int>(s.GetInt("device.processorCount", info.processorCount));
  info.processorFrequency = static_cast<int>(s.GetInt("device.processorFrequency", info.processorFrequency));
  info.graphicsDeviceName = s.GetString("device.graphicsDeviceName", info.graphicsDeviceName);
  info.graphicsDeviceType = s.GetString("device.graphicsDeviceType", info.graphicsDeviceType);
  info.maxTextureSize = static_cast<int>(s.GetInt("device.maxTextureSize", info.maxTextureSize));
  info.batteryLevel = static_cast<float>(s.GetDouble("device.batteryLevel", info.batteryLevel));
  info.supportedAstcBlocks = s.GetString("device.supportedAstcBlocks", info.supportedAstcBlocks);
  info.systemMemoryMB = static_cast<int>(s.GetInt("device.systemMemoryMB", info.systemMemoryMB));
  info.screenWidth = static_cast<int>(s.GetInt("device.screenWidth", info.screenWidth));
  info.screenHeight = static_cast<int>(s.GetInt("device.screenHeight", info.screenHeight));
  info.screenDpi = static_cast<float>(s.GetDouble("device.screenDpi", info.screenDpi));
  info.refreshRate = static_cast<int>(s.GetInt("device.refreshRate", info.refreshRate));
  // The setting is the enumerator's number, for example 1 for ViaCarrierDataNetwork. It is cast
  // without a range check.
  info.reachability = static_cast<Reachability>(s.GetInt("device.reachability", static_cast<int>(info.reachability)));
  info.targetFrameRate = static_cast<int>(s.GetInt("device.targetFrameRate", info.targetFrameRate));
  // An empty path counts as unset and never reaches ResolvePath, so the field keeps its default.
  if (auto p = s.GetString("paths.writable"); !p.empty()) info.writablePath = s.ResolvePath(p);
  if (auto p = s.GetString("paths.data"); !p.empty()) info.dataPath = s.ResolvePath(p);
  if (auto p = s.GetString("paths.resources"); !p.empty()) info.resourcesPath = s.ResolvePath(p);
  // The order of the list is kept, because it is the fallback order of the fonts.
  for (const std::string& face : s.GetStrings("fonts.faces")) info.fontFaces.push_back(s.ResolvePath(face));
  return info;
}

void OpenURL(const std::string& url) {
  Log::Info("OpenURL: " + url);
  urlOpened().Raise(url);
}

Event<const std::string&>& urlOpened() {
  // A function-local static is built on first use, so code that subscribes during static
  // initialisation still finds it constructed. The whole process shares this one event.
  static Event<const std::string&> event;
  return event;
}

}  // namespace harbor::engine
