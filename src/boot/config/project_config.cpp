/*
 * Answers configuration questions from build constants, the installed device and the preferences.
 * The content folder is kept as one "#"-joined preference, which REMOTE_HOTFIX_FOLDER reads back
 * and SaveCacheRemoteHotfixFolder writes, both filtering names through IsSafeFolderName. Split
 * serves that preference as well as the version comparison.
 */
#include "boot/config/project_config.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"

namespace harbor::boot {
namespace {

// Keeps empty pieces: "a##b" gives "a", "" and "b", and an empty text gives one empty piece. For
// the last piece the count computed from npos is oversized, and substr cuts it at the end of the
// text.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return pieces;
    start = at + 1;
  }
}

struct Version {
  int major = 0, minor = 0, patch = 0;
};

// The whole piece must be a number that fits an int: "20" gives 20, while "20b", an empty piece or
// an overflow gives 0.
int ParsePiece(const std::string& piece) {
  int value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  return ec == std::errc() && end == piece.data() + piece.size() ? value : 0;
}

Version ParseVersion(const std::string& text) {
  auto pieces = Split(text, '.');
  if (pieces.size() < 3) return {};
  return {ParsePiece(pieces[0]), ParsePiece(pieces[1]), ParsePiece(pieces[2])};
}

engine::Preferences& Prefs() { return engine::Engine::Get().prefs(); }

}  // namespace

int ProjectConfig::CHANNEL() { return _device ? _device->Channel() : 60; }

bool ProjectConfig::IS_LOG_ENABLED() { return !_device || _device->LogEnabled(); }

std::string ProjectConfig::CLIENT_CODE_VERSION() { return _codeVersion.empty() ? CLIENT_INPACK_VERSION : _codeVersion; }

std::string ProjectConfig::REMOTE_HOTFIX_FOLDER() {
  const std::string cached = Prefs().GetString(RemoteHotfixFolderKey);
  if (!cached.empty()) {
    auto pieces = Split(cached, '#');
    // With packaged version 2.20.0, "2.20.0#beta_1#42" yields beta_1, while "2.19.0#beta_1#42"
    // falls through and is overwritten with the packaged version. So this getter can write the
    // preferences. The user id in the third piece must be present but is not compared.
    if (pieces.size() >= 3 && pieces[0] == CLIENT_INPACK_VERSION && IsSafeFolderName(pieces[1])) return pieces[1];
  }
  SaveCacheRemoteHotfixFolder(CLIENT_INPACK_VERSION);
  return CLIENT_INPACK_VERSION;
}

bool ProjectConfig::IsSafeFolderName(std::string_view folder) {
  if (folder.empty() || folder.size() > 64 || folder == "." || folder == "..") return false;
  // Explicit ranges keep the check independent of the locale and reject bytes outside ASCII.
  // Leaving out "#" keeps a folder from shifting the pieces of the stored preference.
  return std::all_of(folder.begin(), folder.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
  });
}

void ProjectConfig::SaveCacheRemoteHotfixFolder(const std::string& folder) {
  if (!IsSafeFolderName(folder)) {
    engine::Log::Error("Failed to store the content folder '" + folder + "': it is not a single safe name.");
    return;
  }
  engine::Preferences& prefs = Prefs();
  const std::string stored = CLIENT_INPACK_VERSION + "#" + folder + "#" + std::to_string(prefs.GetInt(UserIdKey, 0));
  if (prefs.GetString(RemoteHotfixFolderKey) == stored) return;  // already saved: spare the boot a file write
  prefs.SetString(RemoteHotfixFolderKey, stored);
  prefs.Save();
}

// Without a device CHANNEL answers 60, so the desktop counts as abroad.
bool ProjectConfig::IsAbroadVersion() {
  const int channel = CHANNEL();
  return channel == 501 || channel == 60 || channel == 61;
}

// Strictly newer, so equal versions give false. "2.20.0" beats "2.9.5" because 20 > 9, where
// comparing the texts would say otherwise. Pieces after the third are ignored.
bool ProjectConfig::IsVersionNewerThan(const std::string& first, const std::string& second) {
  const Version a = ParseVersion(first);
  const Version b = ParseVersion(second);
  if (a.major != b.major) return a.major > b.major;
  if (a.minor != b.minor) return a.minor > b.minor;
  return a.patch > b.patch;
}

std::string ProjectConfig::GenerateClientHeader(const std::string& versionStr) {
  // Without a device the fields are empty but the separators stay, so the header ends in
  // "device(##stock#);system(##)". The mcc and mnc values share one field with nothing between
  // them.
  const ConfigDevice::HeaderFields d = _device ? _device->Header() : ConfigDevice::HeaderFields{};
  // Values go out unescaped, as the servers parse them.
  return "ver(1.0);game(saffron#C" + std::to_string(CHANNEL()) + "#" + versionStr + "#abroad);device(" + d.osName +
         "#" + d.deviceModel + "#stock#" + d.osVersion + ");system(" + d.country + "#" + d.mcc + d.mnc + "#" +
         d.language + ")";
}

}  // namespace harbor::boot
