// Stored preferences: integers, floats and strings by key, loaded at start and saved by replacing
// the file (temporary file, rename), so a crash never leaves a half-written file.
#pragma once

#include <cstdint>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

namespace harbor::engine {

class Preferences {
 public:
  // Loads the file when it exists. A malformed file is kept aside as "<file>.corrupt" and the
  // preferences start empty, with an error logged.
  explicit Preferences(std::string filePath);
  // Waits for the disk to hold the last save.
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  int GetInt(const std::string& key, int fallback = 0) const;
  float GetFloat(const std::string& key, float fallback = 0) const;
  std::string GetString(const std::string& key, const std::string& fallback = {}) const;
  bool HasKey(const std::string& key) const;
  void SetInt(const std::string& key, int value);
  void SetFloat(const std::string& key, float value);
  void SetString(const std::string& key, std::string value);
  void DeleteKey(const std::string& key);
  void DeleteAll();
  // Replaces the file with every value; false (with an error logged) when that failed. Nothing is
  // written when no value changed since the file was loaded or last saved. At return the new file
  // survives the process being killed; the wait for the disk (which on a phone can outlast frames)
  // is left to a thread of the preferences', so after a power loss the file may be a save older.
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

  // The disk syncer: started by the first save, syncs the file after saves, one sync covering all
  // saves made while it waited; it ends with the preferences, after a last sync.
  void RequestSync();
  void SyncUntilStopped();
  std::mutex m_syncLock;
  std::condition_variable m_syncWake;
  bool m_syncPending = false;
  bool m_syncStopping = false;
  std::thread m_syncer;
};

}  // namespace harbor::engine
