// Resource locations: where an asset or a bundle is found. An asset location depends on the
// bundles that must be present to load it; a bundle location carries its request data.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/assets.h"

namespace harbor::catalog {

class BundleCache;

// What it takes to fetch and cache one bundle.
struct BundleRequestData {
  std::string bundleName;
  std::string hash;
  long long bundleSize = 0;
  bool remote = false;
  // Bytes still to download: 0 for local bundles and bundles already in the cache.
  long long ComputeSize(const BundleCache& cache) const;
};

class ResourceLocation;
using LocationPtr = std::shared_ptr<const ResourceLocation>;

class ResourceLocation {
 public:
  ResourceLocation(std::string primaryKey, std::string internalId, AssetType type)
      : m_primaryKey(std::move(primaryKey)), m_internalId(std::move(internalId)), m_type(type) {}

  // Assets: the address. Bundles: the bundle's file name.
  const std::string& primaryKey() const { return m_primaryKey; }
  // Assets: the entry inside the bundle. Bundles: the load path (URL or packaged file).
  const std::string& internalId() const { return m_internalId; }
  AssetType resourceType() const { return m_type; }
  bool isBundle() const { return m_type == AssetType::Bundle; }
  const std::vector<LocationPtr>& dependencies() const { return m_dependencies; }
  bool hasDependencies() const { return !m_dependencies.empty(); }
  // Bundles only.
  const std::optional<BundleRequestData>& data() const { return m_data; }

  void AddDependency(LocationPtr dependency) { m_dependencies.push_back(std::move(dependency)); }
  void SetData(BundleRequestData data) { m_data = std::move(data); }

 private:
  std::string m_primaryKey;
  std::string m_internalId;
  AssetType m_type;
  std::vector<LocationPtr> m_dependencies;
  std::optional<BundleRequestData> m_data;
};

}  // namespace harbor::catalog
