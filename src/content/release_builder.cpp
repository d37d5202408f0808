/*
 * Turns a JSON manifest and a source folder into a release: one bundle per group, then a catalog
 * that describes them. Build first reads the whole manifest into Group and SourceAsset values,
 * then names the bundles, then writes them while filling in the catalog, and writes the catalog
 * files last. The small readers check the manifest's types and paths as they go. Problems found on
 * the way are thrown as BuildError, and BuildRelease turns them into an error text and an empty
 * result.
 */
#include "content/release_builder.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "catalog/bundle_archive.h"
#include "catalog/hash.h"
#include "content/crypt.h"
#include "engine/file_io.h"

namespace harbor::content {
namespace fs = std::filesystem;
using catalog::AssetType;
namespace {

// One file to pack. The path serves twice: it locates the file under the source folder and names
// the entry inside the bundle, so the catalog and the bundle must both use it unchanged.
struct SourceAsset {
  std::string path;  // relative to the source folder, with "/"
  std::string address;
  std::string guid;
  AssetType type = AssetType::Text;
  std::vector<std::string> labels;
  bool encipher = false;
};

// A group becomes exactly one bundle. Its dependencies hold group names as the manifest spells
// them and are translated to bundle names only when the bundle is written.
struct Group {
  std::string name;
  bool remote = false;
  bool compress = true;
  std::vector<std::string> dependencies;
  std::vector<SourceAsset> assets;
};

// Messages are fragments without a final period, because BuildRelease puts them into a sentence:
// "Failed to build the release 'm.json': cannot read the manifest."
class BuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Used when the manifest gives no type. Only the last extension counts and case matters, so
// "a.lua.bytes" is Bytes. An unknown extension is Text, not an error.
AssetType TypeOfExtension(const std::string& path) {
  const std::string ext = fs::path(path).extension().string();
  if (ext == ".png") return AssetType::Sprite;
  if (ext == ".bytes") return AssetType::Bytes;
  if (ext == ".wav" || ext == ".ogg" || ext == ".mp3") return AssetType::AudioClip;
  if (ext == ".ttf" || ext == ".otf") return AssetType::Font;
  return AssetType::Text;
}

// The fallback applies only to a missing key. A present but empty string is returned as it is, and
// any other type, null included, throws.
std::string String(const rapidjson::Value& object, const char* key, const std::string& fallback = {}) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd()) return fallback;
  if (!it->value.IsString()) throw BuildError(std::string("\"") + key + "\" must be a string");
  return it->value.GetString();
}

bool Bool(const rapidjson::Value& object, const char* key, bool fallback) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd()) return fallback;
  if (!it->value.IsBool()) throw BuildError(std::string("\"") + key + "\" must be true or false");
  return it->value.GetBool();
}

// A missing key gives an empty list, but one element of the wrong type rejects the whole array.
std::vector<std::string> Strings(const rapidjson::Value& object, const char* key) {
  std::vector<std::string> out;
  auto it = object.FindMember(key);
  if (it == object.MemberEnd()) return out;
  if (!it->value.IsArray()) throw BuildError(std::string("\"") + key + "\" must be an array of strings");
  for (const auto& v : it->value.GetArray()) {
    if (!v.IsString()) throw BuildError(std::string("\"") + key + "\" must be an array of strings");
    out.emplace_back(v.GetString());
  }
  return out;
}

// A relative path that stays inside the source folder.
std::string SafeRelative(const std::string& path) {
  // Normalising first lets the check look at the first segment alone: "a/../b.txt" becomes "b.txt"
  // and passes, while "a/../../b" becomes "../b" and is refused. This works on the text of the
  // path and does not touch the disk.
  const fs::path normal = fs::path(path).lexically_normal();
  if (path.empty() || normal.is_absolute() || normal.empty() || *normal.begin() == "..")
    throw BuildError("the path '" + path + "' leaves the source folder");
  return normal.generic_string();
}

SourceAsset ReadAsset(const rapidjson::Value& v, const std::string& relative, const std::vector<std::string>& groupLabels) {
  SourceAsset a;
  a.path = relative;
  // Without an address the asset gets its path under "Assets/": "ui/a.png" becomes
  // "Assets/ui/a.png".
  a.address = String(v, "address", "Assets/" + relative);
  if (v.HasMember("folder")) a.address = "Assets/" + relative;  // every file of a folder keeps its own path
  a.guid = String(v, "guid");
  const std::string type = String(v, "type");
  if (type.empty()) {
    a.type = TypeOfExtension(relative);
  } else {
    auto parsed = catalog::AssetTypeFromName(type);
    // Bundle is a known type name but is refused here, since bundles come from groups and are
    // recorded separately in the catalog.
    if (!parsed || *parsed == AssetType::Bundle) throw BuildError("unknown asset type '" + type + "'");
    a.type = *parsed;
  }
  // Group labels come first, then the asset's own without repeats: a group with a, b and an asset
  // with b, c give a, b, c.
  a.labels = groupLabels;
  for (auto& label : Strings(v, "labels"))
    if (std::find(a.labels.begin(), a.labels.end(), label) == a.labels.end()) a.labels.push_back(label);
  a.encipher = Bool(v, "encipher", false);
  return a;
}

// Gives one asset for "path", or one for each matching file under "folder", subfolders included.
// The extension is compared with the end of the whole path, so ".lua.txt" works as a filter; an
// empty one takes every regular file.
std::vector<SourceAsset> ReadAssets(const rapidjson::Value& v, const std::string& source,
                                    const std::vector<std::string>& groupLabels) {
  if (!v.IsObject()) throw BuildError("an asset must be an object");
  if (v.HasMember("path")) return {ReadAsset(v, SafeRelative(String(v, "path")), groupLabels)};
  if (!v.HasMember("folder")) throw BuildError("an asset needs \"path\" or \"folder\"");
  const std::string folder = SafeRelative(String(v, "folder"));
  const std::string extension = String(v, "extension");
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(fs::path(source) / folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && (extension.empty() || it->path().string().ends_with(extension)))
      files.push_back(fs::relative(it->path(), source).generic_string());
  // An error while opening or advancing the iterator ends the loop quietly, so it must be checked
  // here, or a partial listing would pass for a full one.
  if (ec) throw BuildError("cannot list the folder '" + folder + "': " + ec.message());
  // Directory order is unspecified; sorting gives the same entry order for the same files on every
  // run.
  std::sort(files.begin(), files.end());
  std::vector<SourceAsset> out;
  for (const auto& file : files) out.push_back(ReadAsset(v, file, groupLabels));
  return out;
}

std::string LowerSafe(const std::string& name) {
  std::string out;
  for (char c : name) {
    // The cast to unsigned char is needed because std::isalnum is undefined for negative values,
    // which plain char can hold for non-ASCII bytes.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
      throw BuildError("the group name '" + name + "' may hold only letters, digits, '_' and '-'");
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (out.empty()) throw BuildError("a group needs a name");
  return out;
}

catalog::CatalogData Build(const std::string& manifestPath, const std::string& outFolder,
                           const ReleaseBuildOptions& options) {
  auto text = engine::ReadWholeFile(manifestPath);
  if (!text) throw BuildError("cannot read the manifest");
  rapidjson::Document doc;
  doc.Parse(text->c_str(), text->size());
  if (doc.HasParseError() || !doc.IsObject())
    throw BuildError(std::string("the manifest is not a JSON object (") + rapidjson::GetParseError_En(doc.GetParseError()) + ")");
  const std::string base = fs::path(manifestPath).parent_path().string();
  // A manifest path without a folder has an empty base, which stands for the current directory.
  // The source is taken relative to the manifest: "content/m.json" with "../src" gives "src".
  const std::string source = (fs::path(base.empty() ? "." : base) / String(doc, "source", ".")).lexically_normal().string();

  catalog::CatalogData catalog;
  catalog.version = String(doc, "version");
  // Checked early because the version becomes part of the catalog's file names and its remote
  // path.
  if (!catalog::IsSafeFileName(catalog.version)) throw BuildError("\"version\" must be a safe file name part");
  if (auto it = doc.FindMember("build"); it != doc.MemberEnd()) {
    if (!it->value.IsInt64() || it->value.GetInt64() < 0) throw BuildError("\"build\" must be a whole number");
    catalog.build = it->value.GetInt64();
  }
  const std::string remoteBase = options.remoteLoadPathPrefix + "/" + kRemoteLoadFolder + "/";
  if (Bool(doc, "remoteCatalog", true)) {
    // Since "remoteCatalog" defaults to true, a manifest that omits it needs the prefix even if
    // none of its groups is remote.
    if (options.remoteLoadPathPrefix.empty()) throw BuildError("a remote catalog needs the remote load path prefix");
    catalog.remoteCatalog = remoteBase + catalog::CatalogFileStem(catalog.version);
  }

  auto groupsIt = doc.FindMember("groups");
  if (groupsIt == doc.MemberEnd() || !groupsIt->value.IsArray()) throw BuildError("the manifest needs a \"groups\" array");
  std::vector<Group> groups;
  for (const auto& g : groupsIt->value.GetArray()) {
    if (!g.IsObject()) throw BuildError("a group must be an object");
    Group group;
    group.name = String(g, "name");
    group.remote = Bool(g, "remote", false);
    group.compress = Bool(g, "compress", true);
    group.dependencies = Strings(g, "dependencies");
    const auto labels = Strings(g, "labels");
    auto assets = g.FindMember("assets");
    if (assets == g.MemberEnd() || !assets->value.IsArray()) throw BuildError("group '" + group.name + "' needs \"assets\"");
    for (const auto& a : assets->value.GetArray())
      for (auto& asset : ReadAssets(a, source, labels)) group.assets.push_back(std::move(asset));
    groups.push_back(std::move(group));
  }

  // Filled for all groups before any bundle is written, so a group may depend on one listed after
  // it.
  std::map<std::string, std::string> bundleNames;  // group name -> bundle name
  for (const auto& group : groups) {
    if (group.remote && options.remoteLoadPathPrefix.empty())
      throw BuildError("remote group '" + group.name + "' needs the remote load path prefix");
    // The name depends on the group name alone: changed contents keep the bundle's name and show
    // up in its hash instead. The first 32 of the 64 hex digits are kept.
    const std::string name = catalog::Sha256Hex("bundle:" + group.name).substr(0, 32);
    // The comparison is case-sensitive, so "UI" and "ui" are two groups. Their files both start
    // with "ui_" but differ in the hashed part.
    if (!bundleNames.emplace(group.name, name).second) throw BuildError("group '" + group.name + "' appears twice");
  }

  std::error_code ec;
  fs::create_directories(outFolder, ec);
  if (ec) throw BuildError("cannot create '" + outFolder + "': " + ec.message());
  for (const auto& group : groups) {
    catalog::BundleEntry bundle;
    bundle.name = bundleNames[group.name];
    bundle.file = LowerSafe(group.name) + "_" + bundle.name + ".bundle";
    bundle.remote = group.remote;
    // Only remote bundles get a load path here, in the form prefix, "/remoteLoadFolder/", file
    // name.
    if (group.remote) bundle.loadPath = remoteBase + bundle.file;
    for (const auto& dependency : group.dependencies) {
      auto it = bundleNames.find(dependency);
      if (it == bundleNames.end()) throw BuildError("group '" + group.name + "' depends on the unknown group '" + dependency + "'");
      bundle.dependencies.push_back(it->second);
    }
    std::vector<catalog::BundleFileEntry> entries;
    for (const auto& a : group.assets) {
      auto bytes = engine::ReadWholeFile((fs::path(source) / a.path).string());
      if (!bytes) throw BuildError("cannot read the source file '" + a.path + "'");
      if (a.encipher) {
        if (!Crypt::hasKey()) throw BuildError("'" + a.path + "' is to be enciphered, but no file cipher key is set");
        // Changes the bytes in memory, before packing; the source file stays as it was. The path
        // goes in too, so it must be the same one that names the entry.
        Crypt::Encipher(*bytes, a.path);
      }
      entries.push_back({a.path, std::move(*bytes)});
      catalog.assets.push_back({a.address, a.guid, a.type, bundle.name, a.path, a.labels});
    }
    const std::string path = (fs::path(outFolder) / bundle.file).string();
    std::string error;
    if (!catalog::WriteBundle(path, entries, group.compress, &error))
      throw BuildError("cannot write bundle '" + path + "': " + error);
    // Hashes the finished file as read back from disk, so hash and size describe the archive
    // itself, compression included, not the source bytes.
    auto digest = catalog::Sha256FileHex(path, &error);
    if (!digest) throw BuildError("cannot read back bundle '" + path + "': " + error);
    bundle.hash = *digest;
    bundle.size = static_cast<long long>(fs::file_size(path));
    catalog.bundles.push_back(std::move(bundle));
  }

  const std::string json = catalog::SerializeCatalog(catalog);
  std::string problem;
  // Parses the text just produced, so a catalog the parser rejects stops the build before either
  // catalog file is written.
  if (!catalog::ParseCatalog(json, &problem)) throw BuildError("the release is inconsistent: " + problem);
  const std::string stem = (fs::path(outFolder) / catalog::CatalogFileStem(catalog.version)).string();
  std::string error;
  // The JSON goes first, and the hash file is attempted only if that succeeded. The hash covers
  // exactly the JSON text written, so the two must be produced together.
  if (!engine::WriteFileAtomically(stem + ".json", json, &error) ||
      !engine::WriteFileAtomically(stem + ".hash", catalog::Sha256Hex(json), &error))
    throw BuildError("cannot write the catalog '" + stem + ".json': " + error);
  return catalog;
}

}  // namespace

std::optional<catalog::CatalogData> BuildRelease(const std::string& manifestPath, const std::string& outFolder,
                                                 const ReleaseBuildOptions& options, std::string* error) {
  try {
    return Build(manifestPath, outFolder, options);
  } catch (const std::exception& e) {
    // Catches every std::exception, not just BuildError, so a throwing filesystem call such as
    // file_size is reported the same way. The error pointer may be null.
    if (error) *error = "Failed to build the release '" + manifestPath + "': " + e.what() + ".";
    return std::nullopt;
  }
}

}  // namespace harbor::content
