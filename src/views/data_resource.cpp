/*
 * Loads the configuration assets and answers name lookups from them. The JSON text of an asset is
 * parsed into a list that keeps the row order, and DataResource turns that list into a map for
 * lookups by name. LoadDataConfig fills the maps in a fixed order, stops at the first asset that
 * fails and sets inited only when the whole set is in place. The GetElement... functions then try
 * several name maps in turn and fall back to the name they were given, so they also work before
 * loading or after Reset.
 */
#include "views/data_resource.h"

#include <rapidjson/document.h>

#include "engine/log.h"

namespace harbor::views {
namespace {

using engine::Log;

// Only the first {0} is filled in; a format without it comes back unchanged.
std::string Fill(std::string_view format, std::string_view value) {
  std::string out(format);
  if (auto at = out.find("{0}"); at != std::string::npos) out.replace(at, 3, value);
  return out;
}

// A missing member and one that is not a string both give an empty string, so callers cannot tell
// them apart. The value must be a JSON object.
std::string StringMember(const rapidjson::Value& v, const char* key) {
  auto it = v.FindMember(key);
  return it != v.MemberEnd() && it->value.IsString() ? it->value.GetString() : std::string();
}

// The array under `key` of a configuration asset, or null (logged) when the text is not one.
const rapidjson::Value* AssetArray(rapidjson::Document& doc, std::string_view json, const char* key,
                                   const std::string& assetName) {
  doc.Parse(json.data(), json.size());
  // The order of the tests matters: members may only be looked up once the document is known to be
  // an object.
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember(key) || !doc[key].IsArray()) {
    Log::Error("Failed to read configuration asset '" + assetName + "': it has no '" + key + "' array.");
    return nullptr;
  }
  // Points into doc, so the caller has to keep the document alive while it reads the array.
  return &doc[key];
}

const std::string kSpriteMapKey = "Assets/DataConfig/ElementSpriteRefNameMapConfig.asset";
const std::string kPrefabMapKey = "Assets/DataConfig/ElementPrefabRefNameMapConfig.asset";
const std::string kUISpriteMapKey = "Assets/DataConfig/UISpriteRefNameMapConfig.asset";
const std::string kUIConfigKey = "Assets/DataConfig/ElementUIConfigList.asset";

// "SceneConfig" becomes "Assets/DataConfig/SceneConfig.asset".
std::string TableKey(const std::string& name) { return "Assets/DataConfig/" + name + ".asset"; }

engine::Task<std::optional<std::string>> LoadConfigText(std::string key) {
  return ViewAssetLoader::Instance().LoadText(std::move(key));
}

}  // namespace

bool SameConfig(const ResConfigPtr& a, const ResConfigPtr& b) {
  // Two null configurations count as the same, a null and a real one do not. Separate objects with
  // equal fields match as well, for example the same row from two loads.
  if (!a || !b) return !a && !b;
  return a == b || (a->shortName == b->shortName && a->fileKey == b->fileKey && a->assetReference == b->assetReference);
}

// ---- resource tables ----

std::shared_ptr<ResConfigList> ResConfigList::Parse(std::string_view json, std::string assetName) {
  rapidjson::Document doc;
  const rapidjson::Value* entries = AssetArray(doc, json, "resConfigList", assetName);
  if (!entries) return nullptr;
  auto list = std::make_shared<ResConfigList>();
  list->assetName = std::move(assetName);
  for (const auto& e : entries->GetArray()) {
    // Entries that are not objects are skipped without a message; the rest of the table still
    // loads.
    if (!e.IsObject()) continue;
    auto config = std::make_shared<ResConfig>();
    config->shortName = StringMember(e, "shortName");
    config->fileKey = StringMember(e, "fileKey");
    config->assetReference.runtimeKey = StringMember(e, "assetReference");
    list->resConfigList.push_back(config);
  }
  for (const ResConfigPtr& config : list->resConfigList) {
    // Short names and file keys share one map, filled row by row, and the first row to claim a
    // name keeps it. A row whose file key is empty or already taken is logged but stays in
    // resConfigList and can still be found under a short name it has claimed.
    list->resConfigMap.try_emplace(config->shortName, config);
    if (config->fileKey.empty()) {
      Log::Error(config->shortName + " 的fileKey为空");
    } else if (list->resConfigMap.contains(config->fileKey)) {
      Log::Error(list->assetName + "里面fileKey重复" + config->fileKey + " " + config->shortName);
    } else {
      list->resConfigMap.emplace(config->fileKey, config);
    }
  }
  return list;
}

ResConfigPtr ResConfigList::GetConfig(std::string_view name) const {
  if (auto it = resConfigMap.find(name); it != resConfigMap.end()) return it->second;
  Log::Warning("no config for: " + std::string(name));
  return nullptr;
}

// Enters the short names of the whole list before any file key, unlike ResConfigList::Parse, which
// takes both from a row at a time. With the rows (a, x) and (x, y), written as short name and file
// key, "x" finds the second row here but the first row in the list's own map.
ResConfigMap::ResConfigMap(const ResConfigList& list) {
  for (const ResConfigPtr& config : list.resConfigList) {
    // A repeated short name keeps the first entry: one bad row must not cost the whole table.
    if (!m_resConfigMap.try_emplace(config->shortName, config).second && m_resConfigMap[config->shortName] != config)
      Log::Error("Failed to add resource '" + config->shortName + "' to table '" + list.assetName +
                 "': the short name is repeated.");
  }
  // try_emplace leaves existing names alone, so a file key never displaces a short name; a clash
  // here is not logged.
  for (const ResConfigPtr& config : list.resConfigList) m_resConfigMap.try_emplace(config->fileKey, config);
}

ResConfigPtr ResConfigMap::GetConfig(std::string_view name, bool withoutError) const {
  if (auto it = m_resConfigMap.find(name); it != m_resConfigMap.end()) return it->second;
  // withoutError silences only the warning, for callers that expect misses; the result is null
  // either way.
  if (!withoutError) Log::Warning(Fill("To程序：ResConfig中缺少:{0}", name));
  return nullptr;
}

// ---- element name maps ----

std::shared_ptr<ElementNameMapConfigList> ElementNameMapConfigList::Parse(std::string_view json,
                                                                          std::string assetName) {
  rapidjson::Document doc;
  const rapidjson::Value* entries = AssetArray(doc, json, "Configs", assetName);
  if (!entries) return nullptr;
  auto list = std::make_shared<ElementNameMapConfigList>();
  for (const auto& e : entries->GetArray())
    if (e.IsObject()) list->Configs.push_back({StringMember(e, "elementName"), StringMember(e, "resourceName")});
  // The first of several rows with the same element name wins silently; ElementNameMap applies the
  // same rule but logs the repeats.
  for (const auto& config : list->Configs) list->mapConfigs.try_emplace(config.elementName, config);
  return list;
}

std::string ElementNameMapConfigList::GetResourceName(std::string_view elementName) const {
  auto it = mapConfigs.find(elementName);
  // A name without an entry stands for itself, so the result need not mean that a mapping exists;
  // TryGetValue on ElementNameMap tells the two cases apart.
  return it == mapConfigs.end() ? std::string(elementName) : it->second.resourceName;
}

ElementNameMap::ElementNameMap(const ElementNameMapConfigList& list) {
  for (const auto& config : list.Configs)
    if (!m_map.try_emplace(config.elementName, config.resourceName).second)
      Log::Error("Failed to add element name '" + config.elementName + "' to its name map: the name is repeated.");
}

std::string ElementNameMap::GetResourceName(std::string_view elementName) const {
  auto it = m_map.find(elementName);
  return it == m_map.end() ? std::string(elementName) : it->second;
}

bool ElementNameMap::TryGetValue(std::string_view elementName, std::string& resourceName) const {
  auto it = m_map.find(elementName);
  // resourceName is left untouched on a miss.
  if (it == m_map.end()) return false;
  resourceName = it->second;
  return true;
}

// ---- interface display settings ----

std::shared_ptr<ElementUIConfigList> ElementUIConfigList::Parse(std::string_view json, std::string assetName) {
  rapidjson::Document doc;
  const rapidjson::Value* entries = AssetArray(doc, json, "Configs", assetName);
  if (!entries) return nullptr;
  auto list = std::make_shared<ElementUIConfigList>();
  for (const auto& e : entries->GetArray()) {
    if (!e.IsObject()) continue;
    // Fields that are absent or of the wrong type keep the defaults of ElementUIConfig. An offset
    // counts only as an array of exactly two numbers, so [3, 4] is taken and [3] is ignored.
    auto config = std::make_shared<ElementUIConfig>();
    config->name = StringMember(e, "name");
    if (auto s = e.FindMember("scale"); s != e.MemberEnd() && s->value.IsNumber())
      config->scale = static_cast<float>(s->value.GetDouble());
    if (auto o = e.FindMember("offset"); o != e.MemberEnd() && o->value.IsArray() && o->value.Size() == 2 &&
                                         o->value[0].IsNumber() && o->value[1].IsNumber())
      config->offset = {static_cast<float>(o->value[0].GetDouble()), static_cast<float>(o->value[1].GetDouble())};
    if (auto m = e.FindMember("manuallyModified"); m != e.MemberEnd() && m->value.IsBool())
      config->manuallyModified = m->value.GetBool();
    list->Configs.push_back(config);
  }
  for (const auto& config : list->Configs) list->mapConfigs.try_emplace(config->name, config);
  return list;
}

ElementUIConfigPtr ElementUIConfigList::GetConfigByName(std::string_view elementName) const {
  if (auto it = mapConfigs.find(elementName); it != mapConfigs.end()) return it->second;
  // A miss is a warning here but an error in ElementUIConfigMap, which also treats a null entry as
  // a miss.
  Log::Warning(Fill("piece config in ui not found:{0}", elementName));
  return nullptr;
}

// The map holds the same configuration objects as the list, not copies, so the list itself can be
// released afterwards.
ElementUIConfigMap::ElementUIConfigMap(const ElementUIConfigList& list) {
  for (const auto& config : list.Configs)
    if (!m_map.try_emplace(config->name, config).second)
      Log::Error("Failed to add element '" + config->name + "' to the interface settings: the name is repeated.");
}

ElementUIConfigPtr ElementUIConfigMap::GetConfigByName(std::string_view elementName) const {
  if (auto it = m_map.find(elementName); it != m_map.end() && it->second) return it->second;
  Log::Error(Fill("To程序：elementUIConfig中缺少:{0}", elementName));
  return nullptr;
}

// ---- DataResource ----

const std::vector<std::string>& DataResource::TableNames() {
  // The order matters: LoadDataConfig matches its loads to these names by index and reports the
  // first failure in this order.
  static const std::vector<std::string> names{"UIPrefabConfig",  "SceneConfig",     "IslandPrefabConfig",
                                              "TextAssetConfig", "ImageFileConfig", "AudioFileConfig",
                                              "ElementViewConfig"};
  return names;
}

engine::Task<bool> DataResource::LoadDataConfig() {
  // Cleared first, so inited is false during a reload and stays false if one of the steps below
  // fails.
  inited = false;
  using TextLoad = StartedLoad<std::optional<std::string>>;
  // All eleven loads, four maps and seven tables, are created before the first co_await. Their
  // results are then taken one by one in a fixed order, whichever finishes first.
  auto begin = [](const std::string& key, bool logged) {
    if (logged) Log::Info("DataResource loading " + key);
    return TextLoad(LoadConfigText(key));
  };
  TextLoad spriteMap = begin(kSpriteMapKey, true);
  TextLoad prefabMap = begin(kPrefabMapKey, true);
  TextLoad uiSpriteMap = begin(kUISpriteMapKey, true);
  TextLoad uiConfig = begin(kUIConfigKey, false);
  std::vector<TextLoad> tables;
  for (const std::string& name : TableNames()) tables.push_back(begin(TableKey(name), true));

  auto nameMap = [](TextLoad& load, const std::string& key) -> std::shared_ptr<ElementNameMap> {
    // A load without text and a text that does not parse both end as null, so the caller needs a
    // single test.
    auto list = load.result() ? ElementNameMapConfigList::Parse(*load.result(), key) : nullptr;
    return list ? std::make_shared<ElementNameMap>(*list) : nullptr;
  };

  auto waitSprite = spriteMap.done();
  co_await waitSprite;
  auto sprites = nameMap(spriteMap, kSpriteMapKey);
  if (!sprites) {
    Log::Error("DataResource load config ElementSpriteRefNameMapConfig failed");
    co_return false;
  }
  // Stored at once, not at the end: if a later asset fails, the maps set so far are the new ones
  // and the others keep what they held. Only inited tells whether the whole set was loaded.
  ElementSpriteRefNameMap = sprites;

  auto waitPrefab = prefabMap.done();
  co_await waitPrefab;
  auto prefabs = nameMap(prefabMap, kPrefabMapKey);
  if (!prefabs) {
    Log::Error("DataResource load config ElementPrefabRefNameMapConfig failed");
    co_return false;
  }
  ElementPrefabRefNameMap = prefabs;

  auto waitUISprite = uiSpriteMap.done();
  co_await waitUISprite;
  auto uiSprites = nameMap(uiSpriteMap, kUISpriteMapKey);
  if (!uiSprites) {
    Log::Error("DataResource load config UISpriteRefNameMapConfig failed");
    co_return false;
  }
  UISpriteRefNameMap = uiSprites;

  auto waitUIConfig = uiConfig.done();
  co_await waitUIConfig;
  auto uiList = uiConfig.result() ? ElementUIConfigList::Parse(*uiConfig.result(), kUIConfigKey) : nullptr;
  if (!uiList) {
    Log::Error("DataResource load config ElementUIConfigMap failed");
    co_return false;
  }
  // The qualification is needed because the member of the same name hides the type inside this
  // function.
  ElementUIConfigMap = std::make_shared<views::ElementUIConfigMap>(*uiList);

  for (std::size_t i = 0; i < tables.size(); ++i) {
    // tables was filled by walking TableNames(), so index i names the same asset in both.
    const std::string& name = TableNames()[i];
    auto waitTable = tables[i].done();
    co_await waitTable;
    auto list = tables[i].result() ? ResConfigList::Parse(*tables[i].result(), TableKey(name)) : nullptr;
    if (!list) {
      Log::Error("DataResource load config " + name + " failed");
      co_return false;
    }
    // Replaces the table of an earlier load under the same name.
    ConfigMap[name] = std::make_shared<ResConfigMap>(*list);
  }
  // Reached only when every map and table has been stored.
  inited = true;
  co_return true;
}

std::string DataResource::GetElementPrefabRefName(std::string_view eleName) {
  // The prefab map decides first. A name it lacks goes to the sprite map with a warning against
  // using that map for prefabs, and comes back unchanged if it is not there either.
  std::string mapped;
  if (ElementPrefabRefNameMap && ElementPrefabRefNameMap->TryGetValue(eleName, mapped)) return mapped;
  if (!ElementSpriteRefNameMap) return std::string(eleName);
  Log::Warning("<color=#ff0000>避免使用ElementSpriteRefNameMap重用prefab资源，key:" + std::string(eleName) + "</color>");
  return ElementSpriteRefNameMap->GetResourceName(eleName);
}

std::string DataResource::GetElementSpriteRefName(std::string_view eleName) {
  // "ep_tree" is looked up as "tree", and the fallbacks below return the name without the prefix
  // too.
  if (eleName.starts_with("ep_")) eleName.remove_prefix(3);
  if (!ElementSpriteRefNameMap) return std::string(eleName);
  std::string mapped;
  if (ElementSpriteRefNameMap->TryGetValue(eleName, mapped)) return mapped;
  if (!ElementPrefabRefNameMap) return std::string(eleName);
  // Takes two steps: if the prefab map turns "tree" into "oak", the sprite map is asked for "oak",
  // and "oak" itself is the result when it has no entry. The UI sprite map is tried only when the
  // prefab map lacks the name.
  if (ElementPrefabRefNameMap->TryGetValue(eleName, mapped)) return ElementSpriteRefNameMap->GetResourceName(mapped);
  if (UISpriteRefNameMap && UISpriteRefNameMap->TryGetValue(eleName, mapped)) return mapped;
  return std::string(eleName);
}

std::string DataResource::GetUISpriteRefName(std::string_view name) {
  return UISpriteRefNameMap ? UISpriteRefNameMap->GetResourceName(name) : std::string(name);
}

// The pointer is borrowed from ConfigMap, so it should not be kept across Reset or another
// LoadDataConfig; null means that no such table is loaded.
const ResConfigMap* DataResource::Table(std::string_view name) {
  auto it = ConfigMap.find(name);
  return it == ConfigMap.end() ? nullptr : it->second.get();
}

// Returns to the state before loading: the name lookups give back their input, apart from the
// "ep_" prefix that GetElementSpriteRefName removes, and Table gives null.
void DataResource::Reset() {
  ConfigMap.clear();
  ElementSpriteRefNameMap.reset();
  ElementPrefabRefNameMap.reset();
  UISpriteRefNameMap.reset();
  ElementUIConfigMap.reset();
  inited = false;
}

}  // namespace harbor::views
