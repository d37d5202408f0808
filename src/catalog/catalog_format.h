// The catalog file of a content release ("catalog_<version>.json"): its bundles (hexadecimal
// name, hash, size, load path, dependencies) and assets (address, type, labels, holding bundle).
// Catalogs come from packaged files, the cache and the network, so the reader trusts nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/assets.h"

namespace harbor::catalog {

struct BundleEntry {
  std::string name;  // hexadecimal; names the bundle's folder in the cache
  std::string file;  // file name in the release folder, also the bundle location's primary key
  std::string hash;  // SHA-256 of the file, hexadecimal
  long long size = 0;
  // Remote bundles are fetched from `loadPath` into the bundle cache; local ones are read from
  // the packaged release folder.
  bool remote = false;
  std::string loadPath;
  std::vector<std::string> dependencies;  // names of bundles this one needs

  friend bool operator==(const BundleEntry&, const BundleEntry&) = default;
};

struct AssetEntry {
  std::string address;  // the primary key, "Assets/..."
  std::string guid;     // hexadecimal identifier of asset references; may be empty
  AssetType type = AssetType::Text;
  std::string bundle;   // name of the bundle holding it
  std::string entry;    // path of the file inside the bundle
  std::vector<std::string> labels;

  friend bool operator==(const AssetEntry&, const AssetEntry&) = default;
};

struct CatalogData {
  std::string version;  // names the files: "catalog_<version>.json" and ".hash"
  long long build = 0;  // later content builds of one version have higher numbers
  // Remote catalog address without extension; ".json" and ".hash" are appended. May be empty.
  std::string remoteCatalog;
  std::vector<BundleEntry> bundles;
  std::vector<AssetEntry> assets;

  const BundleEntry* FindBundle(std::string_view name) const;
  friend bool operator==(const CatalogData&, const CatalogData&) = default;
};

// None, with `error` saying what is wrong, unless the text is a complete, consistent catalog.
std::optional<CatalogData> ParseCatalog(std::string_view json, std::string* error);
std::string SerializeCatalog(const CatalogData& catalog);

// "catalog_" + version.
std::string CatalogFileStem(std::string_view version);
// A name that is safe as a single file name: letters, digits, '.', '_' and '-', not starting
// with '.'.
bool IsSafeFileName(std::string_view name);

// The ordering of dotted version strings: segment by segment, a longer segment is greater, equal
// lengths compare by character code; a string with more segments is greater. -1, 0 or 1.
int CompareVersion(std::string_view a, std::string_view b);

}  // namespace harbor::catalog
