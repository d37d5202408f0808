/*
 * Keeps a string map in memory and moves it to and from a small binary file. Init resolves the
 * path, empties the map and loads the file; Serialize builds the whole content in one string
 * before writing it. Loading goes through Reader, which checks every length against the bytes
 * left, and one bad field discards all entries and deletes the file. An empty m_filePath marks a
 * map without a file: saving, loading and deleting then do nothing. The JSON functions touch only
 * the map, never the file.
 */
#include "storage/simple_string_dict.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>

#include "engine/file_io.h"
#include "engine/json_text.h"
#include "engine/log.h"
#include "storage/utf.h"
#include "storage/writable_file.h"

namespace harbor::storage {
namespace {

constexpr const char* kTag = "[File][SimpleStringDict]";
// A broken file is logged with its unread remainder; a long one only in part.
constexpr std::size_t kLoggedContentLimit = 512;

// Lowest byte first on any machine: 300 is 0x12C and is written as 2C 01 00 00.
void AppendInt32(std::string& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((bits >> shift) & 0xFF);
}

// Reads the file's fields in order; a failed read leaves the position at the start of the field.
class Reader {
 public:
  explicit Reader(std::string_view data) : m_data(data) {}

  // m_pos never passes the end of the data, so the subtractions of it from the size below cannot
  // wrap around.
  bool AtEnd() const { return m_pos == m_data.size(); }
  std::string_view Remainder() const { return m_data.substr(m_pos); }

  std::optional<std::int32_t> ReadInt32() {
    if (m_data.size() - m_pos < 4) return std::nullopt;
    std::uint32_t bits = 0;
    // The cast to unsigned char matters: a byte of 0x80 or more held in a signed char would be
    // sign-extended and set all the higher bits.
    for (int i = 0; i < 4; ++i) bits |= std::uint32_t{static_cast<unsigned char>(m_data[m_pos + i])} << (8 * i);
    m_pos += 4;
    return static_cast<std::int32_t>(bits);
  }

  // A length and that many bytes; sets error on failure.
  std::optional<std::string> ReadString(const char*& error) {
    const std::size_t start = m_pos;
    const std::optional<std::int32_t> length = ReadInt32();
    if (!length) {
      error = "the file ends inside a length";
    } else if (*length < 0) {
      error = "a length is negative";
    } else if (static_cast<std::size_t>(*length) > m_data.size() - m_pos) {
      error = "a length reaches past the end of the file";
    } else {
      std::string text(m_data.substr(m_pos, static_cast<std::size_t>(*length)));
      m_pos += static_cast<std::size_t>(*length);
      return text;
    }
    // ReadInt32 may already have moved past the length; going back makes Remainder start at the
    // broken field.
    m_pos = start;
    return std::nullopt;
  }

 private:
  std::string_view m_data;
  std::size_t m_pos = 0;
};

bool FitsLength(std::size_t size) { return size <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()); }

}  // namespace

// Always returns an object, even when Init refuses the name; such a map works in memory but is
// never saved.
std::unique_ptr<SimpleStringDict> SimpleStringDict::Create(std::string_view fileName) {
  auto dict = std::make_unique<SimpleStringDict>();
  dict->Init(fileName);
  return dict;
}

// The map and the version are reset first because Deserialize merges into what is there. True
// means that the path is usable, not that a file existed or could be parsed.
bool SimpleStringDict::Init(std::string_view fileName) {
  m_fileName.assign(fileName);
  m_filePath = WritableFilePath(fileName, kTag);
  formatVersion = DATA_FORMAT_VERSION;
  m_dataDict.clear();
  if (m_filePath.empty()) return false;
  Deserialize();
  return true;
}

// The map {"a": "bc"} becomes 4 + (4 + 1) + (4 + 2) = 15 bytes. Entries go out in key order, so
// equal maps give equal files. The version written is the constant, not the formatVersion that was
// read.
bool SimpleStringDict::Serialize() {
  if (m_filePath.empty()) return false;
  std::string data;
  AppendInt32(data, DATA_FORMAT_VERSION);
  for (const auto& [key, value] : m_dataDict) {
    // Checked before the casts below: a larger size would not fit the 32-bit length, and
    // ReadString refuses negative ones. Nothing has been written at this point, so the old file
    // stays.
    if (!FitsLength(key.size()) || !FitsLength(value.size())) {
      engine::Log::Error(std::string(kTag) + "parse file " + m_fileName + " exception: an entry is too long");
      return false;
    }
    AppendInt32(data, static_cast<std::int32_t>(key.size()));
    data += key;
    AppendInt32(data, static_cast<std::int32_t>(value.size()));
    data += value;
  }
  std::string error;
  if (!engine::WriteFileAtomically(m_filePath, data, &error)) {
    // The previous file is untouched, so it is kept.
    engine::Log::Error(std::string(kTag) + "read file " + m_fileName + " exception: " + error);
    return false;
  }
  return true;
}

void SimpleStringDict::Deserialize() {
  if (m_filePath.empty()) return;
  std::error_code ec;
  // A missing file is the normal state of a new map, so it is not logged.
  if (!std::filesystem::exists(m_filePath, ec)) return;
  const std::optional<std::string> content = engine::ReadWholeFile(m_filePath);
  if (!content) {
    ReadException();
    engine::Log::Error(std::string(kTag) + "read file " + m_fileName + " exception: the file cannot be read");
    return;
  }
  Reader reader(*content);
  const char* error = nullptr;
  if (const std::optional<std::int32_t> version = reader.ReadInt32()) {
    formatVersion = *version;
    // The end is only accepted between pairs. A file that holds just the version gives an empty
    // map, while one that stops after a key fails in the second ReadString with "the file ends
    // inside a length".
    while (!reader.AtEnd()) {
      std::optional<std::string> key = reader.ReadString(error);
      if (!key) break;
      std::optional<std::string> value = reader.ReadString(error);
      if (!value) break;
      m_dataDict.insert_or_assign(std::move(*key), std::move(*value));
    }
  } else {
    error = "the file ends inside the format version";
  }
  if (error == nullptr) return;
  // Pairs read before the broken one are dropped too, so callers never see half a file.
  m_dataDict.clear();
  ParseException();
  // A view into content, which is still in memory although the file has been deleted.
  const std::string_view rest = reader.Remainder();
  // The cut can fall inside a multi-byte character and the rest can be raw length bytes, hence the
  // pass through SanitizeUtf8 before logging.
  std::string shown = SanitizeUtf8(rest.substr(0, kLoggedContentLimit));
  if (rest.size() > kLoggedContentLimit) shown += "...";
  engine::Log::Error(std::string(kTag) + "parse file " + m_fileName + " exception: " + error + "; fileContent: " + shown);
}

// An absent key and a stored empty string look the same here; HasKey tells them apart. The map's
// transparent comparison lets find take the view without building a string.
std::string SimpleStringDict::Get(std::string_view key) const {
  const auto found = m_dataDict.find(key);
  return found == m_dataDict.end() ? std::string() : found->second;
}

bool SimpleStringDict::HasKey(std::string_view key) const { return m_dataDict.find(key) != m_dataDict.end(); }

void SimpleStringDict::Set(std::string_view key, std::string_view value) {
  m_dataDict.insert_or_assign(std::string(key), std::string(value));
}

// An absent key returns before any write. Otherwise the whole map is saved, including earlier Set
// calls that were not yet on disk.
void SimpleStringDict::Remove(std::string_view key) {
  const auto found = m_dataDict.find(key);
  if (found == m_dataDict.end()) return;
  m_dataDict.erase(found);
  Serialize();
}

// The file stays, reduced to its 4 version bytes.
void SimpleStringDict::Clear() {
  m_dataDict.clear();
  Serialize();
}

std::string SimpleStringDict::ToJson() const {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  for (const auto& [key, value] : m_dataDict) {
    // Sizes are passed explicitly so that a NUL inside a key or value does not cut it short.
    writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
  }
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

void SimpleStringDict::FromJson(std::string_view strJson) {
  m_dataDict.clear();
  if (strJson.empty()) return;
  // Clears again because members ahead of the bad one are already in the map: {"a": "1", "b": [2]}
  // stores a, fails at b and ends up empty.
  const auto fail = [this](const std::string& reason) {
    m_dataDict.clear();
    engine::Log::Error(std::string(kTag) + "Failed to load JSON into '" + m_fileName + "': " + reason + ".");
  };
  rapidjson::Document document;
  engine::JsonTextError error;
  if (!engine::ParseJsonText(document, strJson, &error)) return fail(error.reason);
  if (!document.IsObject()) return fail("the text is not a JSON object");
  for (const auto& member : document.GetObject()) {
    std::string key(member.name.GetString(), member.name.GetStringLength());
    const rapidjson::Value& value = member.value;
    if (value.IsString()) {
      m_dataDict.insert_or_assign(std::move(key), std::string(value.GetString(), value.GetStringLength()));
    } else if (value.IsBool()) {
      m_dataDict.insert_or_assign(std::move(key), value.GetBool() ? "true" : "false");
    } else if (value.IsNull()) {
      m_dataDict.insert_or_assign(std::move(key), std::string());
    } else if (value.IsNumber()) {
      rapidjson::StringBuffer number;
      rapidjson::Writer<rapidjson::StringBuffer> writer(number);
      // Written back from the parsed number, not copied from the source text, so 1.50 is stored as
      // "1.5".
      value.Accept(writer);
      m_dataDict.insert_or_assign(std::move(key), std::string(number.GetString(), number.GetSize()));
    } else {
      return fail("the value of '" + key + "' is not a string");
    }
  }
}

void SimpleStringDict::ReadException() { DeleteDataFile(); }

void SimpleStringDict::ParseException() { DeleteDataFile(); }

void SimpleStringDict::DeleteDataFile() {
  if (m_filePath.empty()) return;
  std::error_code ec;
  // Removing a file that does not exist returns false without setting ec, so only real failures
  // are logged.
  if (std::filesystem::remove(m_filePath, ec); ec)
    engine::Log::Error(std::string(kTag) + "Failed to delete '" + m_fileName + "': " + ec.message() + ".");
}

}  // namespace harbor::storage
