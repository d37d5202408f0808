/*
 * Turns catalog JSON into a CatalogData and back, and orders version strings. ParseCatalog checks
 * the header fields, then has ReadBundle and ReadAsset fill one entry at a time, and runs
 * CheckReferences last, since it needs the complete lists. The helpers share one Reader, which
 * holds the caller's error string; the first failure writes it and ends the parse, so no half-read
 * catalog gets out. SerializeCatalog leaves out empty optional strings, which the parser reads
 * back as the same empty defaults.
 */
#include "catalog/catalog_format.h"

#include <set>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "catalog/hash.h"
#include "engine/json_text.h"

namespace harbor::catalog {
namespace {

using Value = rapidjson::Value;

// Reader helpers: each returns false and names the problem in `error`.
class Reader {
 public:
  // Keeps the pointer without owning it; the string must outlive the reader and must not be null,
  // which ParseCatalog ensures by supplying one of its own.
  explicit Reader(std::string* error) : m_error(error) {}

  // Returning false lets a caller report a problem and stop in one return statement.
  bool Fail(std::string problem) {
    *m_error = std::move(problem);
    return false;
  }
  // A missing optional key leaves the output untouched, so the field keeps its default; a key that
  // is present with another type, null included, is an error even when optional.
  bool String(const Value& object, const char* key, std::string* out, bool required, const std::string& where) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd()) return required ? Fail(where + " lacks \"" + key + "\"") : true;
    if (!it->value.IsString()) return Fail(where + " has a \"" + key + "\" that is not a string");
    // The length is passed so that a string with an embedded zero character is kept whole.
    out->assign(it->value.GetString(), it->value.GetStringLength());
    return true;
  }
  bool Strings(const Value& object, const char* key, std::vector<std::string>* out, const std::string& where) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd()) return true;
    if (!it->value.IsArray()) return Fail(where + " has a \"" + key + "\" that is not an array");
    for (const auto& item : it->value.GetArray()) {
      if (!item.IsString()) return Fail(where + " has a \"" + key + "\" entry that is not a string");
      out->emplace_back(item.GetString(), item.GetStringLength());
    }
    return true;
  }
  bool Integer(const Value& object, const char* key, long long* out, bool required, const std::string& where) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd()) return required ? Fail(where + " lacks \"" + key + "\"") : true;
    // IsInt64 refuses fractions, numbers written as 5.0 and values above the signed 64-bit range,
    // so GetInt64 loses nothing.
    if (!it->value.IsInt64() || it->value.GetInt64() < 0)
      return Fail(where + " has a \"" + key + "\" that is not a whole number of at least 0");
    *out = it->value.GetInt64();
    return true;
  }
  bool Bool(const Value& object, const char* key, bool* out, const std::string& where) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd()) return true;
    if (!it->value.IsBool()) return Fail(where + " has a \"" + key + "\" that is not true or false");
    *out = it->value.GetBool();
    return true;
  }

 private:
  std::string* m_error;
};

bool IsWebUrl(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

// Reads the fields first and judges their content after, so the format checks can count on the
// required fields being there.
bool ReadBundle(Reader& r, const Value& v, std::size_t index, BundleEntry* b) {
  const std::string where = "bundle " + std::to_string(index);
  if (!v.IsObject()) return r.Fail(where + " is not an object");
  if (!r.String(v, "name", &b->name, true, where) || !r.String(v, "file", &b->file, true, where) ||
      !r.String(v, "hash", &b->hash, true, where) || !r.Integer(v, "size", &b->size, true, where) ||
      !r.Bool(v, "remote", &b->remote, where) || !r.String(v, "loadPath", &b->loadPath, false, where) ||
      !r.Strings(v, "dependencies", &b->dependencies, where))
    return false;
  // The name and the hash become folder names in the bundle cache, so they are held to hexadecimal
  // digits and cannot contain a slash or dots.
  if (!IsHex(b->name, 64)) return r.Fail(where + " has a name that is not 1 to 64 hexadecimal digits");
  if (!IsHex(b->hash, 128)) return r.Fail(where + " has a hash that is not 1 to 128 hexadecimal digits");
  if (!IsSafeFileName(b->file)) return r.Fail(where + " has an unsafe file name");
  // A local bundle may leave its load path empty, as it is read from the packaged folder.
  if (b->remote && !IsWebUrl(b->loadPath)) return r.Fail(where + " is remote without an http(s) load path");
  return true;
}

bool ReadAsset(Reader& r, const Value& v, std::size_t index, AssetEntry* a) {
  const std::string where = "asset " + std::to_string(index);
  if (!v.IsObject()) return r.Fail(where + " is not an object");
  std::string type;
  if (!r.String(v, "address", &a->address, true, where) || !r.String(v, "guid", &a->guid, false, where) ||
      !r.String(v, "type", &type, true, where) || !r.String(v, "bundle", &a->bundle, true, where) ||
      !r.String(v, "entry", &a->entry, true, where) || !r.Strings(v, "labels", &a->labels, where))
    return false;
  if (a->address.empty()) return r.Fail(where + " has an empty address");
  if (a->entry.empty()) return r.Fail(where + " has an empty entry");
  if (!a->guid.empty() && !IsHex(a->guid, 64)) return r.Fail(where + " has a guid that is not hexadecimal");
  auto parsed = AssetTypeFromName(type);
  // Bundles have their own list, so the type name of a bundle is refused here just like an unknown
  // one.
  if (!parsed || *parsed == AssetType::Bundle) return r.Fail(where + " has the unknown type '" + type + "'");
  a->type = *parsed;
  return true;
}

// Names are gathered in full before dependencies are checked, so a bundle may depend on one listed
// later. Cycles pass this check. The sets hold views into the catalog's strings, so the catalog
// must not change while they exist.
bool CheckReferences(Reader& r, const CatalogData& c) {
  std::set<std::string_view> names, files;
  for (const auto& b : c.bundles) {
    if (!names.insert(b.name).second) return r.Fail("bundle name " + b.name + " appears twice");
    if (!files.insert(b.file).second) return r.Fail("bundle file " + b.file + " appears twice");
  }
  for (const auto& b : c.bundles)
    for (const auto& d : b.dependencies)
      if (!names.count(d)) return r.Fail("bundle " + b.name + " depends on the unknown bundle " + d);
  // The same address is accepted under two different types, but not twice under one type.
  std::set<std::pair<std::string_view, AssetType>> addresses;
  for (const auto& a : c.assets) {
    if (!names.count(a.bundle)) return r.Fail("asset " + a.address + " names the unknown bundle " + a.bundle);
    if (!addresses.insert({a.address, a.type}).second)
      return r.Fail("asset " + a.address + " of type " + std::string(AssetTypeName(a.type)) + " appears twice");
  }
  return true;
}

void WriteStrings(rapidjson::PrettyWriter<rapidjson::StringBuffer>& out, const char* key,
                  const std::vector<std::string>& items) {
  out.Key(key);
  out.StartArray();
  for (const auto& item : items) out.String(item.c_str(), static_cast<rapidjson::SizeType>(item.size()));
  out.EndArray();
}

void WriteString(rapidjson::PrettyWriter<rapidjson::StringBuffer>& out, const char* key, const std::string& value) {
  out.Key(key);
  out.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

// For numbers without leading zeros this is numeric order: "10" is longer than "9" and so greater,
// with no conversion that could overflow.
int CompareSegment(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() > b.size() ? 1 : -1;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) > static_cast<unsigned char>(b[i]) ? 1 : -1;
  return 0;
}

}  // namespace

// A linear search; the pointer refers into the bundles vector and is no longer valid once that
// vector grows or is replaced.
const BundleEntry* CatalogData::FindBundle(std::string_view name) const {
  for (const auto& b : bundles)
    if (b.name == name) return &b;
  return nullptr;
}

std::optional<CatalogData> ParseCatalog(std::string_view json, std::string* error) {
  std::string ignored;
  // The caller may pass null; a local string then takes the messages, so the code below can write
  // without checking.
  if (!error) error = &ignored;
  rapidjson::Document doc;
  engine::JsonTextError parseError;
  if (!engine::ParseJsonText(doc, json, &parseError)) {
    *error = "invalid JSON (" + parseError.reason + " at offset " + std::to_string(parseError.offset) + ")";
    return std::nullopt;
  }
  Reader r(error);
  if (!doc.IsObject()) {
    r.Fail("the catalog is not a JSON object");
    return std::nullopt;
  }
  CatalogData c;
  if (!r.String(doc, "version", &c.version, true, "the catalog") || !r.Integer(doc, "build", &c.build, false, "the catalog") ||
      !r.String(doc, "remoteCatalog", &c.remoteCatalog, false, "the catalog"))
    return std::nullopt;
  // The version becomes part of file names, through CatalogFileStem, so it must not carry path
  // separators.
  if (c.version.empty() || !IsSafeFileName(c.version)) {
    r.Fail("the catalog version is not a safe file name part");
    return std::nullopt;
  }
  if (!c.remoteCatalog.empty() && !IsWebUrl(c.remoteCatalog)) {
    r.Fail("the remote catalog address is not an http(s) URL");
    return std::nullopt;
  }
  auto bundles = doc.FindMember("bundles");
  auto assets = doc.FindMember("assets");
  // Both arrays must be present, though either may be empty.
  if (bundles == doc.MemberEnd() || !bundles->value.IsArray() || assets == doc.MemberEnd() || !assets->value.IsArray()) {
    r.Fail("the catalog needs the arrays \"bundles\" and \"assets\"");
    return std::nullopt;
  }
  for (const auto& v : bundles->value.GetArray())
    if (!ReadBundle(r, v, c.bundles.size(), &c.bundles.emplace_back())) return std::nullopt;
  for (const auto& v : assets->value.GetArray())
    if (!ReadAsset(r, v, c.assets.size(), &c.assets.emplace_back())) return std::nullopt;
  if (!CheckReferences(r, c)) return std::nullopt;
  return c;
}

// Fixed key order and indentation make equal catalogs give identical text, and so an identical
// SHA-256.
std::string SerializeCatalog(const CatalogData& c) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> out(buffer);
  out.SetIndent(' ', 1);
  out.StartObject();
  WriteString(out, "version", c.version);
  out.Key("build");
  out.Int64(c.build);
  if (!c.remoteCatalog.empty()) WriteString(out, "remoteCatalog", c.remoteCatalog);
  out.Key("bundles");
  out.StartArray();
  for (const auto& b : c.bundles) {
    out.StartObject();
    WriteString(out, "name", b.name);
    WriteString(out, "file", b.file);
    WriteString(out, "hash", b.hash);
    out.Key("size");
    out.Int64(b.size);
    out.Key("remote");
    out.Bool(b.remote);
    if (!b.loadPath.empty()) WriteString(out, "loadPath", b.loadPath);
    WriteStrings(out, "dependencies", b.dependencies);
    out.EndObject();
  }
  out.EndArray();
  out.Key("assets");
  out.StartArray();
  for (const auto& a : c.assets) {
    out.StartObject();
    WriteString(out, "address", a.address);
    if (!a.guid.empty()) WriteString(out, "guid", a.guid);
    WriteString(out, "type", std::string(AssetTypeName(a.type)));
    WriteString(out, "bundle", a.bundle);
    WriteString(out, "entry", a.entry);
    WriteStrings(out, "labels", a.labels);
    out.EndObject();
  }
  out.EndArray();
  out.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

std::string CatalogFileStem(std::string_view version) { return "catalog_" + std::string(version); }

// Refusing a leading dot also rules out "." and "..", and the listed characters leave no path
// separator; an empty name or one above 200 characters fails too.
bool IsSafeFileName(std::string_view name) {
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' || c == '-'))
      return false;
  return true;
}

// Walks both strings one dot at a time. If one side has a further dot and the other has none, the
// one with more segments wins before the segments in hand are compared: 1.3 ranks below 1.2.1.
// Otherwise the first differing segment decides, so 1.10 ranks above 1.9.
int CompareVersion(std::string_view a, std::string_view b) {
  std::size_t ia = 0, ib = 0;
  while (true) {
    const std::size_t da = a.find('.', ia);
    const std::size_t db = b.find('.', ib);
    if (da != std::string_view::npos && db == std::string_view::npos) return 1;
    if (da == std::string_view::npos && db != std::string_view::npos) return -1;
    if (da == std::string_view::npos) return CompareSegment(a.substr(ia), b.substr(ib));
    if (const int c = CompareSegment(a.substr(ia, da - ia), b.substr(ib, db - ib)); c != 0) return c;
    ia = da + 1;
    ib = db + 1;
  }
}

}  // namespace harbor::catalog
