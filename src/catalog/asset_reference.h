// A reference to an asset by its catalog identifier (the hexadecimal guid of the asset entry),
// as content and configuration assets store it.
#pragma once

#include <string>

namespace harbor::catalog {

struct AssetReference {
  std::string AssetGUID;

  AssetReference() = default;
  explicit AssetReference(std::string guid) : AssetGUID(std::move(guid)) {}
  // The key the catalog system looks the asset up by.
  const std::string& RuntimeKey() const { return AssetGUID; }
  bool RuntimeKeyIsValid() const { return !AssetGUID.empty(); }
};

}  // namespace harbor::catalog
