// A string-to-string map kept in its own binary file in the writable data folder: a 32-bit
// format version, then key and value pairs, each a 32-bit little-endian byte length and UTF-8
// bytes, until the end of the file. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace harbor::storage {

class SimpleStringDict {
 public:
  using Map = std::map<std::string, std::string, std::less<>>;

  static constexpr std::int32_t DATA_FORMAT_VERSION = 1;

  // A map over the file of that name, loaded from it when it exists.
  static std::unique_ptr<SimpleStringDict> Create(std::string_view fileName);
  // Names the file, empties the map and loads the file. False (logged) when the name would
  // leave the writable folder; the map then stays in memory only.
  bool Init(std::string_view fileName);

  // Replaces the file as a whole (temporary file, then rename), so a crash or a full disk leaves
  // the previous content readable. False (logged) when the file could not be written.
  bool Serialize();
  // Adds the file's entries to the map, a later duplicate key replacing the earlier value. A file
  // that cannot be read or parsed is deleted and logged, and the map is emptied.
  void Deserialize();

  // The value, or the empty string when absent.
  std::string Get(std::string_view key) const;
  bool HasKey(std::string_view key) const;
  // Adds or replaces; the file is written only by Serialize, Remove and Clear.
  void Set(std::string_view key, std::string_view value);
  void Remove(std::string_view key);
  void Clear();
  bool IsEmpty() const noexcept { return m_dataDict.empty(); }
  const Map& GetDataDict() const noexcept { return m_dataDict; }

  // The map as one JSON object of strings.
  std::string ToJson() const;
  // Empties the map and, unless strJson is empty, fills it from a JSON object whose values are
  // strings (numbers and booleans are taken as their text, null as empty). Anything else leaves
  // the map empty, logged.
  void FromJson(std::string_view strJson);

  // Both delete the file after it failed to read or to parse.
  void ReadException();
  void ParseException();

  // The version read from the file; DATA_FORMAT_VERSION for a new map.
  std::int32_t formatVersion = DATA_FORMAT_VERSION;

 private:
  void DeleteDataFile();

  std::string m_fileName;
  std::string m_filePath;
  Map m_dataDict;
};

}  // namespace harbor::storage
