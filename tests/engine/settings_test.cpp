// Settings of a run: lookups by dotted path with defaults, paths resolved against the settings
// file's folder, the application info read from them, and clear errors for bad files.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/settings.h"
#include "engine_test_support.h"

namespace harbor::engine {
namespace {

using testing::TempFolder;
using testing::WriteFile;

// Lookups do not throw for missing or mistyped values; they return the caller's default. An
// integer may be read as a double, but 1.5 is not rounded to serve as an integer, so GetInt gives
// the default 6. In a list of strings, entries of another type are dropped, which is why the 3
// disappears.
TEST(Settings, DottedPaths_ReadValuesAndFallBackWhenMissingOrMistyped) {
  const Settings s = Settings::FromJson(R"({"device": {"screenWidth": 720, "name": "phone", "ratio": 1.5,
    "on": true, "languages": ["en", 3, "de"], "nested": {"deep": {"value": -4}}}, "n": null})");
  EXPECT_EQ(s.GetInt("device.screenWidth"), 720);
  EXPECT_EQ(s.GetInt("device.nested.deep.value"), -4);
  EXPECT_EQ(s.GetString("device.name"), "phone");
  EXPECT_DOUBLE_EQ(s.GetDouble("device.ratio"), 1.5);
  EXPECT_DOUBLE_EQ(s.GetDouble("device.screenWidth"), 720);
  EXPECT_TRUE(s.GetBool("device.on"));
  EXPECT_EQ(s.GetStrings("device.languages"), (std::vector<std::string>{"en", "de"}));

  EXPECT_EQ(s.GetInt("device.name", 5), 5);
  EXPECT_EQ(s.GetInt("device.ratio", 6), 6);
  EXPECT_EQ(s.GetInt("device.missing", 7), 7);
  // The path goes on below a number, which has no members, so this counts as missing.
  EXPECT_EQ(s.GetInt("device.screenWidth.deeper", 8), 8);
  EXPECT_EQ(s.GetString("device.screenWidth", "text"), "text");
  EXPECT_EQ(s.GetString("n", "null"), "null");
  EXPECT_TRUE(s.GetBool("device.name", true));
  EXPECT_DOUBLE_EQ(s.GetDouble("device", 2.5), 2.5);
  EXPECT_TRUE(s.GetStrings("device.name").empty());
  EXPECT_EQ(s.GetString("", "root"), "root");
  // An empty segment is looked up as it stands and not skipped, so "device..name" does not reach
  // "device.name".
  EXPECT_EQ(s.GetString("device..name", "gap"), "gap");
}

// Setting creates the objects missing along the path. Where a plain value is in the way, it is
// replaced: "a" was 1 and becomes an object holding "b", so the number is lost.
TEST(Settings, Set_CreatesAndReplacesAlongThePath) {
  Settings s = Settings::FromJson(R"({"a": 1})");
  s.SetString("hosts.api", "localhost");
  s.SetString("a.b", "over a number");
  EXPECT_EQ(s.GetString("hosts.api"), "localhost");
  EXPECT_EQ(s.GetString("a.b"), "over a number");
  s.SetString("hosts.api", "other");
  EXPECT_EQ(s.GetString("hosts.api"), "other");
  // Being const does not freeze the copy: a write made through `s` afterwards shows up in it.
  const Settings copy = s;  // copies share the document
  s.SetString("hosts.cdn", "cdn");
  EXPECT_EQ(copy.GetString("hosts.cdn"), "cdn");
}

// The file lies in "config", so "../up" resolves to a sibling of that folder, with the dots
// already removed. Absolute paths pass through unchanged, and settings parsed from text have no
// folder, so their relative paths stay relative.
TEST(Settings, ResolvePath_AgainstTheSettingsFileFolder) {
  TempFolder folder;
  const std::string file = folder / "config/run.json";
  WriteFile(file, R"({"paths": {"writable": "../state", "resources": "res", "data": "/abs/data"},
    "device": {"platform": "Android", "screenWidth": 1080, "systemLanguage": "German"}})");
  const Settings s = Settings::LoadFile(file);
  EXPECT_EQ(s.baseFolder(), folder / "config");
  EXPECT_EQ(s.ResolvePath("data/x.json"), folder / "config/data/x.json");
  EXPECT_EQ(s.ResolvePath("../up"), folder / "up");
  EXPECT_EQ(s.ResolvePath("/etc/x"), "/etc/x");
  EXPECT_EQ(Settings::FromJson("{}").ResolvePath("rel"), "rel");

  // The paths listed in the file go through the same resolution: "../state" ends up beside
  // "config" and "res" inside it. Screen height is not in the file, so the built-in default must
  // remain.
  const ApplicationInfo app = ApplicationInfo::FromSettings(s);
  EXPECT_EQ(app.writablePath, folder / "state");
  EXPECT_EQ(app.resourcesPath, folder / "config/res");
  EXPECT_EQ(app.dataPath, "/abs/data");
  EXPECT_EQ(app.platform, "Android");
  EXPECT_EQ(app.screenWidth, 1080);
  EXPECT_EQ(app.systemLanguage, "German");
  EXPECT_EQ(app.screenHeight, ApplicationInfo{}.screenHeight);
}

// Pairs the content of a settings file with a piece of text that the resulting error must contain.
struct BadFile {
  const char* content;
  const char* reason;
};

// The cases are broken JSON, valid JSON of the wrong kind, and no content. In the first, offset 11
// is the closing brace, counted from zero, where a value should stand.
TEST(Settings, BadFile_ThrowsAnErrorNamingTheFileAndTheFault) {
  TempFolder folder;
  const BadFile cases[] = {
      {R"({"device": })", "at offset 11"},
      {"[1, 2]", "not a JSON object"},
      {"", "empty"},
  };
  for (const BadFile& c : cases) {
    const std::string file = folder / "bad.json";
    WriteFile(file, c.content);
    // The exception is caught by hand because its message is checked, not just its type. The
    // failure after the call is reached only when nothing was thrown.
    try {
      Settings::LoadFile(file);
      ADD_FAILURE() << "no error for " << c.content;
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("Failed to parse settings '" + file + "'"), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
  }
  EXPECT_THROW(
      {
        try {
          Settings::LoadFile(folder / "missing.json");
        } catch (const std::runtime_error& e) {
          EXPECT_NE(std::string(e.what()).find("Failed to open settings"), std::string::npos);
          // Thrown again so that EXPECT_THROW sees the exception; swallowing it here would make
          // the check fail as if none had occurred.
          throw;
        }
      },
      std::runtime_error);
}

}  // namespace
}  // namespace harbor::engine
