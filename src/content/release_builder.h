// Builds a content release folder (catalog_<version>.json and .hash, bundles as zip archives) from
// a source folder described by a manifest. The manifest format is documented in
// docs/subsystems/content.md; everything a test or the sample game loads is built here.
#pragma once

#include <optional>
#include <string>

#include "catalog/catalog_format.h"

namespace harbor::content {

struct ReleaseBuildOptions {
  // The placeholder prefix of remote load paths, a setting shared with the client
  // ("content.remoteLoadPathPrefix"); remote paths read "<prefix>/remoteLoadFolder/<file>".
  std::string remoteLoadPathPrefix;
};

// The folder segment that stands for the content folder in remote load paths.
inline constexpr const char* kRemoteLoadFolder = "remoteLoadFolder";

// Writes the release into `outFolder` (created when missing; files of the same names are
// replaced). None, with `error` saying what is wrong, when the manifest or a source file is
// unusable; then no catalog is written. Files marked "encipher" need the file cipher key.
std::optional<catalog::CatalogData> BuildRelease(const std::string& manifestPath, const std::string& outFolder,
                                                 const ReleaseBuildOptions& options, std::string* error);

}  // namespace harbor::content
