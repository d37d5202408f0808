// The data configuration: tables that turn the short names the scripts and element views use into
// resource entries (file key and asset reference), the element-name redirections, and the
// per-element display settings of the interface. Loaded once per boot; main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/task.h"
#include "views/view_content.h"

namespace harbor::views {

struct ResConfig {
  std::string shortName;
  std::string fileKey;
  AssetReference assetReference;

  // Kept for the scripts; they do nothing.
  void UpdateFileKey() {}
  void UpdateAssetReference() {}
};
using ResConfigPtr = std::shared_ptr<const ResConfig>;

// Equal when both are none or short name, file key and reference all match.
bool SameConfig(const ResConfigPtr& a, const ResConfigPtr& b);

// The configuration asset of one resource table, with its map by short name and by file key.
struct ResConfigList {
  std::string assetName;
  std::vector<ResConfigPtr> resConfigList;
  std::map<std::string, ResConfigPtr, std::less<>> resConfigMap;

  // Null (logged) when the text is not such an asset; builds the map as the asset loads.
  static std::shared_ptr<ResConfigList> Parse(std::string_view json, std::string assetName);
  // None with the warning "no config for: " + name.
  ResConfigPtr GetConfig(std::string_view name) const;
};

// The run-time table: short names and file keys to entries; a short name wins over an equal key.
class ResConfigMap {
 public:
  explicit ResConfigMap(const ResConfigList& list);
  ResConfigPtr GetConfig(std::string_view name, bool withoutError = false) const;
  std::map<std::string, ResConfigPtr, std::less<>> m_resConfigMap;
};

struct ElementNameMapConfig {
  std::string elementName;
  std::string resourceName;
};

struct ElementNameMapConfigList {
  std::vector<ElementNameMapConfig> Configs;
  std::map<std::string, ElementNameMapConfig, std::less<>> mapConfigs;

  static std::shared_ptr<ElementNameMapConfigList> Parse(std::string_view json, std::string assetName);
  std::string GetResourceName(std::string_view elementName) const;
};

class ElementNameMap {
 public:
  explicit ElementNameMap(const ElementNameMapConfigList& list);
  // The mapped name, or the name itself.
  std::string GetResourceName(std::string_view elementName) const;
  bool TryGetValue(std::string_view elementName, std::string& resourceName) const;
  std::map<std::string, std::string, std::less<>> m_map;
};

struct ElementUIConfig {
  std::string name;
  float scale = 1;
  engine::Vec2 offset;
  bool manuallyModified = false;
};
using ElementUIConfigPtr = std::shared_ptr<const ElementUIConfig>;

struct ElementUIConfigList {
  std::vector<ElementUIConfigPtr> Configs;
  std::map<std::string, ElementUIConfigPtr, std::less<>> mapConfigs;

  static std::shared_ptr<ElementUIConfigList> Parse(std::string_view json, std::string assetName);
  // None with the warning "piece config in ui not found:{0}".
  ElementUIConfigPtr GetConfigByName(std::string_view elementName) const;
};

class ElementUIConfigMap {
 public:
  explicit ElementUIConfigMap(const ElementUIConfigList& list);
  // None with the error "To程序：elementUIConfig中缺少:{0}".
  ElementUIConfigPtr GetConfigByName(std::string_view elementName) const;
  std::map<std::string, ElementUIConfigPtr, std::less<>> m_map;
};

class DataResource {
 public:
  static constexpr std::string_view kImageFileConfig = "ImageFileConfig";
  static constexpr std::string_view kIslandPrefabConfig = "IslandPrefabConfig";
  // The seven resource tables in load order.
  static const std::vector<std::string>& TableNames();

  static inline std::map<std::string, std::shared_ptr<ResConfigMap>, std::less<>> ConfigMap;
  static inline std::shared_ptr<ElementNameMap> ElementSpriteRefNameMap;
  static inline std::shared_ptr<ElementNameMap> ElementPrefabRefNameMap;
  static inline std::shared_ptr<ElementNameMap> UISpriteRefNameMap;
  static inline std::shared_ptr<views::ElementUIConfigMap> ElementUIConfigMap;
  static inline bool inited = false;

  // True when every configuration asset loaded; a failure stops at that asset.
  static engine::Task<bool> LoadDataConfig();
  static std::string GetElementPrefabRefName(std::string_view eleName);
  static std::string GetElementSpriteRefName(std::string_view eleName);
  static std::string GetUISpriteRefName(std::string_view name);
  // The table of that name, or null.
  static const ResConfigMap* Table(std::string_view name);
  // Forgets every table (a restart loads them again).
  static void Reset();
};

}  // namespace harbor::views
