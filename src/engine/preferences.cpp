/*
 * Holds typed values in a map in memory and mirrors them to a JSON file. Setters and deletes raise
 * m_changes; Save compares it with m_savedChanges, copies the map to text under m_lock, replaces
 * the file with that lock released, then leaves the flush to disk to a background thread. Save
 * takes m_saveLock first, then m_lock and m_syncLock one after the other, never both, so readers
 * of values do not wait for the disk.
 */
#include "engine/preferences.h"

#include <filesystem>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "engine/file_io.h"
#include "engine/log.h"

namespace harbor::engine {

// File format: {"<key>": {"i": 1} | {"f": 1.5} | {"s": "text"}, ...}
Preferences::Preferences(std::string filePath) : m_filePath(std::move(filePath)) { Load(); }

// Does not save: changes made since the last Save are dropped. The join must come before the
// members go, as the syncer uses them. Without a written save there is no thread to join.
Preferences::~Preferences() {
  {
    // Set under the lock, so the syncer cannot miss it between testing its condition and falling
    // asleep.
    std::lock_guard lock(m_syncLock);
    m_syncStopping = true;
  }
  m_syncWake.notify_one();
  if (m_syncer.joinable()) m_syncer.join();
}

// Runs from the constructor, before other threads can know the object, hence no lock. Both change
// counts stay 0, so a Save straight after loading writes nothing.
void Preferences::Load() {
  auto text = ReadWholeFile(m_filePath);
  if (!text) return;
  rapidjson::Document doc;
  doc.Parse(text->data(), text->size());
  if (doc.HasParseError() || !doc.IsObject()) {
    // The error_code overload keeps a failed rename from throwing out of the constructor.
    std::error_code ec;
    std::filesystem::rename(m_filePath, m_filePath + ".corrupt", ec);
    Log::Error("Failed to load preferences '" + m_filePath + "': not a JSON object; kept aside as .corrupt.");
    return;
  }
  for (const auto& m : doc.GetObject()) {
    // An entry of another shape is skipped without failing the load, and is gone from the file
    // after the next written save.
    if (!m.value.IsObject() || m.value.MemberCount() != 1) continue;
    const auto& typed = *m.value.MemberBegin();
    std::string key(m.name.GetString(), m.name.GetStringLength());
    std::string_view kind(typed.name.GetString(), typed.name.GetStringLength());
    // The tag decides the type, not the number: {"f": 1} loads as the float 1, while {"i": 1.5} is
    // skipped.
    if (kind == "i" && typed.value.IsInt()) m_values[key] = typed.value.GetInt();
    else if (kind == "f" && typed.value.IsNumber()) m_values[key] = static_cast<float>(typed.value.GetDouble());
    else if (kind == "s" && typed.value.IsString())
      m_values[key] = std::string(typed.value.GetString(), typed.value.GetStringLength());
  }
}

int Preferences::GetInt(const std::string& key, int fallback) const {
  std::lock_guard lock(m_lock);
  auto it = m_values.find(key);
  // No conversion between types: a key stored with SetFloat yields the fallback here, though
  // HasKey reports it.
  return it != m_values.end() && std::holds_alternative<int>(it->second) ? std::get<int>(it->second) : fallback;
}

float Preferences::GetFloat(const std::string& key, float fallback) const {
  std::lock_guard lock(m_lock);
  auto it = m_values.find(key);
  return it != m_values.end() && std::holds_alternative<float>(it->second) ? std::get<float>(it->second) : fallback;
}

std::string Preferences::GetString(const std::string& key, const std::string& fallback) const {
  std::lock_guard lock(m_lock);
  auto it = m_values.find(key);
  return it != m_values.end() && std::holds_alternative<std::string>(it->second) ? std::get<std::string>(it->second)
                                                                                  : fallback;
}

bool Preferences::HasKey(const std::string& key) const {
  std::lock_guard lock(m_lock);
  return m_values.contains(key);
}

void Preferences::SetInt(const std::string& key, int value) { Store(key, value); }

void Preferences::SetFloat(const std::string& key, float value) { Store(key, value); }

void Preferences::SetString(const std::string& key, std::string value) { Store(key, std::move(value)); }

// Counts real changes only: SetInt("a", 1) twice raises m_changes once. The variant compares the
// held type first, so replacing int 1 by float 1 counts too.
void Preferences::Store(const std::string& key, Value value) {
  std::lock_guard lock(m_lock);
  // Passed as a copy, because value is still needed below when the key exists.
  auto [at, added] = m_values.try_emplace(key, value);
  if (!added) {
    if (at->second == value) return;
    at->second = std::move(value);
  }
  ++m_changes;
}

void Preferences::DeleteKey(const std::string& key) {
  std::lock_guard lock(m_lock);
  if (m_values.erase(key) > 0) ++m_changes;
}

void Preferences::DeleteAll() {
  std::lock_guard lock(m_lock);
  if (m_values.empty()) return;
  m_values.clear();
  ++m_changes;
}

// Takes no lock itself: the caller must hold m_lock.
std::string Preferences::Serialize() const {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  for (const auto& [key, value] : m_values) {
    writer.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
    writer.StartObject();
    if (auto* i = std::get_if<int>(&value)) {
      writer.Key("i");
      writer.Int(*i);
    } else if (auto* f = std::get_if<float>(&value)) {
      writer.Key("f");
      writer.Double(*f);
    } else {
      const auto& s = std::get<std::string>(value);
      writer.Key("s");
      writer.String(s.c_str(), static_cast<rapidjson::SizeType>(s.size()));
    }
    writer.EndObject();
  }
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

bool Preferences::Save() {
  std::lock_guard saving(m_saveLock);
  std::string text;
  std::uint64_t changes = 0;
  {
    std::lock_guard lock(m_lock);
    // Taken together with the text, so the count describes exactly what is written.
    changes = m_changes;
    if (changes == m_savedChanges) return true;  // the file already holds every value
    text = Serialize();
  }
  std::string error;
  if (ReplaceFile(m_filePath, text, &error)) {
    {
      std::lock_guard lock(m_lock);
      // Stores the count of the snapshot, not the current one: if a setter moves m_changes from 5
      // to 6 during the write, 5 is stored and the next Save writes again. After a failure the old
      // count stays, so the next Save retries.
      m_savedChanges = changes;
    }
    RequestSync();
    return true;
  }
  Log::Error("Failed to save preferences '" + m_filePath + "': " + error + ".");
  return false;
}

void Preferences::RequestSync() {
  {
    std::lock_guard lock(m_syncLock);
    m_syncPending = true;
    if (!m_syncer.joinable()) m_syncer = std::thread([this] { SyncUntilStopped(); });
  }
  m_syncWake.notify_one();
}

void Preferences::SyncUntilStopped() {
  std::unique_lock lock(m_syncLock);
  while (true) {
    m_syncWake.wait(lock, [this] { return m_syncPending || m_syncStopping; });
    // Pending work is tested before stopping, so a sync requested just before destruction still
    // runs.
    if (!m_syncPending) return;
    // Cleared before the sync, so a save landing during it sets the flag again and gets a sync of
    // its own.
    m_syncPending = false;
    // Released for the slow disk work; otherwise RequestSync, and with it Save, would wait for the
    // disk.
    lock.unlock();
    std::string error;
    if (!SyncFileAndFolder(m_filePath, &error))
      Log::Error("Failed to sync preferences '" + m_filePath + "' to disk: " + error + ".");
    lock.lock();
  }
}

}  // namespace harbor::engine
