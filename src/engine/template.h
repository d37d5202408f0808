// Templates and scenes described in JSON: object trees whose components are created by type name
// through the registry and whose fields are set by name.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

#include "engine/registry.h"
#include "engine/scene_object.h"

namespace harbor::engine {

// One object tree:
// {"name": "X", "active": true, "tag": "T", "layer": 0,
//  "transform": {"position": [x,y,z], "euler": [x,y,z], "scale": [x,y,z]},
//  "components": [{"type": "Image", "enabled": true, "fields": {"color": [1,1,1,1]}}],
//  "children": [ ... ]}
class Template {
 public:
  // Null (with `error` set) when the text is not a JSON object.
  static std::shared_ptr<const Template> Parse(std::string_view json, std::string name, std::string* error = nullptr);
  // Null when the value is not an object.
  static std::shared_ptr<const Template> FromValue(const rapidjson::Value& value, std::string name);

  const std::string& name() const { return m_name; }
  // Builds a detached tree; its components wake when it is placed in a scene. Unknown component
  // types and fields are skipped and logged.
  std::unique_ptr<SceneObject> Build(const ComponentRegistry& registry) const;

 private:
  std::string m_name;
  std::shared_ptr<rapidjson::Document> m_document;
  const rapidjson::Value* m_root = nullptr;
};

// A scene: {"name": "Boot", "objects": [template, ...]}.
class SceneDescription {
 public:
  static std::shared_ptr<const SceneDescription> Parse(std::string_view json, std::string* error = nullptr);
  const std::string& name() const { return m_name; }
  const std::vector<std::shared_ptr<const Template>>& objects() const { return m_objects; }

 private:
  std::string m_name;
  std::vector<std::shared_ptr<const Template>> m_objects;
};

}  // namespace harbor::engine
