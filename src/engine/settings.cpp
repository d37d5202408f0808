/*
 * Holds a JSON document and answers typed lookups by dotted path. Text from a file or a string
 * goes through ParseInto, which throws unless it is a JSON object, so Find and Set can start from
 * an object. The getters share Find and return their fallback when it finds nothing or a value of
 * another type. Copies share the document, so a Set through one shows in the others.
 */
#include "engine/settings.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <rapidjson/error/en.h>

namespace harbor::engine {
namespace {

// The parts are views into `path` and live only as long as its text. Empty parts are kept: "a..b"
// gives "a", "" and "b".
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The `<=` lets a trailing dot yield a last empty part, and an empty path yield one empty part.
  while (start <= path.size()) {
    std::size_t dot = path.find('.', start);
    if (dot == std::string_view::npos) dot = path.size();
    parts.push_back(path.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

// `what` names the source in the error, so a bad file is named in the message.
void ParseInto(rapidjson::Document& document, std::string_view json, const std::string& what) {
  document.Parse(json.data(), json.size());
  if (document.HasParseError())
    throw std::runtime_error("Failed to parse " + what + ": " + rapidjson::GetParseError_En(document.GetParseError()) +
                             " at offset " + std::to_string(document.GetErrorOffset()) + ".");
  if (!document.IsObject()) throw std::runtime_error("Failed to parse " + what + ": not a JSON object.");
}

}  // namespace

Settings::Settings() : m_document(std::make_shared<rapidjson::Document>()) { m_document->SetObject(); }

Settings Settings::FromJson(std::string_view json) {
  Settings settings;
  ParseInto(*settings.m_document, json, "settings");
  return settings;
}

Settings Settings::LoadFile(const std::string& path) {
  // Binary mode keeps line endings as stored, so the offset in a parse error counts bytes of the
  // file.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Failed to open settings '" + path + "': no such file.");
  std::stringstream text;
  text << in.rdbuf();
  Settings settings;
  ParseInto(*settings.m_document, text.str(), "settings '" + path + "'");
  // Made absolute now, so a later change of the working directory does not move the base folder.
  settings.m_baseFolder = std::filesystem::absolute(path).parent_path().string();
  return settings;
}

// The result points into the shared document, so a later Set can invalidate it. A dot always
// separates, so a key containing one cannot be reached, and an empty path looks for a member named
// "" rather than the root.
const rapidjson::Value* Settings::Find(std::string_view path) const {
  const rapidjson::Value* node = m_document.get();
  for (std::string_view part : SplitPath(path)) {
    if (!node->IsObject()) return nullptr;
    // This Value refers to the part's characters without copying; the length is needed because a
    // part is not null-terminated.
    auto member = node->FindMember(rapidjson::Value(part.data(), static_cast<rapidjson::SizeType>(part.size())));
    if (member == node->MemberEnd()) return nullptr;
    node = &member->value;
  }
  return node;
}

std::string Settings::GetString(std::string_view path, std::string_view fallback) const {
  const rapidjson::Value* v = Find(path);
  return v && v->IsString() ? std::string(v->GetString(), v->GetStringLength()) : std::string(fallback);
}

long long Settings::GetInt(std::string_view path, long long fallback) const {
  const rapidjson::Value* v = Find(path);
  // A number written as 5.0 is stored as a double and gives the fallback here, while GetDouble
  // accepts both 5 and 5.0.
  return v && v->IsInt64() ? v->GetInt64() : fallback;
}

double Settings::GetDouble(std::string_view path, double fallback) const {
  const rapidjson::Value* v = Find(path);
  return v && v->IsNumber() ? v->GetDouble() : fallback;
}

bool Settings::GetBool(std::string_view path, bool fallback) const {
  const rapidjson::Value* v = Find(path);
  return v && v->IsBool() ? v->GetBool() : fallback;
}

// Items that are not strings are skipped, so ["a", 1, "b"] gives two entries. A missing path gives
// an empty list.
std::vector<std::string> Settings::GetStrings(std::string_view path) const {
  std::vector<std::string> out;
  const rapidjson::Value* v = Find(path);
  if (v && v->IsArray())
    for (const auto& item : v->GetArray())
      if (item.IsString()) out.emplace_back(item.GetString(), item.GetStringLength());
  return out;
}

void Settings::Set(std::string_view path, const rapidjson::Value& value) {
  auto& alloc = m_document->GetAllocator();
  rapidjson::Value* node = m_document.get();
  auto parts = SplitPath(path);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The key is copied with the document's allocator, because it may become a member that
    // outlives `path`.
    rapidjson::Value key(parts[i].data(), static_cast<rapidjson::SizeType>(parts[i].size()), alloc);
    auto member = node->FindMember(key);
    const bool last = i + 1 == parts.size();
    if (member == node->MemberEnd()) {
      rapidjson::Value child;
      if (last) child.CopyFrom(value, alloc);
      else child.SetObject();
      node->AddMember(key, child, alloc);
      // AddMember moves `key` and `child` away and may relocate the members, so the new value is
      // looked up again by name.
      node = &node->FindMember(rapidjson::Value(parts[i].data(), static_cast<rapidjson::SizeType>(parts[i].size())))->value;
    } else {
      // An existing value in the middle of the path that is not an object is replaced: setting
      // "a.b" while "a" is 5 discards the 5.
      node = &member->value;
      if (last) node->CopyFrom(value, alloc);
      else if (!node->IsObject()) node->SetObject();
    }
  }
}

void Settings::SetString(std::string_view path, std::string_view value) {
  rapidjson::Value v(value.data(), static_cast<rapidjson::SizeType>(value.size()), m_document->GetAllocator());
  Set(path, v);
}

// Absolute paths, and settings without a base folder, skip the join. Otherwise ".." is folded by
// text alone, without touching the disk: "../maps" against /data/run gives /data/maps.
std::string Settings::ResolvePath(std::string_view path) const {
  std::filesystem::path p(path);
  if (p.is_absolute() || m_baseFolder.empty()) return p.string();
  return (std::filesystem::path(m_baseFolder) / p).lexically_normal().string();
}

}  // namespace harbor::engine
