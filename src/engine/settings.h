// Settings of a run: one JSON document read from the file given with --settings.
// Values are looked up by dotted path ("device.screenWidth"); missing or mistyped ones give the default.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

namespace harbor::engine {

// Copies share one document.
class Settings {
 public:
  Settings();
  // Throws std::runtime_error with a clear message when the file is missing or not a JSON object.
  static Settings LoadFile(const std::string& path);
  static Settings FromJson(std::string_view json);

  const rapidjson::Value* Find(std::string_view path) const;
  std::string GetString(std::string_view path, std::string_view fallback = {}) const;
  long long GetInt(std::string_view path, long long fallback = 0) const;
  double GetDouble(std::string_view path, double fallback = 0) const;
  bool GetBool(std::string_view path, bool fallback = false) const;
  std::vector<std::string> GetStrings(std::string_view path) const;
  // Replaces or adds a value, creating the objects on the way (used by tests and the command line).
  void Set(std::string_view path, const rapidjson::Value& value);
  void SetString(std::string_view path, std::string_view value);
  const rapidjson::Document& document() const { return *m_document; }
  // Folder of the settings file; relative paths in settings are read against it.
  const std::string& baseFolder() const { return m_baseFolder; }
  std::string ResolvePath(std::string_view path) const;

 private:
  std::shared_ptr<rapidjson::Document> m_document;
  std::string m_baseFolder;
};

}  // namespace harbor::engine
