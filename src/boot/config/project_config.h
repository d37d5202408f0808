// ProjectConfig: the client's build constants, channel-dependent settings, the content folder the
// servers assigned to this player, version comparison, and the client header of every request.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace harbor::boot {

// What the configuration reads of the device it runs on. The client hands the platform's answers
// over at start-up, so that the configuration sits below the platform layer.
class ConfigDevice {
 public:
  // The device part of the client header.
  struct HeaderFields {
    std::string osName, deviceModel, osVersion, country, mcc, mnc, language;
  };

  virtual ~ConfigDevice() = default;
  // The distribution channel number.
  virtual int Channel() = 0;
  virtual bool LogEnabled() = 0;
  virtual HeaderFields Header() = 0;
};

class ProjectConfig {
 public:
  static inline std::string APP_ID = "com.br.harbor";
  static inline std::string GAME_TOKEN = "5e0d8a";
  static inline const std::string CLIENT_INPACK_VERSION = "2.20.0";
  static inline bool IS_TEST_MODE = false;
  static inline const std::string RemoteHotfixFolderKey = "RemoteHotfixFolder";
  // Integer preference under which the scripts store the player's user id.
  static inline const std::string UserIdKey = "UserId";
  static inline std::string BUILD_TIME = "Fri, 12 Apr 2024 02:31:35 GMT";
  static inline const std::string NET_CLIENT_HEADER_KEY = "Pebble-Client";

  // Null: the desktop answers (channel 60, logging on, no device fields). Main thread, at start-up.
  static void UseDevice(std::shared_ptr<ConfigDevice> device) { _device = std::move(device); }
  // The device's distribution channel number.
  static int CHANNEL();
  // The device's log flag.
  static bool IS_LOG_ENABLED();
  // The code version Lua set, else the packaged version.
  static std::string CLIENT_CODE_VERSION();
  static void SetCLIENT_CODE_VERSION(std::string version) { _codeVersion = std::move(version); }
  // The content folder for this build, cached in the preferences; a fresh install or a new
  // packaged version starts in the folder named after the packaged version, and so does a stored
  // folder that is no safe name.
  static std::string REMOTE_HOTFIX_FOLDER();
  static void SetREMOTE_HOTFIX_FOLDER(const std::string& folder) { SaveCacheRemoteHotfixFolder(folder); }
  // A single path segment of letters, digits, ".", "_" and "-" (not "." or ".."), at most 64
  // characters: what may go into content addresses and the "#"-joined preference.
  static bool IsSafeFolderName(std::string_view folder);

  static bool IsAbroadVersion();
  // Compares major.minor.patch numerically; fewer than three pieces count as 0.0.0.
  static bool IsVersionNewerThan(const std::string& first, const std::string& second);
  static std::string GenerateClientHeader(const std::string& versionStr);
  // Refuses (logged, nothing stored) a folder that is no safe name.
  static void SaveCacheRemoteHotfixFolder(const std::string& folder);
  static bool IsEncryptedProject() { return false; }

 private:
  static inline std::string _codeVersion;
  static inline std::shared_ptr<ConfigDevice> _device;
};

}  // namespace harbor::boot
