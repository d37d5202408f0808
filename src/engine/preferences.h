// Stored preferences: integers, floats and strings by key, loaded at start and made durable by
// Save() (temporary file, fsync, rename), so a crash never leaves a half-written file.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <variant>

namespace harbor::engine {

class Preferences {
 public:
  // Loads the file when it exists. A malformed file is kept aside as "<file>.corrupt" and the
  // preferences start empty, with an error logged.
  explicit Preferences(std::string filePath);

  int GetInt(const std::string& key, int fallback = 0) const;
  float GetFloat(const std::string& key, float fallback = 0) const;
  std::string GetString(const std::string& key, const std::string& fallback = {}) const;
  bool HasKey(const std::string& key) const;
  void SetInt(const std::string& key, int value);
  void SetFloat(const std::string& key, float value);
  void SetString(const std::string& key, std::string value);
  void DeleteKey(const std::string& key);
  void DeleteAll();
  // Writes every value to disk atomically; false (with an error logged) when that failed. Nothing
  // is written when no value changed since the file was loaded or last saved.
  bool Save();

  const std::string& filePath() const { return m_filePath; }

 private:
  using Value = std::variant<int, float, std::string>;
  void Load();
  void Store(const std::string& key, Value value);
  std::string Serialize() const;

  std::string m_filePath;
  mutable std::mutex m_lock;  // values may be read by other threads' log hooks
  std::mutex m_saveLock;      // one writer of the file at a time
  std::map<std::string, Value> m_values;
  std::uint64_t m_changes = 0;       // counts changes of m_values
  std::uint64_t m_savedChanges = 0;  // m_changes when the file last matched m_values
};

}  // namespace harbor::engine
